#include "player/Simulation.h"

#include "base/ManualClock.h"
#include "base/Prompt.h"
#include "document/SlideShow.h"
#include "player/ShowWindow.h"
#include "player/SlideCanvas.h"
#include "sound/AudioEngine.h"
#include "sound/ManualAudioDevice.h"
#include "sound/Sound.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>

#include <limits>
#include <stdexcept>

namespace Simulation {

namespace {

struct KeyName
{
    const char *name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

const KeyName keyNames[] = {
    {"Enter", Qt::Key_Return, Qt::NoModifier},
    {"Escape", Qt::Key_Escape, Qt::NoModifier},
    {"Space", Qt::Key_Space, Qt::NoModifier},
    {"P", Qt::Key_P, Qt::NoModifier},
    {"Pause", Qt::Key_Pause, Qt::NoModifier},
    {"Left", Qt::Key_Left, Qt::NoModifier},
    {"Right", Qt::Key_Right, Qt::NoModifier},
    {"Backspace", Qt::Key_Backspace, Qt::NoModifier},
    {"F1", Qt::Key_F1, Qt::NoModifier},
    {"Numpad1", Qt::Key_1, Qt::KeypadModifier},
    {"Menu", Qt::Key_Menu, Qt::NoModifier},
    {"Shift+F10", Qt::Key_F10, Qt::ShiftModifier},
};

// Hands the show's events to the run's observers, and the messages shown meanwhile.
class Reporter : public ObserverList, public Prompt
{
public:
    explicit Reporter(const std::vector<PlayerObserver *> &observers)
        : ObserverList(observers)
    { }

    void attached(TSlidePrepForm *f) override
    {
        form = f;
        if (onAttached)
            onAttached(f);
        ObserverList::attached(f);
    }

