// Whole shows played on the manual clock with the test audio device, offscreen.

#include "AddSlide.h"
#include "archive/ZipMaster.h"
#include "player/ShowWindow.h"
#include "player/Simulation.h"
#include "sound/Sound.h"

#include "tests/TestSupport.h"

#include <QApplication>
#include <QImage>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace {

// One reported event, shortened for comparisons: "t event detail".
struct Event
{
    std::int64_t t;
    QString what;
};

QString describe(const QJsonObject &e)
{
    const QString kind = e.value(QStringLiteral("event")).toString();
    if (kind == u"slide")
        return QStringLiteral("slide %1").arg(e.value(QStringLiteral("index")).toInt());
    if (kind == u"sound-start")
        return QStringLiteral("start %1 @%2 v%3")
            .arg(e.value(QStringLiteral("channel")).toString())
            .arg(e.value(QStringLiteral("position")).toInt())
            .arg(e.value(QStringLiteral("volume")).toInt());
    if (kind == u"sound-end")
        return QStringLiteral("end %1").arg(e.value(QStringLiteral("channel")).toString());
    if (kind == u"message")
        return QStringLiteral("message %1").arg(e.value(QStringLiteral("text")).toString());
    return kind;
}

struct PlaybackTest : ::testing::Test
{
    QTemporaryDir media;
    TSlideShow show;

    PlaybackTest()
    {
        show.DesignWidth = 800;
        show.DesignHeight = 800;
    }

    TSlide &addSlide(TSlideDurationType duration,
                     std::int32_t time,
                     std::uint8_t transition = DefaultTransitionNumber,
                     std::int32_t ms = 3000)
    {
        return ::addSlide(show, duration, time, transition, ms);
    }

    // A sine tone of 'seconds' made with sox.
    QString tone(const QString &name, int seconds)
    {
        const QString path = media.filePath(name);
        if (!QFile::exists(path)) {
            EXPECT_EQ(TestSupport::run(QStringLiteral("sox"),
                                       {QStringLiteral("-n"),
                                        QStringLiteral("-r"),
                                        QStringLiteral("44100"),
                                        path,
                                        QStringLiteral("synth"),
                                        QString::number(seconds),
                                        QStringLiteral("sine"),
                                        QStringLiteral("440")}),
                      0);
        }
        return path;
    }

    std::vector<Event> play(const QString &script = QString(),
                            std::int64_t limit = 24LL * 3600 * 1000)
    {
        std::vector<Event> events;
        Simulation::run(
            show,
            nullptr,
            Simulation::parseScript(script),
            [&](const QJsonObject &e) {
                events.push_back({e.value(QStringLiteral("t")).toInteger(), describe(e)});
            },
            limit);
        return events;
    }

    // Empties the show for the next case of a table.
    void clearSlides()
    {
        for (const TSlideList::Entry &entry : *show.Slides)
            delete entry.Slide;
        show.Slides->Clear();
    }

    // A two-second MJPEG clip made with ffmpeg.
    QString clip(const QString &name)
    {
        const QString video = media.filePath(name);
        EXPECT_EQ(TestSupport::run(QStringLiteral("ffmpeg"),
                                   {QStringLiteral("-v"),
                                    QStringLiteral("error"),
                                    QStringLiteral("-f"),
                                    QStringLiteral("lavfi"),
                                    QStringLiteral("-i"),
                                    QStringLiteral("testsrc=duration=2:size=64x48:rate=10"),
                                    QStringLiteral("-c:v"),
                                    QStringLiteral("mjpeg"),
                                    video}),
                  0);
        return video;
    }

    static std::string text(const std::vector<Event> &events)
    {
        std::string out;
        for (const Event &e : events)
            out += std::to_string(e.t) + " " + e.what.toStdString() + "\n";
        return out;
    }
};

// The first slide change comes after the start's 250 ms wait.
constexpr std::int64_t First = 250;

} // namespace

TEST_F(PlaybackTest, SlidesFollowTheirTimeRules)
{
    addSlide(sdTimeElapsed, 5000, 0, 3000); // a 3-second blend: 2 s remain after it
    addSlide(sdTimeElapsed, 90000); // 60000 + 30000
    addSlide(sdForeSoundEnded, 7000); // no sound: the next slide follows at once
    addSlide(sdForeSoundSync, 4000); // no channel: 1500 ms
    addSlide(sdTimeElapsed, 1000);
    const auto events = play();
    const std::vector<std::pair<std::int64_t, QString>> expected = {
        {First + 3000, QStringLiteral("slide 0")},
        {First + 5000, QStringLiteral("slide 1")},
        {First + 95000, QStringLiteral("slide 2")},
        {First + 95001, QStringLiteral("slide 3")},
        {First + 96501, QStringLiteral("slide 4")},
        {First + 97501, QStringLiteral("close")},
    };
    ASSERT_EQ(events.size(), expected.size()) << text(events);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(events[i].what, expected[i].second) << text(events);
        EXPECT_EQ(events[i].t, expected[i].first) << text(events);
    }
}

