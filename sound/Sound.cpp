#include "sound/Sound.h"

#include "base/Clock.h"
#include "base/Error.h"
#include "base/Paths.h"
#include "base/Prompt.h"
#include "sound/AudioEngine.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <vector>

// ---------------------------------------------------------------------------------------------
// Completion hand-off between the workers and the GUI thread

namespace {

std::mutex syncMutex;
std::condition_variable syncChanged;
std::deque<TSoundThread *> syncQueue; // completion calls waiting for the GUI thread
std::vector<TSoundThread *> discarded; // GUI thread only

} // namespace

TSoundThread::~TSoundThread()
{
    m_stop.request_stop();
    if (m_thread.joinable())
        m_thread.join();
}

void TSoundThread::Start()
{
    // The manual clock waits for the worker's first sleep (or its end) before it moves on.
    Clock::instance().expectThread();
    m_thread = std::thread(&TSoundThread::threadProc, this);
}

void TSoundThread::Terminate()
{
    m_stop.request_stop();
}

bool TSoundThread::Terminated() const
{
    return m_stop.stop_requested();
}

bool TSoundThread::Sleep(std::int64_t ms)
{
    return Clock::instance().sleepUnlessStopped(ms, m_stop.get_token());
}

void TSoundThread::threadProc()
{
    {
        Clock::ThreadScope scope;
        try {
            Execute();
        } catch (...) {
            // A failing body ends the thread like a finished one.
        }
        // Hand the completion over before leaving the clock, so that a manual clock delivers
        // it in the same step in which the body ended.
        {
            std::lock_guard lock(syncMutex);
            syncQueue.push_back(this);
        }
        syncChanged.notify_all();
        if (QCoreApplication *app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, &TSoundThread::checkSynchronize, Qt::QueuedConnection);
    }
    std::unique_lock lock(syncMutex);
    syncChanged.wait(lock, [this] { return m_completed; });
}

void TSoundThread::checkSynchronize()
{
    for (;;) {
        TSoundThread *thread = nullptr;
        {
            std::lock_guard lock(syncMutex);
            if (syncQueue.empty())
                break;
            thread = syncQueue.front();
            syncQueue.pop_front();
        }
        // The handler may discard the object; it stays alive until reap().
        if (thread->OnTerminate)
            thread->OnTerminate();
        {
            std::lock_guard lock(syncMutex);
            thread->m_completed = true;
        }
        syncChanged.notify_all();
    }
}

void TSoundThread::waitFor()
{
    if (!m_thread.joinable())
        return;
    for (;;) {
        checkSynchronize();
        std::unique_lock lock(syncMutex);
        syncChanged.wait(lock, [this] { return m_completed || !syncQueue.empty(); });
        if (m_completed)
            break;
    }
    m_thread.join(); // the worker only leaves after its completion call
}

void TSoundThread::Discard(TSoundThread *thread)
{
    if (!thread)
        return;
    discarded.push_back(thread);
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, &TSoundThread::reap, Qt::QueuedConnection);
}

void TSoundThread::reap()
{
    std::vector<TSoundThread *> done;
    {
        std::lock_guard lock(syncMutex);
        std::erase_if(discarded, [&done](TSoundThread *t) {
            if (!t->m_completed)
                return false;
            done.push_back(t);
            return true;
        });
    }
    for (TSoundThread *t : done)
        delete t; // joins: its worker has at most to return
}

// ---------------------------------------------------------------------------------------------
// Fade and end watch

void TFadeThread::Execute()
{
    const std::int32_t T = FadeTime;
    const std::int32_t S = CurrentVolume;
    const std::int32_t G = TargetVolume;
    StepCount = 0;
    Interval = 0;
    std::int32_t d = 0;
    if (T > 0 && S != G) {
        d = G > S ? G - S : S - G;
        std::int32_t n = T / d;
        if (n > d)
            n = d;
        if (n > 0) {
            Interval = T / n;
            StepCount = static_cast<std::int16_t>(S < G ? n : -n);
        }
    }
    if (StepCount == 0) {
        Sound->ApplyVolume(static_cast<std::uint16_t>(G));
        Terminate();
        return;
    }
    // d / StepCount rounded to the nearest integer, halves to the even neighbour.
    const std::int32_t steps = StepCount < 0 ? -StepCount : StepCount;
    std::int32_t q = d / steps;
    const std::int32_t r = d % steps;
    if (2 * r > steps || (2 * r == steps && (q % 2) != 0))
        ++q;
    const std::int32_t delta = StepCount < 0 ? -q : q;

    while (!Terminated()) {
        const std::int32_t v = Sound->GetVolume();
        CurrentVolume = static_cast<std::uint16_t>(v);
        NextVolume = static_cast<std::int16_t>(v + delta);
        if ((delta >= 0 && NextVolume >= G) || (delta < 0 && NextVolume <= G))
            Terminate();
        if (Terminated())
            NextVolume = static_cast<std::int16_t>(G);
        Sound->ApplyVolume(static_cast<std::uint16_t>(NextVolume));
        if (!Terminated())
            Sleep(Interval);
    }
}

