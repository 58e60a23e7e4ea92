// The export end to end: the program writes a small show to each format, FFmpeg decodes it, and
// the frames and the sound are where the simulation of the same show puts its slides.

#include "document/ImageList.h"
#include "document/ShowWriter.h"
#include "document/SlideShow.h"
#include "export/Exporter.h"
#include "player/Simulation.h"

#include "../launcher/LauncherFixture.h"

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <cmath>
#include <csignal>
#include <numbers>

namespace {

constexpr int Width = 160;
constexpr int Height = 120;
constexpr int Fps = 25; // 40 ms a frame
constexpr int Rate = 48000;
constexpr int BlendMs = 800;
constexpr int SlideMs = 2000;

// The slides: a solid colour each, a blend into it, and a tone of its own from its start.
struct SlidePlan
{
    const char *picture;
    QRgb colour;
    const char *tone;
    int frequency;
};
const SlidePlan slides[] = {
    {"Red.png", qRgb(220, 30, 30), "Low.wav", 500},
    {"Green.png", qRgb(30, 200, 60), "Mid.wav", 1100},
    {"Blue.png", qRgb(40, 50, 210), "High.wav", 2300},
};

struct Result
{
    int code;
    QByteArray out;
    QString err;
};

struct ExportTest : LauncherFixture
{
    QProcessEnvironment environment()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), tmp);
        const QString runtime = root.filePath(QStringLiteral("runtime"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
        return env;
    }

    Result run(const QString &program, const QStringList &args)
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(program, args);
        EXPECT_TRUE(process.waitForStarted(10000));
        EXPECT_TRUE(process.waitForFinished(120000));
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                process.readAllStandardOutput(),
                QString::fromLocal8Bit(process.readAllStandardError())};
    }
    Result lumivue(const QStringList &args) { return run(TestSupport::programPath(), args); }

    // The three-slide show, its pictures and tones in the inputs folder.
    QString writeShow()
    {
        ShowWriter::Show show;
        show.RelocateFiles = true;
        for (const SlidePlan &plan : slides) {
            QImage picture(64, 48, QImage::Format_RGB32);
            picture.fill(plan.colour);
            EXPECT_TRUE(picture.save(input(QLatin1String(plan.picture))));
            EXPECT_EQ(TestSupport::run(QStringLiteral("sox"),
                                       {QStringLiteral("-n"),
                                        QStringLiteral("-r"),
                                        QStringLiteral("48000"),
                                        input(QLatin1String(plan.tone)),
                                        QStringLiteral("synth"),
                                        QStringLiteral("1.5"),
                                        QStringLiteral("sine"),
                                        QString::number(plan.frequency),
                                        QStringLiteral("gain"),
                                        QStringLiteral("-3")}),
                      0);
            ShowWriter::ItemisedSlide slide;
            slide.PictureName = QLatin1String(plan.picture);
            slide.PictureWidth = 1024;
            slide.PictureHeight = 768;
            slide.Transition.TransitionNumber = 0; // blend
            slide.Transition.Milliseconds = BlendMs;
            slide.Additional_Time = SlideMs;
            slide.ForeSound.Play_Sound = true;
            slide.ForeSound.FileName = QStringLiteral("C:\\Show\\") + QLatin1String(plan.tone);
            show.Slides.push_back(slide);
        }
        const QString file = input(QStringLiteral("Colours.sho"));
        EXPECT_TRUE(ShowWriter::writeFile(file, show));
        return file;
    }

    // The simulation's slide start times and its close time.
    std::pair<QList<qint64>, qint64> simulate(const QString &show)
    {
        const Result r = lumivue({QStringLiteral("play"),
                                  show,
                                  QStringLiteral("--simulate"),
                                  QStringLiteral("--size"),
                                  QStringLiteral("%1x%2").arg(Width).arg(Height)});
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        simulation = r.out;
        QList<qint64> starts;
        qint64 close = -1;
        for (const QByteArray &line : r.out.split('\n')) {
            const QJsonObject e = QJsonDocument::fromJson(line).object();
            if (e.value(QStringLiteral("event")).toString() == u"slide")
                starts << e.value(QStringLiteral("t")).toInteger();
            if (e.value(QStringLiteral("event")).toString() == u"close")
                close = e.value(QStringLiteral("t")).toInteger();
        }
        return {starts, close};
    }

    // The decoded stream: frames as RGB, or the sound as 48000 Hz stereo.
    QByteArray decode(const QString &file, bool video)
    {
        QStringList args {
            QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), file};
        if (video)
            args << QStringLiteral("-map") << QStringLiteral("0:v") << QStringLiteral("-fps_mode")
                 << QStringLiteral("passthrough") << QStringLiteral("-f")
                 << QStringLiteral("rawvideo") << QStringLiteral("-pix_fmt")
                 << QStringLiteral("rgb24");
        else
            args << QStringLiteral("-map") << QStringLiteral("0:a") << QStringLiteral("-f")
                 << QStringLiteral("s16le") << QStringLiteral("-ac") << QStringLiteral("2")
                 << QStringLiteral("-ar") << QStringLiteral("48000");
        args << QStringLiteral("-");
        const Result r = run(QStringLiteral("ffmpeg"), args);
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        return r.out;
    }

    QByteArray simulation; // the last simulation's events

    QString probe(const QString &file, const QString &entries)
    {
        const Result r = run(QStringLiteral("ffprobe"),
                             {QStringLiteral("-v"),
                              QStringLiteral("error"),
                              QStringLiteral("-show_entries"),
                              entries,
                              QStringLiteral("-of"),
                              QStringLiteral("csv=p=0"),
                              file});
        return QString::fromLatin1(r.out).simplified();
    }
};

