/*
 * Builds the show window, runs it modally and takes it down again. playSlideShow fills in the
 * form's fields, shows it and waits in a local event loop; showEvent queues FormActivate and
 * FormShow, and StartShow plays the opening effect, prepares the first slide and posts the event
 * that event() turns into WMShowSlide. Closing takes a posted route too: StopPending has to be set
 * first, or closeEvent turns the request into an Escape. FormClose then stops timers, video and
 * sounds and emits windowClosed, which ends the loop.
 */
#include "player/ShowWindow.h"

#include "archive/ZipMaster.h"
#include "base/AppName.h"
#include "base/Clock.h"
#include "base/Error.h"
#include "base/Extended.h"
#include "base/Paths.h"
#include "base/Prompt.h"
#include "base/Trunc.h"
#include "player/GoToSlide.h"
#include "player/ScreenAwake.h"
#include "player/SlideCanvas.h"
#include "sound/Sound.h"
#include "transitions/Transitions.h"
#include "window/WindowHints.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QScreen>

namespace {

// Registered on the first call and kept in the static, so posting and comparing use one number.
// Registered types lie between QEvent::User and QEvent::MaxUser, the range eventFilter holds back
// during a transition.
QEvent::Type showSlideEventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

QEvent::Type closeRequestEventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

QRect startScreenGeometry(const QWidget *window)
{
    QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect(0, 0, 1024, 768);
}

} // namespace

// The timers come from Clock and are connected here but not started; FormCreate runs last because
// it draws on the canvas.
TSlidePrepForm::TSlidePrepForm(QWidget *parent, const EngineSettings &engine)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
    , SlideTimer(Clock::instance().createTimer())
    , ScreenSaverTimer(Clock::instance().createTimer())
    , SlideCanvas(new SlideCanvasWidget(this))
    , btnResume(new QPushButton(QStringLiteral("o"), this))
    , btnAbort(new QPushButton(QStringLiteral("Click here to abort."), this))
    , PopupMenu1(new QMenu(this))
    , Animate1(TMediaPlayer::create(engine.mediaPlayer))
    , m_engine(engine)
    , m_awake(std::make_unique<ScreenAwake>())
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setWindowTitle(AppName::product() + QStringLiteral(" - Slide Show"));

    SlideTimer->setSingleShot(true);
    QObject::connect(SlideTimer.get(), &Timer::timeout, this, [this] { SlideTimerTimer(); });
    ScreenSaverTimer->setSingleShot(false);
    QObject::connect(
        ScreenSaverTimer.get(), &Timer::timeout, this, [this] { ScreenSaverTimerTimer(); });

    btnResume->setGeometry(0, 0, 113, 25);
    btnAbort->setGeometry(0, 25, 113, 25);
    btnResume->hide();
    btnAbort->hide();
    // Without focus the buttons leave the keyboard to the window, so keyPressEvent still gets keys
    // after a click on one.
    btnResume->setFocusPolicy(Qt::NoFocus);
    btnAbort->setFocusPolicy(Qt::NoFocus);
    connect(btnResume, &QPushButton::clicked, this, [this] { btnResumeClick(); });
    connect(btnAbort, &QPushButton::clicked, this, [this] { btnAbortClick(); });

    Back1 = PopupMenu1->addAction(QStringLiteral("Back"));
    Forward1 = PopupMenu1->addAction(QStringLiteral("Forward"));
    GoToSlide1 = PopupMenu1->addAction(QStringLiteral("Go To Slide..."));
    PopupMenu1->addSeparator();
    Pause1 = PopupMenu1->addAction(QStringLiteral("Pause"));
    Stop1 = PopupMenu1->addAction(QStringLiteral("Stop"));
    PopupMenu1->setDefaultAction(Back1);
    // Menu commands take the path of the matching key. The pointer, shown when the menu opened, is
    // hidden first; the key is a local copy because FormKeyDown may overwrite it.
    auto sendKey = [this](int key) {
        SetCursorVisible(false);
        FormKeyDown(key, Qt::NoModifier);
    };
    connect(Back1, &QAction::triggered, this, [sendKey] { sendKey(VK_BACK); });
    connect(Forward1, &QAction::triggered, this, [sendKey] { sendKey(VK_RIGHT); });
    connect(GoToSlide1, &QAction::triggered, this, [this] { GoToSlide1Click(); });
    connect(Pause1, &QAction::triggered, this, [sendKey] { sendKey(VK_P); });
    connect(Stop1, &QAction::triggered, this, [sendKey] { sendKey(VK_ESCAPE); });
    GoToSlideDialog
        = [this](const TSlideShow &s, int &sel) { return runGoToSlideDialog(this, s, sel); };

    Animate1->Display = SlideCanvas;
    Animate1->OnNotify = [this] { Animate1Stop(); };

    SlideCanvas->installEventFilter(this);
    FormCreate();
}

