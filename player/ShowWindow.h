#pragma once

#include "document/SlideShow.h"
#include "player/MediaPlayer.h"
#include "player/PlayerObserver.h"
#include "transitions/TransitionEffect.h"

#include <QEvent>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QMenu;
class QAction;
class QPushButton;
class SlideCanvasWidget;
class TSound;
class TZipMaster;
class Timer;
class ScreenAwake;

// Posted to the show window: one slide change, a pause or the stop.
constexpr int WM_SHOWSLIDE = 0x8003;

// How the engine is set up for one show: the program's defaults, or what an export needs.
struct EngineSettings
{
    int mixRate = 44100; // the mixer's rate
    int mixChannels = 2; // channel slots the mixer opens (an export adds one for videos)
    // Where a transition's frames fall; empty: every FrameInterval ms from its start.
    TTransitionEffect::FrameSchedule frameSchedule;
    // The player of video slides; empty: TMediaPlayer::create's choice.
    TMediaPlayer::Factory mediaPlayer;
};

// The full-screen show window and its playback engine.
class TSlidePrepForm : public QWidget
{
    Q_OBJECT

    // Made first and destroyed last: every other part may arm them.
    std::unique_ptr<Timer> SlideTimer;
    std::unique_ptr<Timer> ScreenSaverTimer;

public:
    explicit TSlidePrepForm(QWidget *parent = nullptr, const EngineSettings &engine = {});
    ~TSlidePrepForm() override;

    // Components that input reaches (the simulation clicks and presses through them).
    SlideCanvasWidget *SlideCanvas;
    QPushButton *btnResume;
    QPushButton *btnAbort;
    QMenu *PopupMenu1;
    std::unique_ptr<TMediaPlayer> Animate1;

    // Set while an archive extraction runs (ExtractPending); keys other than Escape beep.
    bool Extracting = false;
    // A stop is pending: the show closes when the slide's time is up.
    bool StopPending = false;

    // Whether the screen saver is held off while the window is open (off for simulations).
    bool KeepScreenAwake = true;
    // The Go To Slide dialog: shows the list with 'selected' preselected; true with the choice
    // in 'selected' for OK. Absent: as Cancel.
    std::function<bool(const TSlideShow &show, int &selected)> GoToSlideDialog;
    // Called as a slide change begins (benchmarks time the change from here).
    std::function<void()> OnChangeStarted;

    // The viewer's commands, as keys, buttons and the menu give them.
    void FormKeyDown(int &Key, Qt::KeyboardModifiers Shift);
    void btnResumeClick();
    void btnAbortClick();
    void GoToSlide1Click();
    // Ends the slide on screen now (as Enter does).
    void FinishSlide();

    // Composes 'Slide' into a new Bitmap of size Canvas, extracting what it needs from
    // AArchive first and deleting the extracted pictures and textures again.
    void BuildSlideBitmap(
        const TSlide &Slide, QSize Canvas, TZipMaster *AArchive, QImage &Bitmap, QSize DesignSize);

    // Key codes of the commands.
    enum : int {
        VK_BACK = 8,
        VK_RETURN = 13,
        VK_PAUSE = 19,
        VK_ESCAPE = 27,
        VK_SPACE = 32,
        VK_LEFT = 37,
        VK_RIGHT = 39,
        VK_P = 80,
        VK_NUMPAD1 = 97,
        VK_F1 = 112,
    };
    // The key code of a Qt key event: one of the codes above, '1' for the main keyboard's 1, and
    // 0x10000 + the Qt key for any other key (no command, but it ends a slide as Enter does
    // while a pause or stop is pending).
    static int keyCode(const QKeyEvent &event);

    std::int32_t slideTimerInterval() const { return m_slideInterval; }
    bool slideTimerEnabled() const;

    bool isClosed() const { return m_closed; }
    // Clock time at which StartShow began.
    std::int64_t startedAt() const { return m_startedAt; }

    // Milliseconds since StartShow, for events.
    std::int64_t showTime() const;
    // The pause screen is up.
    bool isPaused() const { return PausePending; }
    // Stops the show as its pause screen's abort button does, paused or not.
    void stopShow();
    // Closes the window at once, paused or not.
    void closeNow();

signals:
    void windowClosed();

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend void playSlideShow(TSlideShow &Show,
                              int StartIndex,
                              bool NoLoop,
                              bool Windowed,
                              bool ScreenSaverMode,
                              TZipMaster *Archive,
                              PlayerObserver *Observer,
                              const EngineSettings &Engine);

    // Menu items.
    QAction *Back1;
    QAction *Forward1;
    QAction *GoToSlide1;
    QAction *Pause1;
    QAction *Stop1;