TEST_F(PlaybackTest, SchedulesAndLooping)
{
    addSlide(sdTimeElapsed, 1000);
    addSlide(sdTimeElapsed, 1000).Schedule.DayMask = 0; // never active
    addSlide(sdTimeElapsed, 1000).Schedule.DayMask = 0;
    {
        const auto events = play();
        ASSERT_EQ(events.size(), 2u) << text(events);
        EXPECT_EQ(events[0].what, QStringLiteral("slide 0"));
        EXPECT_EQ(events[1].what, QStringLiteral("close"));
        EXPECT_EQ(events[1].t, First + 1000);
    }
    // Looping: the first slide comes back after the last, even when its schedule is inactive.
    show.LoopShow = true;
    show.Slide(0)->Schedule.DayMask = 0;
    const auto events = play(QStringLiteral("3600 Escape"));
    ASSERT_GE(events.size(), 4u) << text(events);
    EXPECT_EQ(events[0].what, QStringLiteral("slide 0"));
    EXPECT_EQ(events[1].what, QStringLiteral("slide 0"));
    EXPECT_EQ(events[1].t, First + 1000);
    EXPECT_EQ(events[2].what, QStringLiteral("slide 0"));
    EXPECT_EQ(events.back().what, QStringLiteral("close"));
}

TEST_F(PlaybackTest, KeysEndSlidesAndTheStopClosesTheWindow)
{
    for (int i = 0; i < 5; ++i)
        addSlide(sdEnterPressed, 0);
    // Two quick Enters advance two slides; Left goes back; the last slide ends the show.
    const auto events = play(QStringLiteral("1000 Enter\n1000 Enter\n2000 Left\n3000 Numpad1\n"
                                            "4000 Right\n5000 Right\n6000 Right\n"));
    const QStringList order = [&] {
        QStringList l;
        for (const Event &e : events)
            l << QStringLiteral("%1 %2").arg(e.t).arg(e.what);
        return l;
    }();
    EXPECT_EQ(order,
              (QStringList {QStringLiteral("250 slide 0"),
                            QStringLiteral("1000 slide 1"),
                            QStringLiteral("1000 slide 2"),
                            QStringLiteral("2000 slide 1"),
                            QStringLiteral("4000 slide 2"),
                            QStringLiteral("5000 slide 3"),
                            QStringLiteral("6000 slide 4"),
                            QStringLiteral("6000 waiting"),
                            QStringLiteral("6000 close")}))
        << text(events);
}

TEST_F(PlaybackTest, ACloseRequestDuringASlideStopsTheShow)
{
    addSlide(sdTimeElapsed, 10000);
    addSlide(sdTimeElapsed, 10000);
    std::vector<QString> seen;
    Simulation::run(show, nullptr, {}, [&](const QJsonObject &e) {
        seen.push_back(describe(e));
        if (seen.back() == u"slide 0")
            QMetaObject::invokeMethod(
                qApp,
                [] {
                    for (QWidget *w : QApplication::topLevelWidgets())
                        if (auto *f = qobject_cast<TSlidePrepForm *>(w))
                            f->close();
                },
                Qt::QueuedConnection);
    });
    EXPECT_EQ(seen, (std::vector<QString> {QStringLiteral("slide 0"), QStringLiteral("close")}));
    EXPECT_EQ(ForeChannel, nullptr);
    EXPECT_EQ(BackChannel, nullptr);
}