TSlidePrepForm::~TSlidePrepForm()
{
    // Takes the application-wide filter off if a transition was still holding events; otherwise it
    // does nothing.
    holdEvents(false);
}

// Readies the opening effect at full screen size while the canvas is black; StartShow runs it
// later.
void TSlidePrepForm::FormCreate()
{
    NextBitmap = QImage();
    StartEffect = std::make_unique<TFlickerFreeTransition>();
    StartEffect->setFrameSchedule(m_engine.frameSchedule);
    const QRect screen = startScreenGeometry(this);
    SlideCanvas->setGeometry(0, 0, screen.width(), screen.height());
    // The canvas holds nothing yet: the start effect records black (there is no desktop copy to
    // take on this platform).
    QImage black(SlideCanvas->size(), QImage::Format_RGB32);
    black.fill(Qt::black);
    SlideCanvas->drawPicture(black, QPoint(0, 0));
    StartEffect->Prepare(*SlideCanvas, QRect(QPoint(0, 0), SlideCanvas->size()));
    SlideCanvas->show();
    StopPending = false;
    PausePending = false;
}

void TSlidePrepForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    // Handled once the window is on screen (its show and activate handlers), not while it is
    // still being shown.
    QMetaObject::invokeMethod(
        this,
        [this] {
            FormActivate();
            FormShow();
        },
        Qt::QueuedConnection);
}

void TSlidePrepForm::FormShow()
{
    if (!Windowed) {
        const QRect screen = startScreenGeometry(this);
        setGeometry(screen);
        setWindowState(windowState() | Qt::WindowFullScreen);
    }
    if (!Windowed)
        SetCursorVisible(false);
    if (KeepScreenAwake) {
        m_awake->inhibit(QStringLiteral("Playing a slide show"));
        // The timer pokes every 2 seconds until FormClose stops it, which also retries an inhibit
        // that was not granted.
        ScreenSaverTimer->start(2000);
    }
    StartShow();
}

void TSlidePrepForm::StartShow()
{
    // Set first: showTime counts from here, so the opening effect and the 250 ms rest are part of
    // it.
    m_startedAt = Clock::instance().now();
    NextBitmap = QImage(SlideCanvas->size(), QImage::Format_RGB32);
    NextBitmap.fill(Qt::black);
    SlideCanvas->drawPicture(NextBitmap, QPoint(0, 0));
    StartEffect->Run();
    StartEffect->Release();
    StartEffect.reset();
    Clock::instance().sleep(250);
    NextIndex = StartIndex;
    // Valid indexes run from 0 to SlideCount() - 1: with 3 slides a start at 3 closes the show, as
    // does any start in an empty one.
    if (!CurrentShow || NextIndex < 0 || NextIndex >= CurrentShow->SlideCount()) {
        // A show without slides ends at once.
        StopPending = true;
        postClose();
        return;
    }
    PrepareNextSlide();
    RestartSounds(NextIndex);
    // Posted, not called, so the first change runs from event(), where an exception is caught.
    postShowSlide();
}

void TSlidePrepForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