void TEndThread::Execute()
{
    for (;;) {
        const std::int32_t p = Sound->Position();
        if (p >= Sound->Length || Terminated())
            return;
        Sleep(20);
    }
}

// ---------------------------------------------------------------------------------------------
// Messages and the hidden window

TSoundMessage::TSoundMessage(int msg, TSound *wParam, std::intptr_t lParam)
    : QEvent(eventType())
    , Msg(msg)
    , WParam(wParam)
    , LParam(lParam)
{ }

QEvent::Type TSoundMessage::eventType()
{
    return static_cast<QEvent::Type>(QEvent::User + WM_SOUNDENDED);
}

TSoundWindow::TSoundWindow(TSound *owner)
    : m_owner(owner)
{ }

bool TSoundWindow::event(QEvent *e)
{
    if (e->type() == TSoundMessage::eventType()) {
        m_owner->WndProc(*static_cast<TSoundMessage *>(e));
        return true;
    }
    return QObject::event(e);
}

// ---------------------------------------------------------------------------------------------
// The channel

TSound::TSound(const QString &FileName_, std::uint8_t Kind_)
    : FileName(FileName_)
    , Kind(Kind_)
    , WindowHandle(new TSoundWindow(this))
{ }

TSound::~TSound()
{
    // The window goes first: a queued end message dies with it, so OnEnd never runs for a
    // channel that is gone.
    delete WindowHandle;
    WindowHandle = nullptr;
    Stop();
    TSoundThread::reap();
}

bool TSound::Open()
{
    std::shared_ptr<AudioEngine> library = soundLibrary();
    if (!library)
        return false;
    const QString path = Paths::findCaseInsensitive(FileName);
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    // The workers read the stream and the library: they end before either changes (a fade
    // started before the channel had a stream included).
    StopPlayback();
    if (Stream != 0) {
        // Opening again replaces the open stream instead of leaking it.
        m_library->streamClose(Stream);
        Stream = 0;
    }
    library->streamSetBufferSize(1500);
    Stream = library->streamOpen(
        path, Looping ? AudioEngine::ModeNormalLooping : AudioEngine::ModeNormal);
    if (Stream != 0) {
        m_library = library;
        Length = library->streamGetLengthMs(Stream);
    }
    return Stream != 0;
}

bool TSound::Play(std::uint16_t Volume, bool StartPaused, std::int32_t StartPosition)
{
    if (Playing)
        StopPlayback();
    if (Stream == 0)
        Open();
    if (Stream == 0)
        return false;
    try {
        Channel = m_library->streamPlayEx(-1, Stream, true);
        Playing = Channel != -1;
        if (Playing) {
            // The channel loops as the channel says, whatever mode the stream was opened in.
            m_library->setLoopMode(Channel,
                                   Looping ? AudioEngine::LoopNormal : AudioEngine::LoopOff);
            SetVolume(Volume);
            m_library->streamSetTime(Stream, StartPosition);
            if (!StartPaused)
                Resume();
        }
        StartEndWatch();
    } catch (...) {
        Playing = false;
        Channel = -1;
        return false;
    }
    return Playing;
}

void TSound::StopPlayback()
{
    StopFade();
    StopEndWatch();
    if (Playing && Stream != 0) {
        m_library->streamStop(Stream);
        Channel = -1;
    }
    Playing = false;
}

void TSound::Stop()
{
    SetLoop(false);
    OnEnd = nullptr;
    // The workers go whatever the stream's state: a fade or an end watch may run on a channel
    // whose stream never opened or whose Play failed, and they must not outlive the channel.
    StopPlayback();
    if (Stream != 0)
        m_library->streamClose(Stream);
    Stream = 0;
    m_library.reset();
}

void TSound::Pause()
{
    if (Stream != 0)
        m_library->setPaused(Channel, true);
}

void TSound::Resume()
{
    if (Stream != 0)
        m_library->setPaused(Channel, false);
}

std::uint16_t TSound::GetVolume()
{
    if (Stream != 0) {
        const int volume = m_library->getVolume(Channel);
        if (volume >= 0)
            return static_cast<std::uint16_t>(volume);
    }
    return LastVolume;
}

void TSound::SetVolume(std::uint16_t Volume)
{
    if (FadeThread == nullptr)
        ApplyVolume(Volume);
}

void TSound::ApplyVolume(std::uint16_t Volume)
{
    if (Stream != 0)
        m_library->setVolume(Channel, Volume);
    LastVolume = Volume;
}

void TSound::SetLoop(bool Value)
{
    if (Value != Looping) {
        if (Channel >= 0 && m_library)
            m_library->setLoopMode(Channel, Value ? AudioEngine::LoopNormal : AudioEngine::LoopOff);
        Looping = Value;
    }
}

std::int32_t TSound::Position()
{
    if (Stream == 0)
        return -1;
    return m_library->streamGetTime(Stream);
}

void TSound::FadeUp(std::int32_t FadeTime, std::uint16_t Volume)
{
    StartFade(FadeTime, Volume);
}