TEST_F(PlaybackTest, SoundsStartContinueAndEndTheirSlides)
{
    const QString fourSeconds = tone(QStringLiteral("four.wav"), 4);
    const QString long30 = tone(QStringLiteral("long.wav"), 30);
    TSlide &a = addSlide(sdForeSoundEnded, 500);
    a.ForeSound.Play_Sound = true;
    a.ForeSound.FileName = fourSeconds;
    a.ForeSound.Loop = true; // never loops: the slide waits for its end
    a.BackSound.Play_Sound = true;
    a.BackSound.FileName = long30;
    a.BackSound.Volume = 200;
    TSlide &b = addSlide(sdBackSoundSync, 20000); // the back sound is at 4500 here
    (void)b;
    addSlide(sdTimeElapsed, 1000);
    const auto events = play();
    const std::vector<std::pair<std::int64_t, QString>> expected = {
        {First, QStringLiteral("slide 0")},
        {First, QStringLiteral("start fore @0 v255")},
        {First, QStringLiteral("start back @0 v200")},
        {First + 4000, QStringLiteral("end fore")},
        {First + 4500, QStringLiteral("slide 1")},
        {First + 20000, QStringLiteral("slide 2")},
        {First + 21000, QStringLiteral("close")},
    };
    ASSERT_EQ(events.size(), expected.size()) << text(events);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(events[i].what, expected[i].second) << text(events);
        EXPECT_NEAR(double(events[i].t), double(expected[i].first), 25.0) << text(events);
    }
}

TEST_F(PlaybackTest, GoingBackRestartsTheChannelsWhereThePlayedShowWouldHaveThem)
{
    // Slide 2 starts a 60-second background sound; slides 2, 3 and 4 last 10 s each with 1-second
    // transitions: at the start of slide 5 the sound is at -1000 + 3 x 10000.
    const QString minute = tone(QStringLiteral("minute.wav"), 60);
    addSlide(sdTimeElapsed, 10000);
    TSlide &two = addSlide(sdTimeElapsed, 10000, 0, 1000);
    two.BackSound.Play_Sound = true;
    two.BackSound.FileName = minute;
    addSlide(sdTimeElapsed, 10000, 0, 1000);
    addSlide(sdTimeElapsed, 10000, 0, 1000);
    addSlide(sdEnterPressed, 0);
    // Backspace on the first slide goes to the last one, also in a show that does not repeat.
    const auto events = play(QStringLiteral("300 Backspace\n9000 Escape"));
    const std::string all = text(events);
    ASSERT_GE(events.size(), 3u) << all;
    EXPECT_EQ(events[1].what, QStringLiteral("start back @29000 v255")) << all;
    EXPECT_EQ(events[2].what, QStringLiteral("slide 4")) << all;
    EXPECT_EQ(events[2].t, 300) << all;
}