void TSlidePrepForm::FormResize()
{
    if (Windowed) {
        // The outer window keeps the screen's aspect ratio, height leading; the new width
        // causes another resize, which lays the window out.
        const QRect screen = startScreenGeometry(this);
        const QRect outer = frameGeometry();
        if (screen.width() > 0 && screen.height() > 0 && outer.height() > 0) {
            // On a 1920 by 1080 screen an outer height of 540 gives 540 / (1080 / 1920) = 960.
            const auto w = Trunc(outer.height() / (Extended(screen.height()) / screen.width()));
            // Asked once per width: a window manager that will not give it ends the exchange.
            if (w != outer.width() && w != m_aspectWidth) {
                m_aspectWidth = w;
                // w is an outer width while resize() takes the inner one, so the frame's width
                // comes off: 960 with 8 pixels of frame asks for 952.
                resize(static_cast<int>(w) - (outer.width() - width()), height());
                return;
            }
            // The width was granted, so the same value may be asked for again after a later
            // resize.
            if (w == outer.width())
                m_aspectWidth = -1;
        }
    }
    SlideCanvas->setGeometry(0, 0, width(), height());
    LastMouseX = -1;
    LastMouseY = -1;
    // The pause buttons are as wide as the window.
    btnResume->resize(width(), btnResume->height());
    btnAbort->resize(width(), btnAbort->height());
}

void TSlidePrepForm::FormActivate()
{
    const QString folder = QFileInfo(QCoreApplication::applicationFilePath()).absolutePath();
    const QString name = folder + QStringLiteral("/Lumivue.HLP");
    // The exact name is tried first; otherwise the name is looked up without regard to case. F1
    // opens nothing while the result is empty.
    HelpFile = QFileInfo::exists(name) ? name : Paths::findCaseInsensitive(name);
}

// Hiding works only with HideCursor set; otherwise a request to hide shows the normal pointer, so
// callers need not ask which kind of show runs.
void TSlidePrepForm::SetCursorVisible(bool Visible)
{
    if (Visible || !HideCursor)
        unsetCursor();
    else
        setCursor(Qt::BlankCursor);
    SlideCanvas->setCursor(cursor());
}

void TSlidePrepForm::ExtractPending()
{
    if (!Archive)
        return;
    Extracting = true;
    // Copied before the run so that the message names the files asked for, whatever Extract leaves
    // in the list.
    const QStringList wanted = Archive->FSpecArgs;
    Archive->Extract();
    Extracting = false;
    // A file the slide uses that cannot be extracted (a full disk, a damaged entry) is an error
    // with its cause; a stop signal or a name the archive does not hold is not.
    const int code = Archive->ErrCode;
    if (code != TZipMaster::ErrNone && code != TZipMaster::ErrNothingToDo
        && code != TZipMaster::ErrStopped)
        Prompt::instance().show(QStringLiteral("Cannot extract %1 from the show: %2")
                                    .arg(wanted.join(QStringLiteral(", ")), Archive->Message),
                                QStringLiteral("Error"),
                                Prompt::Error);
}

void TSlidePrepForm::ScreenSaverTimerTimer()
{
    m_awake->poke();
}