    TSlidePrepForm *form = nullptr;
    std::function<void(TSlidePrepForm *)> onAttached;

protected:
    Answer ask(const QString &text, const QString &caption, Icon, Buttons buttons) override
    {
        message({form ? form->showTime() : -1, caption, text});
        return buttons == YesNo ? AnswerYes : AnswerOk;
    }

private:
    PromptScope m_scope {this};
};

// Scripted clicks are posted as real mouse events, so they take the path of real ones (held
// during a transition, a press over a button clicks it).
void postClick(QWidget *target, QPoint at, Qt::MouseButton button)
{
    const QPointF local(at);
    const QPointF global(target->mapToGlobal(at));
    QCoreApplication::postEvent(
        target,
        new QMouseEvent(
            QEvent::MouseButtonPress, local, local, global, button, button, Qt::NoModifier));
    QCoreApplication::postEvent(target,
                                new QMouseEvent(QEvent::MouseButtonRelease,
                                                local,
                                                local,
                                                global,
                                                button,
                                                Qt::NoButton,
                                                Qt::NoModifier));
}

void deliverKey(TSlidePrepForm &form, const QString &name)
{
    if (name == u"LeftClick" || name == u"RightClick") {
        const QPoint centre(form.SlideCanvas->width() / 2, form.SlideCanvas->height() / 2);
        postClick(
            form.SlideCanvas, centre, name == u"LeftClick" ? Qt::LeftButton : Qt::RightButton);
        return;
    }
    if (name == u"Resume" || name == u"Abort") {
        // A left click where the button lies: on the button while it shows, else on the slide.
        const QPushButton *button = name == u"Resume" ? form.btnResume : form.btnAbort;
        const QPoint at = button->geometry().center();
        QWidget *target = form.childAt(at);
        if (!target)
            target = form.SlideCanvas;
        postClick(target, target->mapFrom(&form, at), Qt::LeftButton);
        return;
    }
    for (const KeyName &k : keyNames) {
        if (name == QLatin1String(k.name)) {
            QCoreApplication::postEvent(&form, new QKeyEvent(QEvent::KeyPress, k.key, k.modifiers));
            QCoreApplication::postEvent(&form,
                                        new QKeyEvent(QEvent::KeyRelease, k.key, k.modifiers));
            return;
        }
    }
}

// Whether nothing but the viewer can move the show on: no timer is armed (slide time, video,
// transition frames) and no sound has work on the clock: no fade runs (fades run on during a
// pause, and a fade to silence ends its sound) and no end watch waits for a sound that plays
// out (each playing one is paused, or loops).
bool waitsOnlyForViewer(const ManualClock &clock)
{
    if (clock.nextTimerTime() >= 0)
        return false;
    const std::shared_ptr<AudioEngine> library = soundLibrary();
    for (const TSound *channel : {ForeChannel, BackChannel}) {
        if (!channel || !channel->Playing)
            continue;
        if (channel->FadeThread)
            return false;
        if (!channel->EndThread)
            continue;
        const bool paused = library && library->getPaused(channel->Channel);
        if (!channel->Looping && !paused)
            return false;
    }
    return true;
}

// a + b for show times, at the end of the range instead of past it (a key at INT64_MAX).
std::int64_t later(std::int64_t a, std::int64_t b)
{
    return b > std::numeric_limits<std::int64_t>::max() - a
        ? std::numeric_limits<std::int64_t>::max()
        : a + b;
}

} // namespace

bool isKeyName(const QString &name)
{
    if (name == u"LeftClick" || name == u"RightClick" || name == u"Resume" || name == u"Abort")
        return true;
    for (const KeyName &k : keyNames)
        if (name == QLatin1String(k.name))
            return true;
    return false;
}

QList<ScriptedKey> parseScript(const QString &text)
{
    QList<ScriptedKey> keys;
    int number = 0;
    for (const QString &raw : text.split(u'\n')) {
        ++number;
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const QStringList parts = line.split(u' ', Qt::SkipEmptyParts);
        bool ok = false;
        const qint64 at = parts.value(0).toLongLong(&ok);
        if (parts.size() != 2 || !ok || at < 0 || !isKeyName(parts.at(1)))
            throw ScriptError(QStringLiteral("input line %1: expected \"MS KEY\", got \"%2\"")
                                  .arg(number)
                                  .arg(line));
        keys.append({at, parts.at(1), {}});
    }
    std::stable_sort(keys.begin(), keys.end(), [](const ScriptedKey &a, const ScriptedKey &b) {
        return a.at < b.at;
    });
    return keys;
}

void run(TSlideShow &show,
         TZipMaster *archive,
         const QList<ScriptedKey> &script,
         const std::function<void(const QJsonObject &)> &report,
         std::int64_t limitMs,
         const std::function<void(TSlidePrepForm *)> &attached,
         const StartOptions &options)
{
    JsonEventWriter writer(report);
    Settings settings;
    settings.start = options;
    settings.limitMs = limitMs;
    settings.observers = {&writer};
    settings.attached = attached;
    run(show, archive, script, settings);
}

void run(TSlideShow &show,
         TZipMaster *archive,
         const QList<ScriptedKey> &script,
         const Settings &settings)
{
    const Driver &driver = settings.driver;
    const std::int64_t limitMs = settings.limitMs;
    ManualClock clock;
    // Posted events are delivered by the event loop, which the transitions nest.
    clock.setDeliverPostedEvents(false);
    Clock *previousClock = Clock::install(&clock);
    if (driver.audioDevice)
        AudioEngine::setDeviceFactory(driver.audioDevice);
    else
        AudioEngine::setDeviceFactory([] { return std::make_shared<ManualAudioDevice>(); });
    Reporter reporter(settings.observers);

    // The clock moves whenever the event loop is about to wait, in nested loops too: with the
    // Unix event dispatcher that is when every posted event has been handled. Each step posts a
    // wake-up so the loop comes round again instead of blocking.
    int nextKey = 0;
    int idle = 0;
    // The key that ends a wait for the viewer (with a driver's waitMs), or -1.
    std::int64_t goOnAt = -1;
    TSlidePrepForm *form = nullptr;
    // The limit was reached: the show is closing.
    bool limited = false;
    QObject wake;
    // Moves the clock on to 't', at most a minute of show time per round so that the event loop
    // comes round (a stop signal is seen) and no worker renders more than a minute of sound at
    // once while a long stretch is played. While only the viewer can move the show on, what
    // would run meanwhile are the polls of paused or looping sounds: the clock jumps, and each
    // of them runs once. True when 't' was reached.
    auto moveTo = [&](std::int64_t t, bool viewerOnly) {
        constexpr std::int64_t MaxStepMs = 60 * 1000;
        const std::int64_t to = std::min(t, later(clock.now(), MaxStepMs));
        if (viewerOnly)
            clock.jumpTo(to);
        else
            clock.advanceTo(to);
        return to >= t;
    };
    auto advance = [&] {
        if (!form || form->isClosed())
            return;
        const std::int64_t end = later(form->startedAt(), limitMs);
        if (limited) {
            // No key and no stop more: only what is on the clock already (a transition's next
            // frame, which ends it) runs until the window has closed.
            const std::int64_t next = clock.nextEventTime();
            if (next >= 0)
                moveTo(next, false);
            else if (clock.workersBusy())
                clock.advance(0);
            QCoreApplication::postEvent(&wake, new QEvent(QEvent::User));
            return;
        }
        const std::int64_t scriptedAt
            = nextKey < script.size() ? later(form->startedAt(), script[nextKey].at) : -1;
        const bool goOn = goOnAt >= 0 && (scriptedAt < 0 || goOnAt < scriptedAt);
        const std::int64_t keyAt = goOn ? goOnAt : scriptedAt;
        const std::int64_t next = clock.nextEventTime();
        const std::int64_t stop = driver.nextStop ? driver.nextStop() : -1;
        const std::int64_t stopAt = stop >= 0 ? later(form->startedAt(), stop) : -1;
        const bool viewerOnly = waitsOnlyForViewer(clock);
        if (end <= clock.now()) {
            // A show that never ends by itself (a loop) is stopped at the limit, whatever it is
            // doing: a running transition is cut short, a paused show closes as its abort
            // button would.
            limited = true;
            reporter.limitReached(form->showTime());
            form->closeNow();
        } else if (keyAt > end && (next < 0 || next > end || viewerOnly)
                   && (stopAt < 0 || stopAt > end)) {
            // Nothing comes before the limit (a key beyond it does not count).
            moveTo(end, viewerOnly);
            idle = 0;
        } else if (stopAt >= 0 && stopAt <= clock.now()) {
            driver.stopped();
        } else if (keyAt >= 0 && (next < 0 || keyAt <= next || viewerOnly)
                   && (stopAt < 0 || keyAt <= stopAt)) {
            if (!moveTo(std::max(keyAt, clock.now()), viewerOnly)) {
                // Not there yet.
            } else if (goOn) {
                goOnAt = -1;
                if (form->isPaused())
                    form->btnResumeClick();
                else
                    deliverKey(*form, QStringLiteral("Enter"));
            } else {
                const ScriptedKey &scripted = script[nextKey++];
                if (scripted.action)
                    scripted.action(*form);
                else
                    deliverKey(*form, scripted.key);
            }
            idle = 0;
        } else if (next >= 0 && !viewerOnly && (stopAt < 0 || next <= stopAt)) {
            // Up to the limit at most, so that a show whose next event lies beyond it stops.
            moveTo(std::min(next, end), false);
            idle = 0;
        } else if (clock.workersBusy()) {
            // A worker is on its way to its next sleep: wait for it before calling this idle.
            clock.advance(0);
            idle = 0;
        } else if (keyAt < 0 && (next < 0 || viewerOnly) && ++idle < 3) {
            // Come round again: what was just handled may still arm something.
        } else if (keyAt < 0 && (next < 0 || viewerOnly)) {
            // Nothing will happen by itself: the show waits for the viewer.
            idle = 0;
            reporter.waiting(form->showTime());
            if (driver.waitMs >= 0)
                goOnAt = later(clock.now(), driver.waitMs);
            // The pause screen is left only by its buttons: abort it; otherwise stop.
            else if (form->isPaused())
                form->btnAbortClick();
            else
                QCoreApplication::postEvent(
                    form, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
        } else if (stopAt >= 0) {
            // Only the driver's stops come before the next event (or the viewer's key).
            moveTo(std::min(stopAt, end), false);
            idle = 0;
        }
        QCoreApplication::postEvent(&wake, new QEvent(QEvent::User));
    };
    auto step = [&] {
        try {
            advance();
        } catch (const ClockStalledError &e) {
            // A worker that never sleeps again would make every later event wrong (or hang
            // the show): stop loudly rather than report a timeline that did not happen.
            qFatal("%s", e.what());
        }
    };
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    const auto connection
        = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &wake, step);

    struct Restore
    {
        Clock *previous;
        QMetaObject::Connection connection;
        ~Restore()
        {
            QObject::disconnect(connection);
            AudioEngine::setDeviceFactory(nullptr);
            Clock::install(previous);
        }
    } restore {previousClock, connection};

    reporter.onAttached = [&](TSlidePrepForm *f) {
        form = f;
        f->KeepScreenAwake = false;
        if (settings.attached)
            settings.attached(f);
    };
    const StartOptions &options = settings.start;
    playSlideShow(show,
                  options.start,
                  options.noLoop,
                  options.windowed,
                  false,
                  archive,
                  &reporter,
                  settings.engine);
}

} // namespace Simulation