TEST_F(PlaybackTest, AShowStartedPartWayHasItsChannelsWhereTheWholeShowWouldHaveThem)
{
    // Started at its last slide, the show works out from the slides before it where each
    // channel's sound would be, under every duration rule, and at which volume.
    const QString twenty = tone(QStringLiteral("twenty.wav"), 20);
    const QString minute = tone(QStringLiteral("minute.wav"), 60);
    constexpr std::int32_t NoTransition = -1;
    struct Before
    {
        TSlideDurationType duration;
        std::int32_t time;
        std::int32_t transitionMs; // of transition 0, or NoTransition
        const QString *fore; // the sound the slide starts on the channel, if any
        const QString *back;
        std::uint16_t volume = 255; // of both channels
    };
    const struct
    {
        const char *name;
        std::vector<Before> slides;
        const char *expected; // the channels' starts
    } cases[] = {
        {"time elapsed, after a transition",
         {{sdTimeElapsed, 5000, NoTransition, &twenty, nullptr},
          {sdTimeElapsed, 3000, 1000, nullptr, &minute}},
         "start fore @8000 v255\nstart back @2000 v255\n"},
        {"fore sound ended",
         {{sdForeSoundEnded, 2000, NoTransition, &twenty, &minute}},
         "start back @22000 v255\n"},
        {"back sound ended",
         {{sdBackSoundEnded, 2000, NoTransition, &minute, &twenty}},
         "start fore @22000 v255\n"},
        {"fore sync",
         {{sdTimeElapsed, 3000, NoTransition, &twenty, nullptr},
          {sdForeSoundSync, 7000, NoTransition, nullptr, &minute}},
         "start fore @7000 v255\nstart back @4000 v255\n"},
        {"fore sync already passed",
         {{sdTimeElapsed, 9000, NoTransition, &twenty, nullptr},
          {sdForeSoundSync, 7000, NoTransition, nullptr, &minute}},
         "start fore @9000 v255\nstart back @0 v255\n"},
        {"back sync",
         {{sdTimeElapsed, 3000, NoTransition, nullptr, &twenty},
          {sdBackSoundSync, 7000, NoTransition, &minute, nullptr}},
         "start fore @4000 v255\nstart back @7000 v255\n"},
        {"waiting for the viewer",
         {{sdEnterPressed, 0, NoTransition, &twenty, &minute}},
         "start fore @5000 v255\nstart back @5000 v255\n"},
        {"a sound that ended before",
         {{sdTimeElapsed, 30000, NoTransition, &twenty, &minute}},
         "start back @30000 v255\n"},
        {"still in its slide's transition", {{sdTimeElapsed, 1000, 3000, &twenty, nullptr}}, ""},
        {"a later sound replaces an earlier one",
         {{sdTimeElapsed, 4000, NoTransition, &minute, nullptr},
          {sdTimeElapsed, 1000, NoTransition, &twenty, nullptr}},
         "start fore @1000 v255\n"},
        {"the volume of the last slide",
         {{sdTimeElapsed, 1000, NoTransition, &minute, nullptr},
          {sdTimeElapsed, 1000, NoTransition, nullptr, nullptr, 100}},
         "start fore @2000 v100\n"},
        {"silenced",
         {{sdTimeElapsed, 1000, NoTransition, &minute, &minute},
          {sdTimeElapsed, 1000, NoTransition, nullptr, nullptr, 0}},
         ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        clearSlides();
        for (const Before &b : c.slides) {
            TSlide &slide = b.transitionMs == NoTransition
                ? addSlide(b.duration, b.time)
                : addSlide(b.duration, b.time, 0, b.transitionMs);
            for (auto [entry, file] :
                 {std::pair {&slide.ForeSound, b.fore}, std::pair {&slide.BackSound, b.back}}) {
                entry->Play_Sound = file != nullptr;
                entry->FileName = file ? *file : QString();
                entry->Volume = b.volume;
            }
        }
        addSlide(sdEnterPressed, 0);
        Simulation::StartOptions options;
        options.start = int(c.slides.size());
        std::string starts;
        Simulation::run(
            show,
            nullptr,
            {},
            [&](const QJsonObject &e) {
                const QString what = describe(e);
                if (what.startsWith(u"start "))
                    starts += what.toStdString() + "\n";
            },
            600000,
            {},
            options);
        EXPECT_EQ(starts, c.expected);
    }
}

TEST_F(PlaybackTest, VideoSlidesEndWithTheirVideo)
{
    const QString video = media.filePath(QStringLiteral("clip.avi"));
    ASSERT_TRUE(TestSupport::writeTestVideo(video, 2, QSize(64, 48), 10));
    // A video waiting for a sound is timed as 3000 ms after its 2-second video.
    TSlide &a = addSlide(sdBackSoundEnded, 1500);
    a.FileName = video;
    // A video with no time after it waits for the viewer.
    TSlide &b = addSlide(sdTimeElapsed, 0);
    b.FileName = video;
    addSlide(sdTimeElapsed, 1000);
    const auto events = play();
    const std::string all = text(events);
    ASSERT_EQ(events.size(), 4u) << all;
    EXPECT_EQ(events[0].what, QStringLiteral("slide 0"));
    EXPECT_EQ(events[1].what, QStringLiteral("slide 1"));
    EXPECT_EQ(events[1].t, First + 5000) << all;
    EXPECT_EQ(events[2].what, QStringLiteral("waiting"));
    EXPECT_EQ(events[2].t, First + 7000) << all;
    EXPECT_EQ(events[3].what, QStringLiteral("close"));
}

TEST_F(PlaybackTest, FilesAreExtractedOnDemandAndPicturesDeletedAfterComposition)
{
    // The show's archive holds a texture and a sound; the work folder starts empty.
    QImage texture(8, 8, QImage::Format_RGB32);
    texture.fill(Qt::darkGreen);
    ASSERT_TRUE(texture.save(media.filePath(QStringLiteral("Tex.bmp"))));
    tone(QStringLiteral("Snd.wav"), 1);
    const QString zip = media.filePath(QStringLiteral("show.zip"));
    ASSERT_EQ(TestSupport::run(QStringLiteral("zip"),
                               {QStringLiteral("-q"),
                                QStringLiteral("-j"),
                                zip,
                                media.filePath(QStringLiteral("Tex.bmp")),
                                media.filePath(QStringLiteral("Snd.wav"))}),
              0);
    QTemporaryDir work;
    TZipMaster archive;
    archive.setZipFileName(zip);
    archive.ExtrBaseDir = work.path();
    QStringList extracted;
    archive.OnProgress = [&](int type, std::int64_t, const QString &name) {
        if (type == 0)
            extracted << name;
    };
    // Names from the show differ in case from the archive's entries: they are found all the same.
    const QString folder = work.path() + u'/';
    for (int i = 0; i < 2; ++i) {
        TSlide &slide = addSlide(sdTimeElapsed, 1000);
        slide.Background.Use_Texture = true;
        slide.Background.Texture = folder + QStringLiteral("tex.BMP");
    }
    show.Slide(0)->ForeSound.Play_Sound = true;
    show.Slide(0)->ForeSound.FileName = folder + QStringLiteral("snd.wav");

    std::vector<Event> events;
    Simulation::run(show, &archive, {}, [&](const QJsonObject &e) {
        events.push_back({e.value(QStringLiteral("t")).toInteger(), describe(e)});
    });
    // The texture was extracted for each slide and deleted after each composition; the sound
    // extracted with the first slide stays for its channel.
    EXPECT_EQ(extracted,
              (QStringList {
                  QStringLiteral("Tex.bmp"), QStringLiteral("Snd.wav"), QStringLiteral("Tex.bmp")}))
        << text(events);
    EXPECT_EQ(TestSupport::filesIn(work.path()), QStringList {QStringLiteral("Snd.wav")});
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[1].what, QStringLiteral("start fore @0 v255")) << text(events);
}