void TSound::FadeDown(std::int32_t FadeTime, std::uint16_t Volume)
{
    StartFade(FadeTime, Volume);
}

void TSound::WndProc(TSoundMessage &Message)
{
    if (Message.Msg != WM_SOUNDENDED)
        return;
    TSound *sender = Message.WParam;
    if (sender && sender->OnEnd) {
        // A copy runs: the handler may free the channel, and its OnEnd with it.
        const TNotifyEvent handler = sender->OnEnd;
        try {
            handler(sender);
        } catch (const std::exception &e) {
            Prompt::instance().show(
                Error::textOf(e), QCoreApplication::applicationName(), Prompt::Error);
        } catch (...) {
            Prompt::instance().show(QStringLiteral("Unknown error"),
                                    QCoreApplication::applicationName(),
                                    Prompt::Error);
        }
    }
}

void TSound::postEnded()
{
    if (WindowHandle)
        QCoreApplication::postEvent(WindowHandle, new TSoundMessage(WM_SOUNDENDED, this, 0));
}

void TSound::StartFade(std::int32_t FadeTime_, std::uint16_t Volume)
{
    StopFade();
    auto *thread = new TFadeThread;
    FadeThread = thread;
    thread->FadeTime = FadeTime_;
    thread->Sound = this;
    thread->TargetVolume = Volume;
    thread->FreeOnTerminate = false;
    thread->CurrentVolume = GetVolume();
    thread->OnTerminate = [this] { FadeDone(); };
    thread->Cancelled = false;
    thread->Start();
}

void TSound::StopFade()
{
    if (TFadeThread *thread = FadeThread) {
        thread->Cancelled = true;
        thread->Terminate();
        thread->waitFor(); // FadeDone has run and cleared FadeThread
        TSoundThread::reap();
    }
}

void TSound::StartEndWatch()
{
    StopEndWatch();
    auto *thread = new TEndThread;
    EndThread = thread;
    thread->Sound = this;
    thread->FreeOnTerminate = false;
    thread->OnTerminate = [this] { EndWatchDone(); };
    thread->Cancelled = false;
    thread->Start();
}

void TSound::StopEndWatch()
{
    if (TEndThread *thread = EndThread) {
        thread->Cancelled = true;
        thread->Terminate();
        thread->waitFor(); // EndWatchDone has run and cleared EndThread
        TSoundThread::reap();
    }
}

void TSound::FadeDone()
{
    TFadeThread *thread = FadeThread;
    const bool cancelled = thread && thread->Cancelled;
    FadeThread = nullptr;
    TSoundThread::Discard(thread);
    if (!cancelled && GetVolume() < 1) {
        SetLoop(false);
        postEnded();
    }
}

void TSound::EndWatchDone()
{
    TEndThread *thread = EndThread;
    const bool cancelled = thread && thread->Cancelled;
    EndThread = nullptr;
    TSoundThread::Discard(thread);
    if (!cancelled)
        postEnded();
}

// ---------------------------------------------------------------------------------------------
// The sound system

bool SoundInitialised = false;
TSound *ForeChannel = nullptr;
TSound *BackChannel = nullptr;

namespace {
std::mutex libraryMutex;
std::shared_ptr<AudioEngine> library; // the "library handle"
} // namespace

std::shared_ptr<AudioEngine> soundLibrary()
{
    std::lock_guard lock(libraryMutex);
    return library;
}

bool soundLibraryLoaded()
{
    return soundLibrary() != nullptr;
}

bool LoadSoundLibrary(const QString &Path, bool Quiet)
{
    (void)Path; // the library is part of the program
    UnloadSoundLibrary();
    // A new library's output has not been started, whatever became of the previous one's.
    SoundInitialised = false;
    auto engine = std::make_shared<AudioEngine>();
    if (!engine->probe()) {
        if (!Quiet)
            Prompt::instance().show(
                QStringLiteral("Unable to load FMOD.DLL"), QStringLiteral("Error"), Prompt::Error);
        return false;
    }
    std::lock_guard lock(libraryMutex);
    library = std::move(engine);
    return true;
}

void InitSound(int mixRate, int mixChannels)
{
    std::shared_ptr<AudioEngine> engine = soundLibrary();
    if (engine && !SoundInitialised) {
        engine->setBufferSize(800);
        engine->setOutput(1);
        SoundInitialised = engine->init(mixRate, mixChannels, 1);
    }
}

void CloseSound()
{
    if (TSound *fore = ForeChannel) {
        ForeChannel = nullptr;
        delete fore;
    }
    if (TSound *back = BackChannel) {
        BackChannel = nullptr;
        delete back;
    }
    if (std::shared_ptr<AudioEngine> engine = soundLibrary()) {
        try {
            engine->close();
        } catch (...) { }
        SoundInitialised = false;
    }
}

void UnloadSoundLibrary()
{
    std::shared_ptr<AudioEngine> released;
    {
        std::lock_guard lock(libraryMutex);
        released = std::move(library);
    }
    // A channel that still has a stream open keeps the library it opened it with.
}