// The mean colour of the middle of frame 'index'.
QRgb frameColour(const QByteArray &frames, int index)
{
    const qsizetype size = qsizetype(Width) * Height * 3;
    if ((index + 1) * size > frames.size())
        return 0;
    const auto *p = reinterpret_cast<const uchar *>(frames.constData()) + index * size;
    long r = 0, g = 0, b = 0, n = 0;
    for (int y = Height / 4; y < Height * 3 / 4; ++y)
        for (int x = Width / 4; x < Width * 3 / 4; ++x, ++n) {
            const uchar *px = p + (y * Width + x) * 3;
            r += px[0];
            g += px[1];
            b += px[2];
        }
    return qRgb(int(r / n), int(g / n), int(b / n));
}

int colourDistance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)),
                     std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b))});
}

QRgb mix(QRgb a, QRgb b)
{
    return qRgb((qRed(a) + qRed(b)) / 2, (qGreen(a) + qGreen(b)) / 2, (qBlue(a) + qBlue(b)) / 2);
}

// The amplitude of 'frequency' in the left channel over [from, from + count) (Goertzel).
double toneLevel(const QByteArray &sound, qint64 from, qint64 count, int frequency)
{
    const auto *s = reinterpret_cast<const qint16 *>(sound.constData());
    const qint64 frames = sound.size() / 4;
    const double w = 2 * std::numbers::pi * frequency / Rate;
    double s1 = 0, s2 = 0;
    qint64 n = 0;
    for (qint64 i = std::max<qint64>(from, 0); i < std::min(from + count, frames); ++i, ++n) {
        const double s0 = s[i * 2] / 32768.0 + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    if (n == 0)
        return 0;
    return std::sqrt(s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2) * 2 / double(n);
}

} // namespace

