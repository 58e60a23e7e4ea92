#pragma once

#include "document/SlideShow.h"
#include "player/MediaPlayer.h"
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
class QJsonObject;
class TSlideCanvas;
class TSound;
class TZipMaster;
class Timer;
class ScreenAwake;

// Posted to the show window: one slide change, a pause or the stop.
constexpr int WM_SHOWSLIDE = 0x8003;

class TSlidePrepForm;

// Receives what happens in a running show (the simulation prints it). Times are milliseconds of
// the Clock since StartShow.
class TPlayerObserver
{
public:
    virtual ~TPlayerObserver();
    virtual void event(const QJsonObject &event) = 0;
    // The show window has been made (before it is shown); it lives until the show has ended.
    virtual void attached(TSlidePrepForm *) { }
};

// The full-screen show window and its playback engine.
class TSlidePrepForm : public QWidget
{
    Q_OBJECT
public:
    explicit TSlidePrepForm(QWidget *parent = nullptr);
    ~TSlidePrepForm() override;

    // Components.
    std::unique_ptr<Timer> SlideTimer;
    std::unique_ptr<Timer> ScreenSaverTimer;
    TSlideCanvas *SlideCanvas;
    QPushButton *btnResume;
    QPushButton *btnAbort;
    QMenu *PopupMenu1;
    QAction *Back1;
    QAction *Forward1;
    QAction *GoToSlide1;
    QAction *Pause1;
    QAction *Stop1;
    std::unique_ptr<TMediaPlayer> Animate1;

    // State.
    int NextIndex = 0;
    QImage NextBitmap;
    bool Extracting = false;
    int CurrentIndex = 0;
    bool StopPending = false;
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

    // Whether the screen saver is held off while the window is open (off for simulations).
    bool KeepScreenAwake = true;
    // The help file found by FormActivate (empty when there is none).
    QString HelpFile;
    // The Go To Slide dialog: shows the list with 'selected' preselected; true with the choice
    // in 'selected' for OK. Absent: as Cancel.
    std::function<bool(const TSlideShow &show, int &selected)> GoToSlideDialog;
    // Called as a slide change begins (benchmarks time the change from here).
    std::function<void()> OnChangeStarted;
    // Observer of the show's events (not owned; may be absent).
    TPlayerObserver *Observer = nullptr;

    // Start-up and window (show window).
    void StartShow();
    void SetCursorVisible(bool Visible);
    void ExtractPending();

    // Playback.
    void WMShowSlide();
    bool RunTransition(TSlide &Effective, const TSlide &Stored);
    void AdvanceNextIndex();
    void SlideTimerTimer();
    void FinishSlide();
    void Animate1Stop();

    // Slide preparation.
    void PrepareNextSlide();
    void BuildSlideBitmap(
        const TSlide &Slide, QSize Canvas, TZipMaster *AArchive, QImage &Bitmap, QSize DesignSize);

    // Slide sounds. 'Which' is a mask of SoundChannels: the channels whose entries are applied.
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

    // Navigation and input.
    void FormKeyDown(int &Key, Qt::KeyboardModifiers Shift);
    void SlideCanvasMouseDown(Qt::MouseButton Button, QPoint At);
    void SlideCanvasMouseMove(QPoint At);
    void btnResumeClick();
    void btnAbortClick();
    void GoToSlide1Click();
    void CheckAbort(bool &Abort);

    // Posts WM_SHOWSLIDE or the close request to the window.
    void postShowSlide();
    void postClose();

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
    // The key code of a Qt key event (0 for keys without a command).
    static int keyCode(const QKeyEvent &event);

    // The slide timer's interval; arming with 0 gives no tick.
    void setSlideTimer(std::int32_t interval, bool enabled);
    std::int32_t slideTimerInterval() const { return m_slideInterval; }
    bool slideTimerEnabled() const;

    bool isClosed() const { return m_closed; }
    // Clock time at which StartShow began.
    std::int64_t startedAt() const { return m_startedAt; }

    // Milliseconds since StartShow, for events.
    std::int64_t showTime() const;
    void emitEvent(const QJsonObject &event);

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
    void FormCreate();
    void FormShow();
    void FormActivate();
    void FormResize();
    void FormClose();
    void ScreenSaverTimerTimer();
    void goBack();
    void slideStarted(const TSlide &Stored);
    void soundStarted(const char *channel,
                      const TSound &sound,
                      std::int32_t position,
                      std::uint16_t volume);
    // A fade a slide's sound entry starts on its channel.
    void soundFaded(const TSound &sound, const TSlideSound &entry);
    void holdEvents(bool hold);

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
                   TPlayerObserver *Observer = nullptr);
