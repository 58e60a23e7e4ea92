#pragma once

#include <QEvent>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>

class AudioEngine;
class TSound;

// Window messages of the channels' hidden windows.
constexpr int WM_USER = 0x400;
constexpr int WM_SOUNDENDED = WM_USER + 1; // first parameter: the channel; second: 0

// A window message posted to a channel's hidden window (a QObject on the GUI thread).
class TSoundMessage : public QEvent
{
public:
    TSoundMessage(int msg, TSound *wParam, std::intptr_t lParam);
    static QEvent::Type eventType(); // the event type all such messages use

    int Msg;
    TSound *WParam;
    std::intptr_t LParam;
};

// An event handler: a method of some object, called with the sender.
using TNotifyEvent = std::function<void(TSound *Sender)>;

// A worker thread with a stop request, and a completion handler (OnTerminate) that runs on the
// GUI thread after the body has returned: the worker hands the call over and blocks until it
// has run. The worker runs on the Clock (sleeps through it).
class TSoundThread
{
public:
    virtual ~TSoundThread(); // joins the worker
    TSoundThread(const TSoundThread &) = delete;
    TSoundThread &operator=(const TSoundThread &) = delete;

    // Starts the body on its own thread.
    void Start();
    // Requests a stop; a sleep in the body ends at once.
    void Terminate();
    bool Terminated() const;
    // GUI thread: waits until the body and the completion handler have run, running the
    // completion handlers that workers hand over meanwhile.
    void waitFor();

    bool FreeOnTerminate = false; // kept off: the owner disposes of the object
    std::function<void()> OnTerminate;

    // GUI thread: runs the completion handlers workers have handed over.
    static void checkSynchronize();
    // GUI thread: takes a finished thread object from a completion handler; it is joined and
    // deleted once its worker has left (the handler must not wait for it).
    static void Discard(TSoundThread *thread);
    // GUI thread: joins and deletes the discarded objects whose workers have finished.
    static void reap();

protected:
    TSoundThread() = default;
    virtual void Execute() = 0;
    // Sleeps through the Clock; false when a stop was requested meanwhile.
    bool Sleep(std::int64_t ms);

private:
    void threadProc();

    std::stop_source m_stop;
    std::thread m_thread;
    bool m_completed = false; // guarded by the completion queue's mutex
};

// Moves a channel's volume step by step toward a target.
class TFadeThread : public TSoundThread
{
public:
    bool Cancelled = false;
    std::int32_t FadeTime = 0;
    TSound *Sound = nullptr;
    std::uint16_t TargetVolume = 0;
    std::int16_t StepCount = 0;
    std::uint16_t CurrentVolume = 0;
    std::int32_t Interval = 0;
    std::int16_t NextVolume = 0;

protected:
    void Execute() override;
};

// Polls the play position every 20 ms until it reaches the length.
class TEndThread : public TSoundThread
{
public:
    bool Cancelled = false;
    TSound *Sound = nullptr;

protected:
    void Execute() override;
};

// The hidden window of a channel: receives its posted messages on the GUI thread.
class TSoundWindow : public QObject
{
public:
    explicit TSoundWindow(TSound *owner);

protected:
    bool event(QEvent *e) override;

private:
    TSound *m_owner;
};

// One sound file playing on a channel of the sound library.
class TSound
{
public:
    TSound(const QString &FileName, std::uint8_t Kind); // TSound.Create
    ~TSound();
    TSound(const TSound &) = delete;
    TSound &operator=(const TSound &) = delete;

    bool Open();
    bool Play(std::uint16_t Volume, bool StartPaused, std::int32_t StartPosition);
    void StopPlayback();
    void Stop();
    void Pause();
    void Resume();
    std::uint16_t GetVolume();
    void SetVolume(std::uint16_t Volume);
    void ApplyVolume(std::uint16_t Volume);
    void SetLoop(bool Value);
    std::int32_t Position();
    void FadeUp(std::int32_t FadeTime, std::uint16_t Volume);
    void FadeDown(std::int32_t FadeTime, std::uint16_t Volume);
    void WndProc(TSoundMessage &Message);

    void StartFade(std::int32_t FadeTime, std::uint16_t Volume);
    void StopFade();
    void StartEndWatch();
    void StopEndWatch();
    void FadeDone();
    void EndWatchDone();

    TFadeThread *FadeThread = nullptr;
    TEndThread *EndThread = nullptr;
    int Stream = 0; // stream of the sound library, 0 = none
    std::atomic<std::uint16_t> LastVolume {0};
    std::int32_t Channel = -1;
    bool Playing = false;
    bool Looping = false;
    QString FileName;
    TNotifyEvent OnEnd;
    std::int32_t Length = 0;
    std::uint8_t Kind = 0;
    TSoundWindow *WindowHandle = nullptr;

private:
    void postEnded();

    std::shared_ptr<AudioEngine> m_library; // the library the stream was opened with
};

// The sound system. All of it runs on the GUI thread.
extern bool SoundInitialised;
extern TSound *ForeChannel; // foreground sound (kind 0), owned
extern TSound *BackChannel; // background sound (kind 1), owned

// Loads the sound library. The library is built into this program, so 'Path' (where a show
// keeps its "fmod.dll") is not read: True when an audio output can be used; otherwise "Unable to
// load FMOD.DLL" unless 'Quiet'.
bool LoadSoundLibrary(const QString &Path, bool Quiet);
// Starts the library's output once, mixing at 'mixRate' with 'mixChannels' channel slots (an
// export mixes at its file's 48000 and adds a slot for the sound of video slides).
void InitSound(int mixRate = 44100, int mixChannels = 2);
// Frees both channels and closes the output; harmless when repeated.
void CloseSound();
// Releases the library.
void UnloadSoundLibrary();
// Whether the library is loaded.
bool soundLibraryLoaded();
// The loaded library, or none.
std::shared_ptr<AudioEngine> soundLibrary();