TEST_F(ExportTest, EachFormatHoldsTheSlidesTheBlendAndTheTonesWhereTheSimulationPutsThem)
{
    const QString show = writeShow();
    const auto [starts, close] = simulate(show);
    ASSERT_EQ(starts.size(), 3);
    ASSERT_GT(close, starts.last());

    struct Case
    {
        const char *name;
        const char *codecs;
    };
    const Case cases[] = {
        {"Colours.mp4", "h264,yuv420p aac"},
        {"Colours.mkv", "h264,yuv420p aac"},
        {"Colours.webm", "vp9,yuv420p opus"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = input(QLatin1String(c.name));
        const Result r = lumivue({QStringLiteral("export"),
                                  show,
                                  QStringLiteral("-o"),
                                  out,
                                  QStringLiteral("--size"),
                                  QStringLiteral("%1x%2").arg(Width).arg(Height),
                                  QStringLiteral("--fps"),
                                  QString::number(Fps)});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        // Not a terminal: one summary line.
        EXPECT_TRUE(r.err.contains(QStringLiteral("lumivue: wrote ") + out)) << r.err.toStdString();
        EXPECT_EQ(probe(out, QStringLiteral("stream=codec_name,pix_fmt")), QLatin1String(c.codecs));
        if (QLatin1String(c.name).endsWith(QLatin1String(".mp4"))) {
            // The index comes first, so the file plays while it downloads.
            const QByteArray bytes = TestSupport::readFile(out);
            EXPECT_LT(bytes.indexOf("moov"), bytes.indexOf("mdat"));
        }

        // As long as the show, within one frame.
        const QByteArray frames = decode(out, true);
        const qsizetype frameBytes = qsizetype(Width) * Height * 3;
        const qint64 count = frames.size() / frameBytes;
        EXPECT_NEAR(double(count) * 1000 / Fps, double(close), 1000.0 / Fps);

        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const int first = int(starts[i] * Fps / 1000);
            // Inside the slide: its colour.
            EXPECT_LE(colourDistance(frameColour(frames, first + 5), slides[i].colour), 6);
            // The first frame of the slide is the end of the blend, the frame before it not yet.
            EXPECT_LE(colourDistance(frameColour(frames, first), slides[i].colour), 6);
            EXPECT_GT(colourDistance(frameColour(frames, first - 1), slides[i].colour), 6);
        }
        // Half-way through the blend from red to green: the mix of both.
        const int half = int((starts[1] - BlendMs / 2) * Fps / 1000);
        EXPECT_LE(
            colourDistance(frameColour(frames, half), mix(slides[0].colour, slides[1].colour)), 8);

        // The sound: as long as the frames, each tone from its slide's first frame on. The
        // containers place the first frame and the first sample by their time stamps (the codecs'
        // priming samples come before the show's start).
        const QStringList streamStarts
            = probe(out, QStringLiteral("stream=start_time")).split(u' ');
        ASSERT_EQ(streamStarts.size(), 2);
        const double offset = streamStarts[0].toDouble() - streamStarts[1].toDouble();
        EXPECT_LT(std::abs(offset), 1024.0 / Rate + 0.001);
        const QByteArray sound = decode(out, false);
        EXPECT_NEAR(double(sound.size() / 4), (double(count) / Fps + offset) * Rate, 2048.0);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const qint64 start = std::llround((double(starts[i]) / 1000 + offset) * Rate);
            const int f = slides[i].frequency;
            // One audio frame (1024 samples) after the slide's first frame the tone is at full
            // level; the frame before the slide starts holds none of it.
            EXPECT_GT(toneLevel(sound, start + 1024, 1920, f), 0.3);
            EXPECT_LT(toneLevel(sound, start - 1024 - 1920, 1920, f), 0.02);
            // It starts within one audio frame of the slide.
            const auto *s = reinterpret_cast<const qint16 *>(sound.constData());
            qint64 onset = start - 4800;
            while (onset < start + 4800 && std::abs(s[onset * 2]) < 4000)
                ++onset;
            EXPECT_NEAR(double(onset), double(start), 1024.0);
        }
    }
    EXPECT_EQ(leftInTmp(), QStringList());
}