TEST_F(PlaybackTest, AFileThatCannotBeExtractedIsAnErrorWithItsCause)
{
    // The slide's picture does not fit the work folder: the viewer is told why, by the file's
    // name, and the show goes on.
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    ASSERT_TRUE(picture.save(media.filePath(QStringLiteral("Pic.bmp"))));
    const QString zip = media.filePath(QStringLiteral("show.zip"));
    ASSERT_EQ(TestSupport::run(QStringLiteral("zip"),
                               {QStringLiteral("-q"),
                                QStringLiteral("-j"),
                                zip,
                                media.filePath(QStringLiteral("Pic.bmp"))}),
              0);
    QTemporaryDir work;
    TZipMaster archive;
    archive.setZipFileName(zip);
    archive.ExtrBaseDir = work.path();
    const TZipMaster::FreeSpaceProbe saved = TZipMaster::freeSpaceProbe;
    TZipMaster::freeSpaceProbe = [](const QString &) -> std::int64_t { return 100; };
    addSlide(sdTimeElapsed, 1000).FileName = work.path() + QStringLiteral("/Pic.bmp");

    std::vector<Event> events;
    Simulation::run(show, &archive, {}, [&](const QJsonObject &e) {
        events.push_back({e.value(QStringLiteral("t")).toInteger(), describe(e)});
    });
    TZipMaster::freeSpaceProbe = saved;
    const auto message = std::find_if(events.begin(), events.end(), [](const Event &e) {
        return e.what.startsWith(QStringLiteral("message "));
    });
    ASSERT_NE(message, events.end()) << text(events);
    EXPECT_TRUE(message->what.startsWith(
        QStringLiteral("message Cannot extract Pic.bmp from the show: No space left in")))
        << text(events);
    EXPECT_EQ(events.back().what, QStringLiteral("close")) << text(events);
}

TEST_F(PlaybackTest, TheManualClockGivesOneTimelineRunAfterRun)
{
    // A sound's end falls between two timers; a clock that moved past the end watch's pending
    // wake-up reported it at the next timer (3250) in some runs.
    TSlide &a = addSlide(sdTimeElapsed, 3000);
    a.ForeSound.Play_Sound = true;
    a.ForeSound.FileName = tone(QStringLiteral("one.wav"), 1);
    addSlide(sdForeSoundEnded, 500);
    addSlide(sdTimeElapsed, 1000);
    const std::string first = text(play());
    EXPECT_EQ(first,
              "250 slide 0\n250 start fore @0 v255\n1250 end fore\n3250 slide 1\n"
              "3251 slide 2\n4251 close\n");
    for (int run = 1; run < 200; ++run)
        ASSERT_EQ(text(play()), first) << "run " << run;
}

TEST_F(PlaybackTest, TheLastSlideOfAShowThatDoesNotRepeatStaysItsWholeTime)
{
    // Long times are waited for in steps of at most 60 s; only the last step closes.
    for (const std::int32_t time : {500, 60000, 90000, 150000}) {
        SCOPED_TRACE(time);
        clearSlides();
        addSlide(sdTimeElapsed, time);
        EXPECT_EQ(text(play()), "250 slide 0\n" + std::to_string(First + time) + " close\n");
    }
}

