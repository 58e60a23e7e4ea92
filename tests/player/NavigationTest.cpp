// Keys, clicks, the menu and the pause screen in whole shows on the manual clock.

#include "AddSlide.h"
#include "player/ShowWindow.h"
#include "player/Simulation.h"
#include "player/SlideCanvas.h"

#include "tests/TestSupport.h"

#include <QApplication>
#include <QJsonObject>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Step = Simulation::ScriptedKey;

// Fixture for whole-show runs: a test fills show through addSlide, scripts steps with key and act,
// and compares the lines that play returns. GoogleTest builds a new fixture for each test, so
// slides do not carry over between tests, but several play calls inside one test share the same
// show and whatever was changed in it.
struct NavigationTest : ::testing::Test
{
    TSlideShow show;

    // This member hides the free function of the same name, hence the :: in the call. With the
    // default transition the change takes no time although ms is 3000: a slide of 10000 that
    // appears at 250 gives way at exactly 10250. Tests that need a running transition pass 0 and a
    // length.
    TSlide &addSlide(TSlideDurationType duration,
                     std::int32_t time,
                     std::uint8_t transition = DefaultTransitionNumber,
                     std::int32_t ms = 3000)
    {
        TSlide &slide = ::addSlide(show, duration, time, transition, ms);
        // The index is taken after the slide was added, so the first slide is named s0.jpg and the
        // second s1.jpg.
        slide.setFileNamePart(QStringLiteral("s%1.jpg").arg(show.SlideCount() - 1));
        return slide;
    }

    // "T EVENT" lines: slides by index, pause, resume, waiting, close.
    QStringList play(const QList<Step> &script,
                     const std::function<void(TSlidePrepForm *)> &attached = {},
                     const Simulation::StartOptions &options = {})
    {
        QStringList seen;
        // Each run counts its time from zero again, so a test can play the same show repeatedly
        // and expect the first slide at 250 each time.
        Simulation::run(
            show,
            nullptr,
            script,
            [&](const QJsonObject &e) {
                QString what = e.value(QStringLiteral("event")).toString();
                // Only slide lines carry a number: a slide event with index 2 at 1250 becomes
                // "1250 slide 2", while a pause at 1000 stays "1000 pause".
                if (what == u"slide")
                    what += u' ' + QString::number(e.value(QStringLiteral("index")).toInt());
                seen << QString::number(e.value(QStringLiteral("t")).toInteger()) + u' ' + what;
            },
            24LL * 3600 * 1000,
            attached,
            options);
        return seen;
    }

    // A step with a name and an empty action; besides keys, the name can be a click or a pause
    // screen button, such as LeftClick or Resume.
    static Step key(std::int64_t at, const char *name)
    {
        return {at, QString::fromLatin1(name), {}};
    }
    // The counterpart of key: an empty name and an action that gets the running form, for what no
    // name covers or for looking at the form in mid-show.
    static Step act(std::int64_t at, std::function<void(TSlidePrepForm &)> action)
    {
        return {at, QString(), std::move(action)};
    }
};

} // namespace