TEST_F(ExportTest, AnInterruptedExportLeavesNothingBehind)
{
    // A free-standing show (it has a work folder) whose second slide waits for the viewer for
    // long enough to be interrupted.
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(input(QStringLiteral("Wait.png"))));
    ShowWriter::Show show;
    show.RelocateFiles = true;
    ShowWriter::ItemisedSlide slide;
    slide.PictureName = QStringLiteral("Wait.png");
    slide.Duration = sdEnterPressed;
    show.Slides.push_back(slide);
    ASSERT_TRUE(ShowWriter::writeFile(input(QStringLiteral("Wait.sho")), show));
    const QString packed = input(QStringLiteral("Wait"));
    ASSERT_EQ(lumivue({QStringLiteral("pack"),
                       QStringLiteral("--show"),
                       input(QStringLiteral("Wait.sho")),
                       input(QStringLiteral("Wait.png")),
                       QStringLiteral("-o"),
                       packed})
                  .code,
              0);
    const QStringList inputsBefore = QDir(inputs).entryList(QDir::Files | QDir::Hidden);

    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(TestSupport::programPath(),
                      {QStringLiteral("export"),
                       packed,
                       QStringLiteral("-o"),
                       input(QStringLiteral("Wait.mp4")),
                       QStringLiteral("--size"),
                       QStringLiteral("64x48"),
                       QStringLiteral("--wait"),
                       QStringLiteral("36000000")});
        ASSERT_TRUE(process.waitForStarted(10000));
        // Encoding once the temporary file is there beside the output.
        bool writing = false;
        for (int i = 0; i < 400 && !writing; ++i) {
            process.waitForFinished(25);
            for (const QString &name : QDir(inputs).entryList(QDir::Files | QDir::Hidden))
                writing = writing || name.endsWith(QLatin1String(".part"));
        }
        ASSERT_TRUE(writing) << process.readAllStandardError().toStdString();
        ::kill(pid_t(process.processId()), signal);
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 1);
        EXPECT_TRUE(process.readAllStandardError().contains("interrupted"));
        EXPECT_EQ(QDir(inputs).entryList(QDir::Files | QDir::Hidden), inputsBefore);
        EXPECT_EQ(leftInTmp(), QStringList());
    }
}