    // State.
    int NextIndex = 0;
    QImage NextBitmap;
    int CurrentIndex = 0;
    std::int32_t Remaining = 0;
    bool PausePending = false;
    int LastMouseX = 0;
    int LastMouseY = 0;
    std::unique_ptr<TTransitionEffect> StartEffect;
    int StartIndex = 0;
    TSlideShow *CurrentShow = nullptr;
    bool RepeatShow = false;
    std::int32_t DesignWidth = 0;
    std::int32_t DesignHeight = 0;
    bool Windowed = false;
    bool ScreenSaverMode = false;
    TZipMaster *Archive = nullptr;
    bool HideCursor = false;
    // The help file found by FormActivate (empty when there is none).
    QString HelpFile;
    // Observer of the show's events (not owned; may be absent).
    PlayerObserver *Observer = nullptr;

    // Start-up and window (ShowWindow.cpp).
    void StartShow();
    void SetCursorVisible(bool Visible);
    void ExtractPending();

    // Playback (ShowWindowPlayback.cpp).
    void WMShowSlide();
    bool RunTransition(TSlide &Effective, const TSlide &Stored);
    void AdvanceNextIndex();
    void SlideTimerTimer();
    void Animate1Stop();

    // Slide preparation (ShowWindowNextSlide.cpp).
    void PrepareNextSlide();

    // Slide sounds (ShowWindowSounds.cpp). 'Which' is a mask of SoundChannels: the channels
    // whose entries are applied.
    enum SoundChannels : int {
        ForeChannelOnly = 1,
        BackChannelOnly = 2,
        BothChannels = ForeChannelOnly | BackChannelOnly,
    };
    bool ManageSound(const TSlide &Slide, bool StartPaused, int Which);
    bool StartChannelSound(TSound *&Channel, const TSlide &Slide, const TSlideSound &Entry);
    void ExtractMissingSound(const TSlideSound &Entry);
    void RestartSounds(int Target);
    void SoundEnded(TSound *Sound);
    void FreeSounds();

    // Mouse, pause screen, abort query (ShowWindowInput.cpp).
    void SlideCanvasMouseDown(Qt::MouseButton Button, QPoint At);
    void SlideCanvasMouseMove(QPoint At);
    void CheckAbort(bool &Abort);

    // Posts WM_SHOWSLIDE or the close request to the window.
    void postShowSlide();
    void postClose();
    // The slide timer's interval; arming with 0 gives no tick.
    void setSlideTimer(std::int32_t interval, bool enabled);

    void FormCreate();
    void FormShow();
    void FormActivate();
    void FormResize();
    void FormClose();
    void ScreenSaverTimerTimer();
    void goBack();
    void slideStarted(const TSlide &Effective);
    void soundStarted(ShowEvent::Channel channel,
                      const TSound &sound,
                      std::int32_t position,
                      std::uint16_t volume);
    // A fade a slide's sound entry starts on its channel.
    void soundFaded(const TSound &sound, const TSlideSound &entry);
    void holdEvents(bool hold);

    // Makes the transition for 'settings' at the canvas size, on the engine's frame schedule.
    std::unique_ptr<TTransitionEffect> makeEffect(const TTransition &settings) const;

    EngineSettings m_engine;
    std::int32_t m_slideInterval = 0;
    std::int64_t m_aspectWidth = -1; // the outer width a windowed show last asked for
    bool m_startPaused = false;
    // The transition of the slide at NextIndex, made when that slide was prepared.
    std::unique_ptr<TTransitionEffect> m_nextEffect;
    int m_nextEffectIndex = -1;
    QSize m_nextEffectSize;
    std::int64_t m_startedAt = 0;
    bool m_closed = false;
    bool m_closeRequested = false; // a close request came: a running transition ends at once
    bool m_shown = false;
    std::unique_ptr<ScreenAwake> m_awake;

    // Events held back while a transition runs, re-posted afterwards in order.
    bool m_holding = false;
    struct Held
    {
        QPointer<QObject> receiver;
        std::unique_ptr<QEvent> event;
    };
    std::vector<Held> m_held;
};

// Plays the show in its show window and returns when the window has closed: numbers the slides,
// loads and starts the sound system, runs the window modally and shuts the sound system down on
// every path out.
void playSlideShow(TSlideShow &Show,
                   int StartIndex,
                   bool NoLoop,
                   bool Windowed,
                   bool ScreenSaverMode,
                   TZipMaster *Archive,
                   PlayerObserver *Observer = nullptr,
                   const EngineSettings &Engine = {});