// One slide that waits for Enter is also the last one, so going forward or back leaves nothing to
// show. When the script has run out and the show still waits, the run reports waiting and then
// closes at the same time, which is why the Space and Numpad1 cases end without another step.
TEST_F(NavigationTest, OnTheLastSlideOfAShowThatDoesNotRepeatEveryKeyEndsTheShow)
{
    addSlide(sdEnterPressed, 0);
    const struct
    {
        const char *key;
        QStringList after; // what follows the first slide
    } cases[] = {
        {"Enter", {QStringLiteral("1000 close")}},
        {"Right", {QStringLiteral("1000 close")}},
        {"Left", {QStringLiteral("1000 close")}},
        {"Backspace", {QStringLiteral("1000 close")}},
        {"Escape", {QStringLiteral("1000 close")}},
        {"F1", {QStringLiteral("1000 close")}},
        {"LeftClick", {QStringLiteral("1000 close")}},
        // A pause request shows the pause screen first; the viewer then has to leave it.
        {"Space",
         {QStringLiteral("1000 pause"),
          QStringLiteral("1000 waiting"),
          QStringLiteral("1000 close")}},
        // The keep-awake key is ignored: the show still waits.
        {"Numpad1", {QStringLiteral("1000 waiting"), QStringLiteral("1000 close")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        // The part before the key is the same in each case, so the table lists only what comes
        // after it.
        QStringList expected {QStringLiteral("250 slide 0")};
        expected += c.after;
        EXPECT_EQ(play({key(1000, c.key)}), expected);
    }
}

TEST_F(NavigationTest, EscapeCutsARunningTransitionShortAndCloses)
{
    addSlide(sdEnterPressed, 0);
    // The slide line is written when the change is over, not when it begins: slide 1 starts at
    // 1000 but would be reported at 4000 if nothing cut the blend. The frames around the key fall
    // at 1992 and 2008 (1000 + 63 * 16), so both lines carry 2008.
    addSlide(sdTimeElapsed, 5000, 0, 3000); // a 3-second blend
    // The abort is asked before each frame: frames run on a 16 ms grid from 1000, so the key of
    // 2000 is seen at 2008, two seconds before the blend would have ended.
    EXPECT_EQ(play({key(1000, "Enter"), key(2000, "Escape")}),
              (QStringList {QStringLiteral("250 slide 0"),
                            QStringLiteral("2008 slide 1"),
                            QStringLiteral("2008 close")}));
}

TEST_F(NavigationTest, ACloseRequestCutsARunningTransitionShort)
{
    // A 100-second blend from 1000; a close request (a stop signal's, the window manager's) at
    // 2000 ends it at its next frame, 2008, and the show closes.
    addSlide(sdEnterPressed, 0);
    // Left alone, this blend would run until 101000, so a slide line at 2008 can only come from
    // the close request.
    addSlide(sdTimeElapsed, 5000, 0, 100000);
    EXPECT_EQ(play({key(1000, "Enter"), act(2000, [](TSlidePrepForm &f) { f.close(); })}),
              (QStringList {QStringLiteral("250 slide 0"),
                            QStringLiteral("2008 slide 1"),
                            QStringLiteral("2008 close")}));
}

// Three runs over one show, each asking for the pause with a different key: Space, P and Pause.
// They cover the ways out of the pause screen: Resume, Resume after an Escape, and Abort.
TEST_F(NavigationTest, ThePauseScreen)
{
    // Slide 0 would run until 10250, later than the last step of each run, so no slide ends by its
    // own time here.
    for (int i = 0; i < 3; ++i)
        addSlide(sdTimeElapsed, 10000);
    auto resume = [](TSlidePrepForm &f) { f.btnResumeClick(); };
    // Resume goes on with the next slide.
    EXPECT_EQ(play({key(1000, "Space"), act(3000, resume), key(3500, "Escape")}),
              (QStringList {QStringLiteral("250 slide 0"),
                            QStringLiteral("1000 pause"),
                            QStringLiteral("3000 resume"),
                            QStringLiteral("3000 slide 1"),
                            QStringLiteral("3500 close")}));
    // Escape during the pause screen shows the pause again; Resume then closes the window.
    EXPECT_EQ(play({key(1000, "P"), key(2000, "Escape"), act(3000, resume)}),
              (QStringList {QStringLiteral("250 slide 0"),
                            QStringLiteral("1000 pause"),
                            QStringLiteral("2000 pause"),
                            QStringLiteral("3000 resume"),
                            QStringLiteral("3000 close")}));
    // Abort ends the show.
    EXPECT_EQ(play({key(1000, "Pause"), act(2000, [](TSlidePrepForm &f) { f.btnAbortClick(); })}),
              (QStringList {QStringLiteral("250 slide 0"),
                            QStringLiteral("1000 pause"),
                            QStringLiteral("2000 close")}));
}

// The clip lasts 2 seconds from 250, so at 1000 it is still playing and at 1500 it could not have
// reached its end by itself. The look at 1500 falls between the pause and the Resume of 3000,
// which shows that the player is closed when the pause begins and not when the show goes on.
TEST_F(NavigationTest, SpaceDuringAVideoClosesItAndPauses)
{
    QTemporaryDir media;
    const QString video = media.filePath(QStringLiteral("clip.avi"));
    ASSERT_TRUE(TestSupport::writeTestVideo(video, 2, QSize(64, 48), 10));
    addSlide(sdTimeElapsed, 5000).FileName = video;
    addSlide(sdTimeElapsed, 1000);
    TSlidePrepForm *form = nullptr;
    bool videoClosed = false;
    const QStringList seen = play({key(1000, "Space"),
                                   act(1500,
                                       [&](TSlidePrepForm &f) {
                                           videoClosed
                                               = f.Animate1->mode() == TMediaPlayer::mpNotReady;
                                       }),
                                   act(3000, [](TSlidePrepForm &f) { f.btnResumeClick(); })},
                                  [&](TSlidePrepForm *f) { form = f; });
    EXPECT_TRUE(videoClosed);
    EXPECT_EQ(seen,
              (QStringList {QStringLiteral("250 slide 0"),
                            QStringLiteral("1000 pause"),
                            QStringLiteral("3000 resume"),
                            QStringLiteral("3000 slide 1"),
                            QStringLiteral("4000 close")}));
}

TEST_F(NavigationTest, GoToSlidePreselectsTheNextSlide)
{
    for (int i = 0; i < 10; ++i)
        addSlide(sdTimeElapsed, 10000);
    // Cancel also leaves the current slide at once: it goes to slide 4, the one that was
    // preselected, just as if that had been confirmed.
    const struct
    {
        int choice; // -1: Cancel
        QString next;
    } cases[] = {{7, QStringLiteral("1000 slide 7")}, {-1, QStringLiteral("1000 slide 4")}};
    for (const auto &c : cases) {
        // Starts at a value the dialog is not given, so the check for 4 fails if the dialog is not
        // called.
        int preselected = -1;
        const auto attach = [&](TSlidePrepForm *f) {
            // Stands in for the real dialog, which would wait for a user. The second argument
            // works both ways: it arrives holding the preselected slide and takes the choice back,
            // and the result tells OK from Cancel. The lambda holds references to c and
            // preselected, which live until the run is over.
            f->GoToSlideDialog = [&](const TSlideShow &, int &selected) {
                preselected = selected;
                if (c.choice < 0)
                    return false;
                selected = c.choice;
                return true;
            };
        };
        // On slide 4 (index 3), at 1000 ms into the show's time line.
        show.Slide(0)->Additional_Time = 100;
        // With three slides of 100 the starts fall at 250, 350, 450 and 550, so slide 3 is on
        // screen when the menu step runs at 1000.
        show.Slide(1)->Additional_Time = 100;
        show.Slide(2)->Additional_Time = 100;
        const QStringList seen
            = play({act(1000, [](TSlidePrepForm &f) { f.GoToSlide1Click(); }), key(1500, "Escape")},
                   attach);
        EXPECT_EQ(preselected, 4);
        // Stops here if the run was too short, since at() must not be asked for an index past the
        // end; entries 0 to 3 are the slides up to index 3 and entry 4 is what the dialog led to.
        ASSERT_GE(seen.size(), 5);
        EXPECT_EQ(seen.at(3), QStringLiteral("550 slide 3"));
        EXPECT_EQ(seen.at(4), c.next);
    }
}

TEST_F(NavigationTest, ClosingGoToSlideOnTheLastSlideOfAShowThatDoesNotRepeatEndsIt)
{
    // On the last slide the slide that would come next is past the end: whatever the dialog
    // gives, the show ends as the last slide's end does.
    addSlide(sdTimeElapsed, 100);
    // This slide would last until 10350, so the close at 1000 comes from the dialog and not from
    // the slide's own end. Even OK with slide 0 chosen does not go back to it.
    addSlide(sdTimeElapsed, 10000);
    const struct
    {
        const char *name;
        bool ok;
        int choice; // -1: nothing chosen (the dialog keeps what it was given)
    } cases[]
        = {{"OK with a slide", true, 0}, {"OK with nothing", true, -1}, {"Cancel", false, -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto attach = [&](TSlidePrepForm *f) {
            f->GoToSlideDialog = [&](const TSlideShow &, int &selected) {
                // With -1 the argument keeps the value it came with, so OK with nothing differs
                // from Cancel only in the result.
                if (c.choice >= 0)
                    selected = c.choice;
                return c.ok;
            };
        };
        EXPECT_EQ(play({act(1000, [](TSlidePrepForm &f) { f.GoToSlide1Click(); })}, attach),
                  (QStringList {QStringLiteral("250 slide 0"),
                                QStringLiteral("350 slide 1"),
                                QStringLiteral("1000 close")}));
    }
}

// Without the click slide 0 would end at 10250. Closing the menu at 1500 does not set its time
// going again; the Enter of 30000 moves on, and slide 1 then runs its full 10000 until 40000.
TEST_F(NavigationTest, ARightClickStopsTheSlidesTimeUntilAKey)
{
    addSlide(sdTimeElapsed, 10000);
    addSlide(sdTimeElapsed, 10000);
    const QStringList seen = play({key(1000, "RightClick"),
                                   act(1500, [](TSlidePrepForm &f) { f.PopupMenu1->close(); }),
                                   key(30000, "Enter")});
    EXPECT_EQ(seen,
              (QStringList {QStringLiteral("250 slide 0"),
                            QStringLiteral("30000 slide 1"),
                            QStringLiteral("40000 close")}));
}

TEST_F(NavigationTest, TheMenuKeyAndShiftF10OpenTheMenuAsARightClickDoes)
{
    addSlide(sdTimeElapsed, 10000);
    addSlide(sdTimeElapsed, 10000);
    const QStringList menuOpened {QStringLiteral("250 slide 0"),
                                  QStringLiteral("30000 slide 1"),
                                  QStringLiteral("40000 close")};
    // F1 is the counter-example: it advances nothing and opens nothing, so slide 0 runs out by its
    // own time.
    const struct
    {
        const char *key;
        bool opens;
    } cases[] = {{"RightClick", true}, {"Menu", true}, {"Shift+F10", true}, {"F1", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        bool shown = false;
        const QStringList seen = play({key(1000, c.key),
                                       act(1500,
                                           [&shown](TSlidePrepForm &f) {
                                               // Visibility has to be read before the menu is
                                               // closed, or it would be false in each case.
                                               shown = f.PopupMenu1->isVisible();
                                               f.PopupMenu1->close();
                                           }),
                                       key(30000, "Enter")});
        EXPECT_EQ(shown, c.opens);
        // The menu stops the slide's time until a key; without it the slide ends at 10250.
        if (c.opens)
            EXPECT_EQ(seen, menuOpened);
        else
            EXPECT_EQ(seen.value(1), QStringLiteral("10250 slide 1"));
    }
}

// At 1000 the refused Enter leaves slide 0 in place, and Space is only remembered: no pause line
// appears yet. The Enter of 2000 ends the slide, and the remembered pause comes up then instead of
// slide 1.
TEST_F(NavigationTest, KeysWhileExtractingAreRefusedExceptAStop)
{
    addSlide(sdEnterPressed, 0);
    addSlide(sdEnterPressed, 0);
    const QStringList seen = play({act(1000,
                                       [](TSlidePrepForm &f) {
                                           f.Extracting = true;
                                           int enter = TSlidePrepForm::VK_RETURN;
                                           f.FormKeyDown(enter, Qt::NoModifier);
                                           int space = TSlidePrepForm::VK_SPACE;
                                           f.FormKeyDown(space, Qt::NoModifier); // marks the pause
                                           // Has to be cleared before the step of 2000, or that
                                           // Enter would be refused as well.
                                           f.Extracting = false;
                                       }),
                                   key(2000, "Enter"),
                                   act(3000, [](TSlidePrepForm &f) {
                                       // Set before the Resume, which would otherwise go on with
                                       // slide 1; with it the show closes right after the resume
                                       // line.
                                       f.StopPending = true;
                                       f.btnResumeClick();
                                   })});
    EXPECT_EQ(seen,
              (QStringList {QStringLiteral("250 slide 0"),
                            QStringLiteral("2000 pause"),
                            QStringLiteral("3000 resume"),
                            QStringLiteral("3000 close")}));
}

// The options start the show at index 2 and switch repeating off, which overrides the show's own
// LoopShow: slides 2 and 3 take 1000 each and the run closes at 2250 instead of going round.
TEST_F(NavigationTest, TheSimulationStartsWhereTheCommandLineSays)
{
    show.LoopShow = true;
    for (int i = 0; i < 4; ++i)
        addSlide(sdTimeElapsed, 1000);
    EXPECT_EQ(play({}, {}, {2, true, false}),
              (QStringList {QStringLiteral("250 slide 2"),
                            QStringLiteral("1250 slide 3"),
                            QStringLiteral("2250 close")}));
}

TEST_F(NavigationTest, ScriptedClicksTakeThePathOfRealOnes)
{
    // Slide 1 comes with a 3-second blend from 1000 to 4000; its time is 5000 from 1000.
    addSlide(sdEnterPressed, 0);
    addSlide(sdTimeElapsed, 5000, 0, 3000);
    addSlide(sdTimeElapsed, 5000);
    addSlide(sdTimeElapsed, 1000);
    // The Enter of 1000 opens each script, so these two lines come first in each case. A click at
    // 2000 falls inside the blend and does not shorten it: slide 1 is still reported at 4000.
    const QStringList head {QStringLiteral("250 slide 0"), QStringLiteral("4000 slide 1")};
    const struct
    {
        const char *name;
        QList<Step> script;
        QStringList after;
    } cases[] = {
        // Held during the transition, handled after it: slide 1 ends as its change ends, and
        // slide 2 keeps its whole time.
        {"left click in a transition",
         {key(1000, "Enter"), key(2000, "LeftClick")},
         {QStringLiteral("4000 slide 2"),
          QStringLiteral("9000 slide 3"),
          QStringLiteral("10000 close")}},
        // The menu stops the slide's time once the transition is over.
        {"right click in a transition",
         {key(1000, "Enter"),
          key(2000, "RightClick"),
          act(5000, [](TSlidePrepForm &f) { f.PopupMenu1->close(); }),
          key(20000, "Enter")},
         {QStringLiteral("20000 slide 2"),
          QStringLiteral("25000 slide 3"),
          QStringLiteral("26000 close")}},
        // The pause screen's buttons; hidden, a click there is a click on the slide.
        {"resume",
         {key(1000, "Enter"), key(4500, "Space"), key(5000, "Resume")},
         {QStringLiteral("4500 pause"),
          QStringLiteral("5000 resume"),
          QStringLiteral("5000 slide 2"),
          QStringLiteral("10000 slide 3"),
          QStringLiteral("11000 close")}},
        {"abort",
         {key(1000, "Enter"), key(4500, "Space"), key(5000, "Abort")},
         {QStringLiteral("4500 pause"), QStringLiteral("5000 close")}},
        {"resume with no pause screen",
         {key(1000, "Enter"), key(4500, "Resume")},
         {QStringLiteral("4500 slide 2"),
          QStringLiteral("9500 slide 3"),
          QStringLiteral("10500 close")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(play(c.script), head + c.after);
    }
}

// Qt sends the second press of a double click as MouseButtonDblClick and not as another
// MouseButtonPress, so a handler that knew only the latter would advance one slide instead of two.
// The slides wait for Enter, so no time running out can add a change.
TEST_F(NavigationTest, EveryPressOfADoubleClickAdvancesASlide)
{
    for (int i = 0; i < 3; ++i)
        addSlide(sdEnterPressed, 0);
    // What Qt delivers for a double click: press, release, double-click, release.
    const auto doubleClick = [](TSlidePrepForm &f) {
        const QPointF at(10, 10);
        const QPointF global(f.SlideCanvas->mapToGlobal(QPoint(10, 10)));
        for (const auto type : {QEvent::MouseButtonPress,
                                QEvent::MouseButtonRelease,
                                QEvent::MouseButtonDblClick,
                                QEvent::MouseButtonRelease}) {
            // Qt's buttons argument is the state after the event: a release of the left button no
            // longer counts it as held.
            const Qt::MouseButtons held
                = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
            // Posted events go through the event queue as real input does. The queue takes
            // ownership and deletes them, so they must be created with new.
            QCoreApplication::postEvent(
                f.SlideCanvas,
                new QMouseEvent(type, at, at, global, Qt::LeftButton, held, Qt::NoModifier));
        }
    };
    EXPECT_EQ(play({act(1000, doubleClick), key(2000, "Escape")}),
              (QStringList {QStringLiteral("250 slide 0"),
                            QStringLiteral("1000 slide 1"),
                            QStringLiteral("1000 slide 2"),
                            QStringLiteral("2000 close")}));
}

// The show asks for a hidden pointer, but in a window it stays visible. The resize and the
// measurement are two separate steps, so the window can correct its width in between.
TEST_F(NavigationTest, AWindowedShowKeepsThePointerAndTheScreensAspectRatio)
{
    show.ShowMouseCursor = false;
    addSlide(sdEnterPressed, 0);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Starts as the very shape the test rules out, so the check fails if the first step does not
    // run.
    Qt::CursorShape pointer = Qt::BlankCursor;
    QSize size;
    int clientHeight = 0;
    play({act(1000,
              [&](TSlidePrepForm &f) {
                  pointer = f.SlideCanvas->cursor().shape();
                  f.resize(100, 300); // height leads
              }),
          act(2000,
              [&](TSlidePrepForm &f) {
                  size = f.frameGeometry().size();
                  clientHeight = f.height();
              }),
          key(3000, "Escape")},
         {},
         {0, false, true});
    EXPECT_NE(pointer, Qt::BlankCursor);
    // The outer window, frame included, has the screen's shape.
    EXPECT_EQ(clientHeight, 300);
    // Multiplying before dividing keeps the integer result close: an outer height of 300 on a 1920
    // x 1080 screen gives 300 * 1920 / 1080 = 533, while dividing first would give 300.
    EXPECT_EQ(size.width(), size.height() * screen.width() / screen.height());
}