TEST_F(ExportTest, BadArgumentsAreRefusedBeforeAnyWork)
{
    const QString show = writeShow();
    const QString corrupt = input(QStringLiteral("Corrupt.sho"));
    TestSupport::writeFile(corrupt, QByteArray("\x0eLumivue 7.0").leftJustified(60, '\x7f'));
    const QString out = input(QStringLiteral("Out.mp4"));
    struct Case
    {
        QStringList args;
        int code;
        const char *message;
    };
    const Case cases[] = {
        {{show, QStringLiteral("-o"), input(QStringLiteral("Out.avi"))},
         2,
         "must end in .mp4, .mkv or .webm"},
        {{show, QStringLiteral("-o"), input(QStringLiteral("Out"))},
         2,
         "must end in .mp4, .mkv or .webm"},
        {{show}, 2, "needs a FILE and -o OUT"},
        {{QStringLiteral("-o"), out}, 2, "needs a FILE and -o OUT"},
        {{show, QStringLiteral("-o")}, 2, "-o needs a value"},
        {{show, QStringLiteral("-o"), out, QStringLiteral("--size"), QStringLiteral("161x120")},
         2,
         "--size needs even numbers"},
        {{show, QStringLiteral("-o"), out, QStringLiteral("--size"), QStringLiteral("8x8")},
         2,
         "--size needs even numbers"},
        {{show, QStringLiteral("-o"), out, QStringLiteral("--size"), QStringLiteral("wide")},
         2,
         "--size needs even numbers"},
        {{show, QStringLiteral("-o"), out, QStringLiteral("--fps"), QStringLiteral("0")},
         2,
         "--fps needs a whole number"},
        {{show, QStringLiteral("-o"), out, QStringLiteral("--fps"), QStringLiteral("29.97")},
         2,
         "--fps needs a whole number"},
        {{show, QStringLiteral("-o"), out, QStringLiteral("--wait"), QStringLiteral("-1")},
         2,
         "--wait needs milliseconds"},
        {{show, QStringLiteral("-o"), out, QStringLiteral("--quality"), QStringLiteral("101")},
         2,
         "--quality needs a number"},
        {{show, QStringLiteral("-o"), out, QStringLiteral("--loop")}, 2, "unexpected '--loop'"},
        {{show, QStringLiteral("-o"), input(QStringLiteral("none/Out.mp4"))}, 2, "no such folder"},
        {{show, QStringLiteral("-o"), input(QStringLiteral("none/index.html"))},
         2,
         "no such folder"},
        {{show, QStringLiteral("-o"), out, QStringLiteral("--single-file")},
         2,
         "--single-file needs -o NAME.html"},
        {{show,
          QStringLiteral("-o"),
          show + QStringLiteral(".mkv"),
          QStringLiteral("--input"),
          input(QStringLiteral("none.txt"))},
         1,
         "cannot read"},
        {{input(QStringLiteral("none.sho")), QStringLiteral("-o"), out}, 1, "no such file"},
        {{corrupt, QStringLiteral("-o"), out}, 1, ""},
    };
    const QStringList before = QDir(inputs).entryList(QDir::Files | QDir::Hidden);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const Result r = lumivue(QStringList {QStringLiteral("export")} + c.args);
        EXPECT_EQ(r.code, c.code) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(c.message))) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QLatin1String("wrote"))) << r.err.toStdString();
        EXPECT_EQ(QDir(inputs).entryList(QDir::Files | QDir::Hidden), before);
    }
    // A bad input script names its line.
    TestSupport::writeFile(input(QStringLiteral("keys.txt")), "100 Enter\n200 Jump\n");
    const Result r = lumivue({QStringLiteral("export"),
                              show,
                              QStringLiteral("-o"),
                              out,
                              QStringLiteral("--input"),
                              input(QStringLiteral("keys.txt"))});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains(QLatin1String("input line 2"))) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(out));

    // FFmpeg missing at run time: one line that names it, before any work.
    qputenv("LUMIVUE_TEST_MISSING_LIBRARIES", "avcodec");
    const Result missing = lumivue({QStringLiteral("export"), show, QStringLiteral("-o"), out});
    qunsetenv("LUMIVUE_TEST_MISSING_LIBRARIES");
    EXPECT_EQ(missing.code, 2);
    EXPECT_TRUE(missing.err.contains(QLatin1String("cannot load libavcodec.so")))
        << missing.err.toStdString();
    EXPECT_EQ(missing.err.count(u'\n'), 1) << missing.err.toStdString();
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_EQ(leftInTmp(), QStringList());
}

