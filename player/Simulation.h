#pragma once

#include "base/Error.h"
#include "player/ShowWindow.h"
#include "sound/AudioDevice.h"

#include <QList>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class TSlideShow;
class TZipMaster;
class QJsonObject;

// Playing a show offscreen on the manual clock, as fast as the machine can: the clock jumps
// straight to the next timer, sound or scripted key, and every event of the show is reported.
namespace Simulation {

struct ScriptedKey
{
    std::int64_t at; // milliseconds since the start of the show
    QString key; // Enter, Escape, Space, P, Pause, Left, Right, Backspace, F1, Numpad1,
                 // LeftClick, RightClick (on the slide), Resume, Abort (the pause
                 // screen's buttons; where they are hidden, a click on the slide)
    // Done instead of a key when set (tests: clicks on the pause buttons, the menu).
    std::function<void(TSlidePrepForm &)> action;
};

// A line of a key script that is not "MS KEY".
class ScriptError : public Error
{
public:
    using Error::Error;
};

// Reads "MS KEY" lines; throws ScriptError naming the bad line.
QList<ScriptedKey> parseScript(const QString &text);

// The key names a script may use.
bool isKeyName(const QString &name);

// How the show starts, as on the command line.
struct StartOptions
{
    int start = 0; // index of the first slide
    bool noLoop = false; // the show does not repeat, whatever it says
    bool windowed = false;
};

// What a run that records the show adds to the loop (the export).
struct Driver
{
    // The next show time (ms since the start) at which the clock must stop, or -1 for none;
    // 'stopped' is called there once everything due by then has run.
    std::function<std::int64_t()> nextStop;
    std::function<void()> stopped;
    // How long a show that waits for the viewer (no scripted key left) waits before it goes on
    // as Enter would (the pause screen: as its resume button); -1 ends it as run() does.
    std::int64_t waitMs = -1;
    // The audio output of the run; empty: the test audio device.
    AudioDeviceFactory audioDevice;
};

// Everything a run takes besides the show and its script.
struct Settings
{
    StartOptions start;
    // A show still running after this much show time is stopped (a "limit" event).
    std::int64_t limitMs = 24 * 3600 * 1000;
    // Told every event, in this order, the messages shown meanwhile included (not owned).
    std::vector<PlayerObserver *> observers;
    // Called with the show window once it exists.
    std::function<void(TSlidePrepForm *)> attached;
    // How the engine runs (mixer, transition frames, video player).
    EngineSettings engine;
    Driver driver;
};

// Plays 'show' on a manual clock with the test audio device and tells the observers every
// event. A show that waits for the viewer with no scripted key left is ended
// as Escape would, or as the abort button on the pause screen (reported as a "waiting" event
// first), whatever sounds are still playing (a looping or paused sound never ends the wait). The
// caller provides the offscreen application, made with QT_NO_GLIB=1 in the environment so that the
// event loop runs on the Unix dispatcher (it tells when every posted event has been handled).
// Returns when the show window has closed.
void run(TSlideShow &show,
         TZipMaster *archive,
         const QList<ScriptedKey> &script,
         const Settings &settings);

// run() with the events written as JSON objects ({"t": MS, "event": ...}) to 'report'.
void run(TSlideShow &show,
         TZipMaster *archive,
         const QList<ScriptedKey> &script,
         const std::function<void(const QJsonObject &)> &report,
         std::int64_t limitMs = 24 * 3600 * 1000,
         const std::function<void(TSlidePrepForm *)> &attached = {},
         const StartOptions &options = {});

} // namespace Simulation