TEST_F(PlaybackTest, AShowThatWaitsOnlyForTheViewerEndsWhateverSoundsPlay)
{
    const QString long30 = tone(QStringLiteral("long.wav"), 30);
    const struct
    {
        const char *name;
        TSlideDurationType duration;
        bool loop;
        const char *script;
        std::string expected;
    } cases[] = {
        {"paused while a sound plays",
         sdTimeElapsed,
         false,
         "1000 Space",
         "250 slide 0\n250 start fore @0 v255\n1000 pause\n1000 waiting\n1000 close\n"},
        {"a key awaited while a looping sound plays",
         sdEnterPressed,
         true,
         "",
         "250 slide 0\n250 start fore @0 v255\n250 waiting\n250 close\n"},
        // A sound that ends by itself is still heard out first.
        {"a key awaited while a sound plays out",
         sdEnterPressed,
         false,
         "",
         "250 slide 0\n250 start fore @0 v255\n30250 end fore\n30250 waiting\n30250 close\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        clearSlides();
        TSlide &slide = addSlide(c.duration, 60000);
        slide.ForeSound.Play_Sound = true;
        slide.ForeSound.FileName = long30;
        slide.ForeSound.Loop = c.loop;
        // A bounded show time, so that a wait that never ends shows as a "limit".
        EXPECT_EQ(text(play(QString::fromLatin1(c.script), 600000)), c.expected);
    }
}

TEST_F(PlaybackTest, AVideoThatCannotBeOpenedHasEndedAtOnce)
{
    const QString video = clip(QStringLiteral("clip.avi"));
    TestSupport::writeFile(media.filePath(QStringLiteral("broken.avi")), "not a video at all");
    const struct
    {
        const char *name;
        QString file;
        std::int64_t next; // when the next slide follows
    } cases[] = {
        // Named in other case than on disk: found, played for its 2 s, then 1000 ms.
        {"other case", media.filePath(QStringLiteral("CLIP.AVI")), First + 3000},
        {"missing", media.filePath(QStringLiteral("gone.avi")), First + 1000},
        {"damaged", media.filePath(QStringLiteral("broken.avi")), First + 1000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        clearSlides();
        addSlide(sdTimeElapsed, 1000).FileName = c.file;
        addSlide(sdTimeElapsed, 1000);
        EXPECT_EQ(text(play()),
                  "250 slide 0\n" + std::to_string(c.next) + " slide 1\n"
                      + std::to_string(c.next + 1000) + " close\n");
    }
    (void)video;
}

TEST_F(PlaybackTest, AnUnreadableTextureIsLeftOutOfTheSlide)
{
    // A PNG named .bmp is no texture; the slide still has its colour, picture and caption.
    QImage picture(10, 10, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString pictureFile = media.filePath(QStringLiteral("red.png"));
    ASSERT_TRUE(picture.save(pictureFile));
    const QString texture = media.filePath(QStringLiteral("texture.bmp"));
    ASSERT_TRUE(picture.save(texture, "PNG"));
    TSlide &slide = addSlide(sdTimeElapsed, 1000);
    slide.FileName = pictureFile;
    slide.PictureLeft = 100;
    slide.PictureTop = 100;
    slide.PictureWidth = 100;
    slide.PictureHeight = 100;
    slide.Center = false;
    slide.Background.Color = 0xFF0000; // blue, 0x00BBGGRR
    slide.Background.Use_Texture = true;
    slide.Background.Texture = texture;
    TSlidePrepForm form;
    TSlide effective;
    ApplyStyleSheet(effective, slide, show.StyleSheet, false);
    QImage bitmap;
    form.BuildSlideBitmap(effective, QSize(800, 800), nullptr, bitmap, QSize(800, 800));
    ASSERT_FALSE(bitmap.isNull());
    EXPECT_EQ(bitmap.pixel(10, 10), QColor(Qt::blue).rgb());
    EXPECT_EQ(bitmap.pixel(150, 150), QColor(Qt::red).rgb());
}

TEST_F(PlaybackTest, TwoPassTransitionsTakeTheirMillisecondsWhereverTheShowIs)
{
    // Played through and reached by going back, a two-pass blend without shared time counts
    // once: slide 1 shows 1000 ms into its change, and the sound restarts at -1000 + 10000.
    const QString minute = tone(QStringLiteral("minute.wav"), 60);
    addSlide(sdTimeElapsed, 10000);
    TSlide &one = addSlide(sdTimeElapsed, 10000, 0, 1000);
    one.Transition.PassSetting = teTwoPasses;
    one.Transition.Pass2DistributedTime = false;
    one.BackSound.Play_Sound = true;
    one.BackSound.FileName = minute;
    TSlide &two = addSlide(sdEnterPressed, 0, 0, 1000);
    two.Transition.PassSetting = teTwoPasses;
    two.Transition.Pass2DistributedTime = false;
    const auto events = play(QStringLiteral("300 Backspace\n2000 Escape"));
    ASSERT_GE(events.size(), 3u) << text(events);
    EXPECT_EQ(events[1].what, QStringLiteral("start back @9000 v255")) << text(events);
    EXPECT_EQ(events[2].what, QStringLiteral("slide 2")) << text(events);
    EXPECT_EQ(events[2].t, 1300) << text(events);
}

namespace {

// A slide of a timeline case: its rule and time, its transition and its foreground sound.
struct SlidePlan
{
    TSlideDurationType duration;
    std::int32_t time;
    std::int32_t blendMs = 0; // a blend of that long; 0: the instant default transition
    int foreSeconds = 0; // starts a foreground tone of that many seconds
    std::int32_t fadeMs = -1; // the tone fades down to silence over that long
    bool loop = false; // the tone's entry loops
    bool fromStyleSheet = false; // the rule and time come from the style sheet

    SlidePlan blend(std::int32_t ms) const
    {
        SlidePlan s = *this;
        s.blendMs = ms;
        return s;
    }
    SlidePlan fore(int seconds, std::int32_t fadeDownMs = -1, bool loops = false) const
    {
        SlidePlan s = *this;
        s.foreSeconds = seconds;
        s.fadeMs = fadeDownMs;
        s.loop = loops;
        return s;
    }
    SlidePlan styled() const
    {
        SlidePlan s = *this;
        s.fromStyleSheet = true;
        return s;
    }
};

// Slides, the viewer's input and the timeline the show must give, as the real clock gives it.
struct Timeline
{
    const char *name;
    std::vector<SlidePlan> slides;
    const char *script;
    std::string expected;
    std::int64_t limit = 600000;
    bool loopShow = false;
};

} // namespace

// Plays each case's slides (the style sheet: 'sheet' and 'sheetTime') and compares timelines.
static void playTimelines(PlaybackTest &test,
                          const std::vector<Timeline> &cases,
                          TSlideDurationType sheet = sdTimeElapsed,
                          std::int32_t sheetTime = 0)
{
    for (const Timeline &c : cases) {
        SCOPED_TRACE(c.name);
        test.clearSlides();
        test.show.LoopShow = c.loopShow;
        test.show.StyleSheet.Duration = sheet;
        test.show.StyleSheet.Additional_Time = sheetTime;
        for (const SlidePlan &plan : c.slides) {
            TSlide &slide = plan.blendMs > 0
                ? test.addSlide(plan.duration, plan.time, 0, plan.blendMs)
                : test.addSlide(plan.duration, plan.time);
            if (plan.fromStyleSheet)
                slide.Style_Sheet_Options = ssOption(ssDuration);
            if (plan.foreSeconds > 0) {
                slide.ForeSound.Play_Sound = true;
                slide.ForeSound.FileName = test.tone(
                    QStringLiteral("tone%1.wav").arg(plan.foreSeconds), plan.foreSeconds);
                slide.ForeSound.Loop = plan.loop;
                if (plan.fadeMs >= 0) {
                    slide.ForeSound.FadeOption = foFadeDown;
                    slide.ForeSound.FadeTime = plan.fadeMs;
                    slide.ForeSound.Volume = 0;
                }
            }
        }
        EXPECT_EQ(PlaybackTest::text(test.play(QString::fromLatin1(c.script), c.limit)),
                  c.expected);
    }
}

TEST_F(PlaybackTest, SoundEndsDuringPausesAndKeysLeaveTheNextSlideItsTime)
{
    // A fade from 255 down to 0 over 3000 ms takes 12 steps 272 ms apart: from 250 to 3242. It
    // runs on during a pause, and its end arms the slide's timer there.
    const SlidePlan fading = SlidePlan {sdForeSoundEnded, 2000}.fore(10, 3000);
    playTimelines(
        *this,
        {
            {"a sound that ends during the pause, then the viewer resumes",
             {fading, SlidePlan {sdTimeElapsed, 5000}.blend(3000), {sdTimeElapsed, 1000}},
             "1000 Space\n4000 Resume",
             "250 slide 0\n250 start fore @0 v255\n250 sound-fade\n1000 pause\n3242 end fore\n"
             "4000 resume\n7000 slide 1\n9000 slide 2\n10000 close\n"},
            {"a sound that ends with the key that ends its slide",
             {SlidePlan {sdForeSoundEnded, 2000}.fore(1),
              SlidePlan {sdTimeElapsed, 5000}.blend(3000),
              {sdTimeElapsed, 1000}},
             "1250 Enter",
             "250 slide 0\n250 start fore @0 v255\n1250 end fore\n4250 slide 1\n6250 slide 2\n"
             "7250 close\n"},
            // The pause screen comes back when the slide's time after the sound is up.
            {"a fade that ends during the pause",
             {SlidePlan {sdForeSoundEnded, 500}.fore(10, 3000), {sdTimeElapsed, 1000}},
             "1000 Space\n5000 Resume",
             "250 slide 0\n250 start fore @0 v255\n250 sound-fade\n1000 pause\n3242 end fore\n"
             "3742 pause\n5000 resume\n5000 slide 1\n6000 close\n"},
        });
}

TEST_F(PlaybackTest, ASlideWaitsForItsSoundByTheStyleSheetsRule)
{
    // The style sheet: the foreground sound's end, then 500 ms.
    playTimelines(
        *this,
        {
            {"the sound's end",
             {SlidePlan {sdEnterPressed, 0}.fore(2).styled(), {sdTimeElapsed, 1000}},
             "",
             "250 slide 0\n250 start fore @0 v255\n2250 end fore\n2750 slide 1\n"
             "3750 close\n"},
            {"a looping entry ends all the same",
             {SlidePlan {sdEnterPressed, 0}.fore(2, -1, true).styled(), {sdTimeElapsed, 1000}},
             "",
             "250 slide 0\n250 start fore @0 v255\n2250 end fore\n2750 slide 1\n"
             "3750 close\n"},
        },
        sdForeSoundEnded,
        500);
    // The style sheet's time over the slide's own wait for the sound.
    playTimelines(*this,
                  {
                      {"the style sheet's time",
                       {SlidePlan {sdForeSoundEnded, 500}.fore(1).styled(), {sdTimeElapsed, 1000}},
                       "",
                       "250 slide 0\n250 start fore @0 v255\n1250 end fore\n3250 slide 1\n"
                       "4250 close\n"},
                  },
                  sdTimeElapsed,
                  3000);
}

TEST_F(PlaybackTest, ExtremeTimesAndTheLimitEndTheShowInBoundedTime)
{
    constexpr std::int32_t Min = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t Max = std::numeric_limits<std::int32_t>::max();
    playTimelines(
        *this,
        {
            // Times below any slide's are used up at once.
            {"a slide time of -2^31",
             {{sdTimeElapsed, Min}, {sdTimeElapsed, 1000}},
             "",
             "250 slide 0\n251 slide 1\n1251 close\n"},
            {"a slide time of -2^31 after a transition",
             {SlidePlan {sdTimeElapsed, Min}.blend(3000), {sdTimeElapsed, 1000}},
             "",
             "3250 slide 0\n3251 slide 1\n4251 close\n"},
            {"a sync time of -2^31 with the sound at 1000",
             {SlidePlan {sdTimeElapsed, 1000}.fore(10),
              {sdForeSoundSync, Min},
              {sdTimeElapsed, 1000}},
             "",
             "250 slide 0\n250 start fore @0 v255\n1250 slide 1\n1251 slide 2\n2251 close\n"},
            {"a time of -2^31 after the sound's end",
             {SlidePlan {sdForeSoundEnded, Min}.fore(1), {sdTimeElapsed, 1000}},
             "",
             "250 slide 0\n250 start fore @0 v255\n1250 end fore\n1251 slide 1\n2251 close\n"},
            {"a slide time of 2^31 - 1",
             {{sdTimeElapsed, Max}},
             "",
             "250 slide 0\n600000 limit\n600000 close\n"},
            // The limit is a hard stop: once, and the show closes at the transition's next frame.
            {"the limit inside a transition",
             {SlidePlan {sdTimeElapsed, 1000}.blend(3000),
              SlidePlan {sdTimeElapsed, 1000}.blend(3000)},
             "",
             "3250 slide 0\n5000 limit\n5011 slide 1\n5011 close\n",
             5000,
             true},
            {"a key beyond the limit while paused",
             {{sdTimeElapsed, 10000}},
             "1000 P\n1000000000 P",
             "250 slide 0\n1000 pause\n600000 limit\n600000 close\n"},
            {"a key at the end of time while paused",
             {{sdTimeElapsed, 10000}},
             "1000 P\n9223372036854775807 P",
             "250 slide 0\n1000 pause\n600000 limit\n600000 close\n"},
        });
}