// In the program's process: the export and the simulation run the same engine, so every slide
// starts at the same time in both, with scripted keys, and a wait goes on after --wait.
TEST_F(ExportTest, TheSimulationAndTheExportAgreeOnEverySlideStart)
{
    for (const SlidePlan &plan : slides) {
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(plan.colour);
        ASSERT_TRUE(picture.save(input(QLatin1String(plan.picture))));
    }
    // Music that loops under every slide: a wait for the viewer is a wait all the same.
    ASSERT_EQ(TestSupport::run(QStringLiteral("sox"),
                               {QStringLiteral("-n"),
                                QStringLiteral("-r"),
                                QStringLiteral("48000"),
                                input(QStringLiteral("Loop.wav")),
                                QStringLiteral("synth"),
                                QStringLiteral("0.4"),
                                QStringLiteral("sine"),
                                QStringLiteral("300")}),
              0);
    ShowWriter::Show written;
    written.RelocateFiles = true;
    written.LoopShow = true; // the export plays it once all the same
    const TSlideDurationType durations[] = {sdTimeElapsed, sdEnterPressed, sdTimeElapsed};
    for (int i = 0; i < 3; ++i) {
        ShowWriter::ItemisedSlide slide;
        slide.PictureName = QLatin1String(slides[i].picture);
        slide.Transition.TransitionNumber = std::uint8_t(10 * i); // a few kinds
        slide.Transition.Milliseconds = 300 + 170 * i;
        slide.Duration = durations[i];
        slide.Additional_Time = 1234;
        if (i == 0) {
            slide.BackSound.Play_Sound = true;
            slide.BackSound.FileName = QStringLiteral("Loop.wav");
            slide.BackSound.Loop = true;
        }
        written.Slides.push_back(slide);
    }
    const QString file = input(QStringLiteral("Keys.sho"));
    ASSERT_TRUE(ShowWriter::writeFile(file, written));

    // The times of the slides, and of the waits for the viewer.
    auto slideTimes = [](QList<qint64> &times, QList<qint64> *waits = nullptr) {
        return [&times, waits](const QJsonObject &e) {
            const QString kind = e.value(QStringLiteral("event")).toString();
            if (kind == u"slide")
                times << e.value(QStringLiteral("t")).toInteger();
            if (kind == u"waiting" && waits)
                *waits << e.value(QStringLiteral("t")).toInteger();
        };
    };
    const QList<Simulation::ScriptedKey> script
        = Simulation::parseScript(QStringLiteral("2900 Enter\n"));
    QList<qint64> simulated;
    {
        TImageList thumbnails;
        TSlideList list;
        TSlideShow show(&list, &thumbnails);
        ASSERT_TRUE(show.LoadFromFile(file));
        show.LoopShow = false;
        Simulation::run(show, nullptr, script, slideTimes(simulated));
    }
    ASSERT_EQ(simulated.size(), 3);
    // Unscripted, the simulation says when the second slide starts to wait (and ends there).
    QList<qint64> unscripted, waits;
    {
        TImageList thumbnails;
        TSlideList list;
        TSlideShow show(&list, &thumbnails);
        ASSERT_TRUE(show.LoadFromFile(file));
        Simulation::run(show, nullptr, {}, slideTimes(unscripted, &waits));
    }
    ASSERT_EQ(waits.size(), 1);

    for (const bool scripted : {true, false}) {
        SCOPED_TRACE(scripted);
        TImageList thumbnails;
        TSlideList list;
        TSlideShow show(&list, &thumbnails);
        ASSERT_TRUE(show.LoadFromFile(file));
        Exporter::Options options;
        options.output = input(QStringLiteral("Keys.mkv"));
        options.size = QSize(64, 48);
        options.waitMs = 700;
        if (scripted)
            options.script = script;
        QList<qint64> exported, exportWaits;
        options.events = slideTimes(exported, &exportWaits);
        const Exporter::Result result = Exporter::run(show, nullptr, options);
        ASSERT_EQ(exported.size(), 3);
        if (scripted) {
            EXPECT_EQ(exported, simulated);
        } else {
            // The second slide waits from where the simulation waits, 700 ms, then goes on as
            // Enter does (into a 640 ms transition).
            EXPECT_EQ(exported.mid(0, 2), simulated.mid(0, 2));
            EXPECT_EQ(exportWaits, waits);
            EXPECT_EQ(exported[2], waits[0] + 700 + 640);
        }
        EXPECT_EQ(result.frames, (result.durationMs * 30 + 999) / 1000);
        EXPECT_TRUE(QFile::exists(options.output));
    }
}