void TSlidePrepForm::closeEvent(QCloseEvent *event)
{
    // A close request while the show runs becomes a stop; the stop's own request closes. It
    // cuts a running transition short, and a change that runs finishes before the window closes.
    m_closeRequested = true;
    // A first request that finds StopPending unset only sends Escape, which sets it; a later
    // request, with no transition holding events, gets through to FormClose.
    if (!StopPending || m_holding) {
        int key = VK_ESCAPE;
        FormKeyDown(key, Qt::NoModifier);
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

void TSlidePrepForm::FormClose()
{
    if (m_closed)
        return;
    // Set before the teardown, so a second call returns and a slide change still queued is dropped
    // by event().
    m_closed = true;
    if (Animate1->mode() != TMediaPlayer::mpNotReady) {
        Animate1->Notify = false;
        Animate1->Wait = true;
        Animate1->Close();
    }
    SlideTimer->stop();
    ScreenSaverTimer->stop();
    m_awake->release();
    FreeSounds();
    NextBitmap = QImage();
    SetCursorVisible(true);
    setWindowState(Qt::WindowNoState);
    if (Observer)
        Observer->closed(showTime());
    // Last, because it ends the loop in playSlideShow, which then destroys the window.
    emit windowClosed();
}

void TSlidePrepForm::postShowSlide()
{
    QCoreApplication::postEvent(this, new QEvent(showSlideEventType()));
}

void TSlidePrepForm::postClose()
{
    QCoreApplication::postEvent(this, new QEvent(closeRequestEventType()));
}

bool TSlidePrepForm::event(QEvent *event)
{
    if (event->type() == showSlideEventType()) {
        if (m_closed)
            return true; // a change posted before the window closed
        try {
            WMShowSlide();
        } catch (const std::exception &e) {
            // An error cannot leave the event loop: the viewer is told and the show stops.
            Prompt::instance().show(Error::textOf(e), QStringLiteral("Error"), Prompt::Error);
            StopPending = true;
            PausePending = false;
            postClose();
        }
        return true;
    }
    if (event->type() == closeRequestEventType()) {
        close();
        return true;
    }
    return QWidget::event(event);
}

void TSlidePrepForm::setSlideTimer(std::int32_t interval, bool enabled)
{
    // Kept even when the timer is not armed, so slideTimerInterval reports the slide's value
    // either way.
    m_slideInterval = interval;
    // An interval of 0 gives no tick: the slide then waits for the viewer.
    if (enabled && interval > 0)
        SlideTimer->start(interval);
    else
        SlideTimer->stop();
}

bool TSlidePrepForm::slideTimerEnabled() const
{
    return SlideTimer->isActive();
}

std::int64_t TSlidePrepForm::showTime() const
{
    return Clock::instance().now() - m_startedAt;
}

void TSlidePrepForm::stopShow()
{
    StopPending = true;
    PausePending = false;
    FinishSlide();
}

void TSlidePrepForm::closeNow()
{
    PausePending = false;
    // Goes through closeEvent like any close: with no stop pending yet, or during a transition, it
    // is turned into an Escape first.
    close();
}

void playSlideShow(TSlideShow &Show,
                   int StartIndex,
                   bool NoLoop,
                   bool Windowed,
                   bool ScreenSaverMode,
                   TZipMaster *Archive,
                   PlayerObserver *Observer,
                   const EngineSettings &Engine)
{
    // Slide numbers count from 1, indexes from 0: Slide(0) gets number 1.
    for (int i = 0; i < Show.SlideCount(); ++i)
        Show.Slide(i)->SlideNumber = i + 1;

    auto form = std::make_unique<TSlidePrepForm>(nullptr, Engine);
    form->StartIndex = StartIndex;
    form->DesignWidth = Show.DesignWidth;
    form->DesignHeight = Show.DesignHeight;
    form->CurrentShow = &Show;
    form->Windowed = Windowed;
    form->ScreenSaverMode = ScreenSaverMode;
    form->Archive = Archive;
    form->Observer = Observer;
    form->RepeatShow = Show.LoopShow && !NoLoop;
    if (Observer)
        Observer->attached(form.get());

    const QString programFolder = QFileInfo(QCoreApplication::applicationFilePath()).absolutePath();
    // The show's own path is tried only if loading from the program folder fails. If both fail,
    // InitSound is skipped and the show still runs.
    if (LoadSoundLibrary(programFolder + QStringLiteral("/fmod.dll"), true)
        || LoadSoundLibrary(Show.FilePathPart() + QStringLiteral("fmod.dll"), true))
        InitSound(Engine.mixRate, Engine.mixChannels);

    // A show in a window leaves the pointer to the desktop: it is never hidden there.
    form->HideCursor = !Show.ShowMouseCursor && !Windowed;

    // Runs on a normal return and on an exception alike. The form goes first because it may still
    // hold sounds that need the sound system.
    struct Cleanup
    {
        std::unique_ptr<TSlidePrepForm> &form;
        ~Cleanup()
        {
            form.reset();
            CloseSound();
        }
    } cleanup {form};

    if (Windowed) {
        const QRect screen = startScreenGeometry(form.get());
        form->resize(screen.width() * 3 / 4, screen.height() * 3 / 4);
        form->setWindowFlag(Qt::FramelessWindowHint, false);
    }
    // Has to be set before show(); on a visible window Qt applies a change only after it is hidden
    // and shown again.
    form->setWindowModality(Qt::ApplicationModal);
    if (Paths::asciiLower(Paths::extension(QCoreApplication::applicationFilePath())) == u".scr")
        WindowHints::setSkipTaskbar(form.get());

    // The modal run: until the window has closed.
    QEventLoop loop;
    QObject::connect(form.get(), &TSlidePrepForm::windowClosed, &loop, &QEventLoop::quit);
    form->show();
    // If the window closed during show(), the quit signal came before the loop ran and had no
    // effect; entering exec() then would wait forever.
    if (!form->isClosed())
        loop.exec();
}