// The export's timeline: for each slide shown, where its change begins (on the first frame at or
// after it), where it stands, whether and where it waits for the viewer, its caption as drawn and
// a small copy of it as it stands; the simulation of the same show agrees on every time.
TEST_F(ExportTest, TheTimelineNamesEachSlidesChangeItsWaitAndItsCaption)
{
    for (const SlidePlan &plan : slides) {
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(plan.colour);
        ASSERT_TRUE(picture.save(input(QLatin1String(plan.picture))));
    }
    struct Plan
    {
        TSlideDurationType duration;
        int transitionMs;
        const char *caption; // null: none shown
        const char *drawn;
    };
    const Plan plans[] = {
        {sdTimeElapsed,
         300,
         "Slide \xc2\xab"
         "s\xc2\xbb of three",
         "Slide 1 of three"},
        {sdEnterPressed,
         470,
         "\xc2\xab"
         "f\xc2\xbb waits",
         "green waits"},
        {sdTimeElapsed, 640, nullptr, ""},
    };
    ShowWriter::Show written;
    written.RelocateFiles = true;
    for (int i = 0; i < 3; ++i) {
        ShowWriter::ItemisedSlide slide;
        slide.PictureName = QLatin1String(slides[i].picture);
        slide.PictureWidth = 1024;
        slide.PictureHeight = 768;
        slide.Transition.TransitionNumber = 0;
        slide.Transition.Milliseconds = plans[i].transitionMs;
        slide.Duration = plans[i].duration;
        slide.Additional_Time = 1000;
        if (plans[i].caption) {
            slide.Show_Caption = true;
            slide.Caption.Lines = {QString::fromUtf8(plans[i].caption)};
        }
        written.Slides.push_back(slide);
    }
    const QString file = input(QStringLiteral("Timeline.sho"));
    ASSERT_TRUE(ShowWriter::writeFile(file, written));

    QList<qint64> shown, waits;
    auto record = [&](const QJsonObject &e) {
        const QString kind = e.value(QStringLiteral("event")).toString();
        if (kind == u"slide")
            shown << e.value(QStringLiteral("t")).toInteger();
        if (kind == u"waiting")
            waits << e.value(QStringLiteral("t")).toInteger();
    };
    TImageList thumbnails;
    TSlideList list;
    TSlideShow show(&list, &thumbnails);
    ASSERT_TRUE(show.LoadFromFile(file));
    Exporter::Options options;
    options.output = input(QStringLiteral("Timeline.webm"));
    options.size = QSize(64, 48);
    options.fps = Fps;
    options.waitMs = 700;
    options.events = record;
    const Exporter::Result result = Exporter::run(show, nullptr, options);

    ASSERT_EQ(result.timeline.size(), 3u);
    ASSERT_EQ(shown.size(), 3);
    ASSERT_EQ(waits.size(), 1);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Exporter::TimelineSlide &s = result.timeline[std::size_t(i)];
        EXPECT_EQ(s.index, i);
        EXPECT_EQ(s.shownMs, shown[i]);
        // The blend runs its time from the change on, to the frame grid's next step at most.
        EXPECT_GE(s.shownMs - s.startMs, plans[i].transitionMs);
        EXPECT_LT(s.shownMs - s.startMs, plans[i].transitionMs + 1000 / Fps + 16);
        EXPECT_EQ(s.firstFrame, (s.startMs * Fps + 999) / 1000);
        EXPECT_EQ(s.firstFrameMs, s.firstFrame * 1000 / Fps);
        EXPECT_EQ(s.waits, i == 1);
        EXPECT_EQ(s.waitAtMs, i == 1 ? waits[0] : -1);
        EXPECT_EQ(s.file, QString::fromLatin1(slides[i].picture).toLower());
        EXPECT_EQ(s.caption, QString::fromUtf8(plans[i].drawn));
        ASSERT_FALSE(s.still.isNull());
        EXPECT_LE(std::max(s.still.width(), s.still.height()), Exporter::StillSide);
        EXPECT_LE(colourDistance(s.still.pixel(s.still.width() / 2, s.still.height() / 2),
                                 slides[i].colour),
                  8);
    }
    // After its wait the second slide goes on as Enter would: the third slide's change begins.
    EXPECT_EQ(result.timeline[2].startMs, waits[0] + 700);
    EXPECT_LT(result.timeline[2].firstFrame, result.frames);
}

TEST_F(ExportTest, AVideoSlidePlaysItsFramesAndItsSoundInTheFile)
{
    // Half a second of red, then blue, with a tone throughout. In a folder with capitals: the
    // show's relocated names have a lower-case folder, and the video is found all the same.
    QDir().mkpath(input(QStringLiteral("Clips")));
    const auto clipped = [this](const char *name) {
        return input(QStringLiteral("Clips/") + QLatin1String(name));
    };
    const QString clip = clipped("Clip.avi");
    ASSERT_EQ(TestSupport::run(QStringLiteral("ffmpeg"),
                               {QStringLiteral("-v"),
                                QStringLiteral("error"),
                                QStringLiteral("-f"),
                                QStringLiteral("lavfi"),
                                QStringLiteral("-i"),
                                QStringLiteral("color=c=red:s=64x48:r=25:d=0.6"),
                                QStringLiteral("-f"),
                                QStringLiteral("lavfi"),
                                QStringLiteral("-i"),
                                QStringLiteral("color=c=blue:s=64x48:r=25:d=0.6"),
                                QStringLiteral("-f"),
                                QStringLiteral("lavfi"),
                                QStringLiteral("-i"),
                                QStringLiteral("sine=frequency=700:duration=1.2:sample_rate=44100"),
                                QStringLiteral("-filter_complex"),
                                QStringLiteral("[0:v][1:v]concat=n=2:v=1[v]"),
                                QStringLiteral("-map"),
                                QStringLiteral("[v]"),
                                QStringLiteral("-map"),
                                QStringLiteral("2:a"),
                                QStringLiteral("-c:v"),
                                QStringLiteral("mjpeg"),
                                QStringLiteral("-c:a"),
                                QStringLiteral("pcm_s16le"),
                                clip}),
              0);
    QImage grey(64, 48, QImage::Format_RGB32);
    grey.fill(Qt::gray);
    ASSERT_TRUE(grey.save(clipped("Grey.png")));
    ShowWriter::Show written;
    written.RelocateFiles = true;
    for (const char *name : {"Grey.png", "Clip.avi", "Grey.png"}) {
        ShowWriter::ItemisedSlide slide;
        slide.PictureName = QLatin1String(name);
        slide.PictureWidth = 1024;
        slide.PictureHeight = 768;
        slide.Transition.TransitionNumber = 0;
        slide.Transition.Milliseconds = 200;
        slide.Additional_Time = 600; // after the video: from its end
        written.Slides.push_back(slide);
    }
    const QString show = clipped("Video.sho");
    ASSERT_TRUE(ShowWriter::writeFile(show, written));
    const auto [starts, close] = simulate(show);
    ASSERT_EQ(starts.size(), 3) << simulation.constData();

    const QString out = clipped("Video.mkv");
    const Result r = lumivue({QStringLiteral("export"),
                              show,
                              QStringLiteral("-o"),
                              out,
                              QStringLiteral("--size"),
                              QStringLiteral("%1x%2").arg(Width).arg(Height),
                              QStringLiteral("--fps"),
                              QString::number(Fps)});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QByteArray frames = decode(out, true);
    EXPECT_NEAR(
        double(frames.size() / (Width * Height * 3)) * 1000 / Fps, double(close), 1000.0 / Fps);
    const int first = int(starts[1] * Fps / 1000);
    EXPECT_LE(colourDistance(frameColour(frames, first + Fps * 3 / 10), qRgb(255, 0, 0)), 24);
    EXPECT_LE(colourDistance(frameColour(frames, first + Fps * 9 / 10), qRgb(0, 0, 255)), 24);
    EXPECT_LE(
        colourDistance(frameColour(frames, int(starts[2] * Fps / 1000) + 2), qRgb(160, 160, 164)),
        8);

    const QStringList streamStarts = probe(out, QStringLiteral("stream=start_time")).split(u' ');
    ASSERT_EQ(streamStarts.size(), 2);
    const double offset = streamStarts[0].toDouble() - streamStarts[1].toDouble();
    const QByteArray sound = decode(out, false);
    const qint64 start = std::llround((double(starts[1]) / 1000 + offset) * Rate);
    EXPECT_LT(toneLevel(sound, start - 1024 - 4800, 4800, 700), 0.01);
    EXPECT_GT(toneLevel(sound, start + 1024, 4800, 700), 0.1); // lavfi's sine is at 1/8
}
