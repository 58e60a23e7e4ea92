// The export end to end: the program writes a small show to each format, FFmpeg decodes it, and
// the frames and the sound are where the simulation of the same show puts its slides.

#include "document/ImageList.h"
#include "document/ShowWriter.h"
#include "document/SlideShow.h"
#include "export/Exporter.h"
#include "player/Simulation.h"

#include "../launcher/LauncherFixture.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <cmath>
#include <csignal>
#include <numbers>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

// 160 x 120 is 4:3, like the 64 x 48 test pictures. One decoded RGB frame is 160 * 120 * 3 = 57600
// bytes, and frameColour relies on this size.
constexpr int Width = 160;
constexpr int Height = 120;
constexpr int Fps = 25; // 40 ms a frame
// 48 samples a millisecond, 1920 for one frame at 25 frames a second.
constexpr int Rate = 48000;
// The blend is 20 frames long and a slide's time 50, both whole numbers at 25 frames a second.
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
// No tone is a whole multiple of another, so harmonics of one are not taken for the next. Each
// makes whole cycles in a 1920-sample window (20, 44 and 92), which keeps a tone from leaking into
// the measurement of another.
const SlidePlan slides[] = {
    {"Red.png", qRgb(220, 30, 30), "Low.wav", 500},
    {"Green.png", qRgb(30, 200, 60), "Mid.wav", 1100},
    {"Blue.png", qRgb(40, 50, 210), "High.wav", 2300},
};

struct Result
{
    // -1 stands for a process that crashed or was killed, so it can't be mistaken for an exit
    // code.
    int code;
    QByteArray out;
    QString err;
};

// Adds to the launcher fixture what the export tests share: running a program in a controlled
// environment, writing test shows, and reading the result back through the simulation, ffprobe and
// ffmpeg.
struct ExportTest : LauncherFixture
{
    QProcessEnvironment environment()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Temporary files go to the fixture's own folder, where leftInTmp() can find what a run
        // leaves behind.
        env.insert(QStringLiteral("TMPDIR"), tmp);
        const QString runtime = root.filePath(QStringLiteral("runtime"));
        QDir().mkpath(runtime);
        // A runtime folder has to belong to its user alone (mode 0700); programs may refuse or
        // complain about one that others can enter.
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        // SDL's dummy driver needs no sound device, so the tests run on a machine without one.
        env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
        return env;
    }

    Result run(const QString &program, const QStringList &args)
    {
        // Failures here are EXPECTs, so a program that doesn't start or takes over two minutes
        // still yields a Result, and the caller's check of the code reports it together with the
        // error text.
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
        // The show names its files for another machine; relocation makes the loader look for them
        // beside the show file.
        show.RelocateFiles = true;
        for (const SlidePlan &plan : slides) {
            QImage picture(64, 48, QImage::Format_RGB32);
            picture.fill(plan.colour);
            EXPECT_TRUE(picture.save(input(QLatin1String(plan.picture))));
            // 1.5 seconds of tone in a slide of 2 seconds: each tone is over before the next
            // slide's begins, which the search for the onset depends on. The gain of -3 dB gives a
            // peak of about 0.7.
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
            // The recorded size is 4:3 like the real 64 x 48 file, so the flat colour keeps its
            // shape when it is scaled.
            slide.PictureWidth = 1024;
            slide.PictureHeight = 768;
            slide.Transition.TransitionNumber = 0; // blend
            slide.Transition.Milliseconds = BlendMs;
            slide.Additional_Time = SlideMs;
            slide.ForeSound.Play_Sound = true;
            // This Windows folder does not exist here, so the tone has to be found by its file
            // name in the show's folder.
            slide.ForeSound.FileName = QStringLiteral("C:\\Show\\") + QLatin1String(plan.tone);
            show.Slides.push_back(slide);
        }
        const QString file = input(QStringLiteral("Colours.sho"));
        EXPECT_TRUE(ShowWriter::writeFile(file, show));
        return file;
    }

    // A show of one grey slide of 'ms' with white noise under it, laid out for 'design'.
    QString writeNoiseShow(QSize design = {1024, 768}, int ms = 3000)
    {
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(Qt::gray);
        EXPECT_TRUE(picture.save(input(QStringLiteral("Grey.png"))));
        // Noise is used because it can't be compressed well: an encoder spends about the whole bit
        // rate on it. It lasts half a second longer than the slide (3.5 s for 3000 ms), so no
        // silence at the end lowers the measured rate.
        EXPECT_EQ(TestSupport::run(QStringLiteral("sox"),
                                   {QStringLiteral("-n"),
                                    QStringLiteral("-r"),
                                    QStringLiteral("48000"),
                                    QStringLiteral("-c"),
                                    QStringLiteral("2"),
                                    input(QStringLiteral("Noise.wav")),
                                    QStringLiteral("synth"),
                                    QString::number(ms / 1000.0 + 0.5),
                                    QStringLiteral("whitenoise"),
                                    QStringLiteral("gain"),
                                    QStringLiteral("-6")}),
                  0);
        ShowWriter::Show show;
        show.RelocateFiles = true;
        // The design size decides the aspect of the exported picture when neither a size nor a
        // preset sets it.
        show.DesignWidth = design.width();
        show.DesignHeight = design.height();
        ShowWriter::ItemisedSlide slide;
        slide.PictureName = QStringLiteral("Grey.png");
        slide.PictureWidth = 1024;
        slide.PictureHeight = 768;
        slide.Additional_Time = ms;
        slide.ForeSound.Play_Sound = true;
        slide.ForeSound.FileName = QStringLiteral("Noise.wav");
        show.Slides.push_back(slide);
        const QString file = input(QStringLiteral("Noise.sho"));
        EXPECT_TRUE(ShowWriter::writeFile(file, show));
        return file;
    }

    // The sound's bit rate in kbit/s: its packets' bytes over its time.
    double soundKbits(const QString &file)
    {
        // The packets are read without decoding, so this measures what the encoder stored and not
        // what the container declares.
        const Result r = run(QStringLiteral("ffprobe"),
                             {QStringLiteral("-v"),
                              QStringLiteral("error"),
                              QStringLiteral("-select_streams"),
                              QStringLiteral("a"),
                              QStringLiteral("-show_entries"),
                              QStringLiteral("packet=size,duration_time"),
                              QStringLiteral("-of"),
                              QStringLiteral("csv=p=0"),
                              file});
        double bytes = 0, seconds = 0;
        for (const QByteArray &line : r.out.split('\n')) {
            const QList<QByteArray> fields = line.trimmed().split(',');
            // Skips the empty line after the last newline and any packet that lacks one of the two
            // values.
            if (fields.size() < 2)
                continue;
            // ffprobe prints the fields in its own order, not in the order asked for: the duration
            // is first, the size second.
            seconds += fields[0].toDouble();
            bytes += fields[1].toDouble();
        }
        // 24000 bytes over one second are 192 kbit/s. A file without sound packets gives 0 instead
        // of a division by zero.
        return seconds > 0 ? bytes * 8 / seconds / 1000 : 0;
    }

    // The simulation's slide start times and its close time.
    std::pair<QList<qint64>, qint64> simulate(const QString &show)
    {
        // The program plays the show without a window and prints one JSON object a line. The size
        // is the one the exports use, so that both work under the same conditions.
        const Result r = lumivue({QStringLiteral("play"),
                                  show,
                                  QStringLiteral("--simulate"),
                                  QStringLiteral("--size"),
                                  QStringLiteral("%1x%2").arg(Width).arg(Height)});
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        // Kept so that a test can print the whole event list when the number of slides is wrong.
        simulation = r.out;
        QList<qint64> starts;
        // Stays -1 when no close event comes, which is less than any start time.
        qint64 close = -1;
        for (const QByteArray &line : r.out.split('\n')) {
            // A line that isn't JSON, such as the empty last one, parses to an empty object, whose
            // event matches neither name.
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
        // The map picks the first video stream, since a cover picture is a video stream too.
        // Passthrough stops ffmpeg from repeating or dropping frames to even out the rate, which
        // would hide a missing or doubled frame.
        if (video)
            args << QStringLiteral("-map") << QStringLiteral("0:v:0") << QStringLiteral("-fps_mode")
                 << QStringLiteral("passthrough") << QStringLiteral("-f")
                 << QStringLiteral("rawvideo") << QStringLiteral("-pix_fmt")
                 << QStringLiteral("rgb24");
        else
            args << QStringLiteral("-map") << QStringLiteral("0:a") << QStringLiteral("-f")
                 << QStringLiteral("s16le") << QStringLiteral("-ac") << QStringLiteral("2")
                 << QStringLiteral("-ar") << QStringLiteral("48000");
        args << QStringLiteral("-");
        // The raw data comes through standard output without a header, so callers get counts from
        // the size alone: 57600 bytes a frame at the test size, 4 bytes a stereo sample.
        const Result r = run(QStringLiteral("ffmpeg"), args);
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        return r.out;
    }

    QByteArray simulation; // the last simulation's events

    // The time stamp of the first decoded frame of the stream 'kind' ("v" or "a").
    double firstFrameTime(const QString &file, const char *kind)
    {
        // The read interval ends after eight packets, so a long file needn't be decoded to learn
        // where it begins.
        const Result r = run(QStringLiteral("ffprobe"),
                             {QStringLiteral("-v"),
                              QStringLiteral("error"),
                              QStringLiteral("-select_streams"),
                              QLatin1String(kind),
                              QStringLiteral("-read_intervals"),
                              QStringLiteral("%+#8"),
                              QStringLiteral("-show_entries"),
                              QStringLiteral("frame=pts_time"),
                              QStringLiteral("-of"),
                              QStringLiteral("csv=p=0"),
                              file});
        // Just the first field of the first line counts. If ffprobe prints nothing, the result is
        // 0.
        return QString::fromLatin1(r.out.split('\n').value(0)).section(u',', 0, 0).toDouble();
    }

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
        // simplified() turns line ends into spaces, so each stream becomes one word and its fields
        // stay joined by commas: "h264,yuv420p aac". The callers pick streams with section() or
        // split() on the space.
        return QString::fromLatin1(r.out).simplified();
    }
};

// The mean colour of the middle of frame 'index'.
QRgb frameColour(const QByteArray &frames, int index)
{
    // The data must be RGB frames of Width x Height without padding. Output of another size would
    // be cut into frames at the wrong places.
    const qsizetype size = qsizetype(Width) * Height * 3;
    // A frame past the end gives 0, which has the channels of black, so a check that it is close
    // to a slide's colour fails. The index must not be negative.
    if ((index + 1) * size > frames.size())
        return 0;
    const auto *p = reinterpret_cast<const uchar *>(frames.constData()) + index * size;
    long r = 0, g = 0, b = 0, n = 0;
    // The middle half in each direction, columns 40 to 119 and rows 30 to 89, is 4800 pixels.
    // Averaging evens out coding noise and keeps clear of the edges.
    for (int y = Height / 4; y < Height * 3 / 4; ++y)
        for (int x = Width / 4; x < Width * 3 / 4; ++x, ++n) {
            const uchar *px = p + (y * Width + x) * 3;
            r += px[0];
            g += px[1];
            b += px[2];
        }
    return qRgb(int(r / n), int(g / n), int(b / n));
}

// The largest difference of any one channel, so a shift in one colour isn't averaged away: (220,
// 30, 30) and (30, 200, 60) are 190 apart.
int colourDistance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)),
                     std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b))});
}

// The colour half-way through a linear blend, rounded down: red and green of the test slides give
// (125, 115, 45).
QRgb mix(QRgb a, QRgb b)
{
    return qRgb((qRed(a) + qRed(b)) / 2, (qGreen(a) + qGreen(b)) / 2, (qBlue(a) + qBlue(b)) / 2);
}

// The amplitude of 'frequency' in the left channel over [from, from + count) (Goertzel).
double toneLevel(const QByteArray &sound, qint64 from, qint64 count, int frequency)
{
    const auto *s = reinterpret_cast<const qint16 *>(sound.constData());
    // Four bytes a frame: two channels of 16 bits. Only the even values, the left channel, are
    // read below.
    const qint64 frames = sound.size() / 4;
    // The tone's phase step in radians per sample; 500 Hz at 48000 Hz is about 0.065.
    const double w = 2 * std::numbers::pi * frequency / Rate;
    double s1 = 0, s2 = 0;
    qint64 n = 0;
    // The range is cut to the samples there are, so a window that starts before the sound or runs
    // past its end is measured over what is left of it.
    for (qint64 i = std::max<qint64>(from, 0); i < std::min(from + count, frames); ++i, ++n) {
        const double s0 = s[i * 2] / 32768.0 + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // A window wholly outside the sound counts as silence and avoids a division by zero.
    if (n == 0)
        return 0;
    // The filter's end state gives the magnitude, which grows with the number of samples; times 2
    // / n it becomes the sine's peak, 0.5 for a tone that swings between -0.5 and 0.5. This is
    // exact when the window holds whole cycles.
    return std::sqrt(s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2) * 2 / double(n);
}

} // namespace

TEST_F(ExportTest, EachFormatHoldsTheSlidesTheBlendAndTheTonesWhereTheSimulationPutsThem)
{
    const QString show = writeShow();
    // The simulated times are the reference: they come from the same show but involve neither an
    // encoder nor a container.
    const auto [starts, close] = simulate(show);
    ASSERT_EQ(starts.size(), 3);
    ASSERT_GT(close, starts.last());

    struct Case
    {
        const char *name;
        // What probe() returns for the first two streams. Sound has no pixel format, so its word
        // is the codec's name alone.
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
        // The picture and the sound come first (the chapters and the cover after them).
        EXPECT_EQ(probe(out, QStringLiteral("stream=codec_name,pix_fmt")).section(u' ', 0, 1),
                  QLatin1String(c.codecs));
        if (QLatin1String(c.name).endsWith(QLatin1String(".mp4"))) {
            // The index comes first, so the file plays while it downloads.
            const QByteArray bytes = TestSupport::readFile(out);
            EXPECT_LT(bytes.indexOf("moov"), bytes.indexOf("mdat"));
        }

        // As long as the show, within one frame.
        const QByteArray frames = decode(out, true);
        const qsizetype frameBytes = qsizetype(Width) * Height * 3;
        const qint64 count = frames.size() / frameBytes;
        // One frame is 40 ms, so the length may differ from the simulated close by no more than
        // that.
        EXPECT_NEAR(double(count) * 1000 / Fps, double(close), 1000.0 / Fps);

        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            // Rounded down, so this frame may lie up to 40 ms before the exact start, within the
            // last twentieth of the blend. For a start at 1050 ms it is frame 26, at 1040 ms.
            const int first = int(starts[i] * Fps / 1000);
            // Inside the slide: its colour.
            EXPECT_LE(colourDistance(frameColour(frames, first + 5), slides[i].colour), 6);
            // The first frame of the slide is the end of the blend, the frame before it not yet.
            EXPECT_LE(colourDistance(frameColour(frames, first), slides[i].colour), 6);
            // The limit of 6 is less than one frame's step in the blend: red to green moves 190 /
            // 20 = 9.5 a frame and green to blue 150 / 20 = 7.5. A slide that is complete one
            // frame early is therefore noticed.
            EXPECT_GT(colourDistance(frameColour(frames, first - 1), slides[i].colour), 6);
        }
        // Half-way through the blend from red to green: the mix of both.
        const int half = int((starts[1] - BlendMs / 2) * Fps / 1000);
        // 400 ms before the slide stands, half of the 800 ms blend is done. A hard cut would show
        // one of the two colours here, not the mix.
        EXPECT_LE(
            colourDistance(frameColour(frames, half), mix(slides[0].colour, slides[1].colour)), 8);

        // The sound: as long as the frames, each tone from its slide's first frame on, by the
        // containers' time stamps. The pictures start at zero; the codecs' priming samples come
        // before it. A decoded sample is at its first frame's time stamp plus its index.
        const QStringList streamStarts
            = probe(out, QStringLiteral("stream=start_time")).split(u' ');
        ASSERT_GE(streamStarts.size(), 2); // the picture, the sound, then the extras
        // The picture has to begin at zero and the sound no later, or the tones would be late
        // against the slides in a player that follows the time stamps.
        EXPECT_NEAR(streamStarts[0].toDouble(), 0.0, 0.001);
        EXPECT_LE(streamStarts[1].toDouble(), 0.001);
        // How much earlier the decoded sound begins than the picture. If the first sound frame is
        // at -0.021 s the offset is 0.021 s, and show time t is sample (t + 0.021) * 48000 of the
        // decoded data.
        const double offset = firstFrameTime(out, "v") - firstFrameTime(out, "a");
        const QByteArray sound = decode(out, false);
        // An encoder works in whole blocks, so the length may be off by two blocks of 1024
        // samples, about 43 ms.
        EXPECT_NEAR(double(sound.size() / 4), (double(count) / Fps + offset) * Rate, 2048.0);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const qint64 start = std::llround((double(starts[i]) / 1000 + offset) * Rate);
            const int f = slides[i].frequency;
            // One audio frame (1024 samples) after the slide's first frame the tone is at full
            // level; the frame before the slide starts holds none of it.
            EXPECT_GT(toneLevel(sound, start + 1024, 1920, f), 0.3);
            // The window of 1920 samples ends one block before the start, because a lossy codec
            // can smear a little of the tone to just before its onset.
            EXPECT_LT(toneLevel(sound, start - 1024 - 1920, 1920, f), 0.02);
            // It starts within a millisecond of the slide.
            const auto *s = reinterpret_cast<const qint16 *>(sound.constData());
            // The search covers 100 ms on both sides of the expected sample. It needs silence
            // before the tone, which the gap after the previous slide's tone provides.
            qint64 onset = start - 4800;
            // 4000 of 32768 is far above coding noise but low enough for a sine of peak 0.7 to
            // pass it within a tenth of a millisecond, so the threshold itself hardly moves the
            // onset.
            while (onset < start + 4800 && std::abs(s[onset * 2]) < 4000)
                ++onset;
            EXPECT_NEAR(double(onset), double(start), Rate / 1000.0);
        }
    }
    // Three exports and a simulation have run by now; none may leave a work folder or file behind.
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
    // The one slide waits for Enter. Without a key script the export has to wait out the time
    // given with --wait, which lets the test choose how long it runs.
    slide.Duration = sdEnterPressed;
    show.Slides.push_back(slide);
    ASSERT_TRUE(ShowWriter::writeFile(input(QStringLiteral("Wait.sho")), show));
    const QString packed = input(QStringLiteral("Wait"));
    // Packing makes the free-standing show, whose export needs a work folder, so the checks below
    // cover that folder as well as the output.
    ASSERT_EQ(lumivue({QStringLiteral("pack"),
                       QStringLiteral("--show"),
                       input(QStringLiteral("Wait.sho")),
                       input(QStringLiteral("Wait.png")),
                       QStringLiteral("-o"),
                       packed})
                  .code,
              0);
    // Taken after packing, so that any difference later comes from an export. Hidden files count
    // because the part file is hidden.
    const QStringList inputsBefore = QDir(inputs).entryList(QDir::Files | QDir::Hidden);

    // Whether the process has the part file open in the inputs folder: named, or unnamed (the
    // system shows it as deleted).
    const auto writing = [this](qint64 pid) {
        const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
        // QDir::System is needed because links to pipes, sockets and deleted files are listed as
        // system entries, and an unnamed output file is such a link.
        for (const QString &fd : QDir(fds).entryList(QDir::Files | QDir::System)) {
            char target[4096];
            // readlink adds no end mark and returns -1 for a descriptor that was closed since the
            // listing. The length check turns that into an empty path, which matches nothing.
            const ssize_t n = ::readlink(
                QFile::encodeName(fds + u'/' + fd).constData(), target, sizeof target - 1);
            const QString path = QFile::decodeName(QByteArray(target, n > 0 ? int(n) : 0));
            // The folder is compared first, so deleted files that the process has open elsewhere
            // are not taken for the output.
            if (path.startsWith(inputs + u'/')
                && (path.endsWith(QLatin1String(".part"))
                    || path.endsWith(QLatin1String(" (deleted)"))))
                return true;
        }
        return false;
    };
    struct Case
    {
        int signal;
        bool unnamed; // the file system's unnamed files, or a named part file
    };
    // Each way of writing is tried with a signal the program can handle and with SIGKILL, which it
    // can't.
    const Case cases[] = {
        {SIGINT, true},
        {SIGTERM, true},
        {SIGKILL, true},
        {SIGINT, false},
        {SIGKILL, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.signal << (c.unnamed ? " unnamed" : " named"));
        QProcessEnvironment env = environment();
        // The variable makes the program use a named part file even where the file system offers
        // unnamed ones, so both paths are tested on one machine.
        if (!c.unnamed)
            env.insert(QStringLiteral("LUMIVUE_TEST_NO_TMPFILE"), QStringLiteral("1"));
        QProcess process;
        process.setProcessEnvironment(env);
        // 36000000 ms are ten hours of video, so the export can't finish before the signal
        // arrives.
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
        // Encoding once the file being written is open.
        bool started = false;
        // Up to 400 rounds of 25 ms, ten seconds in all. A signal sent before the output is open
        // would test the start-up and not the clean-up.
        for (int i = 0; i < 400 && !started; ++i) {
            // Serves as a pause that ends early if the process does, and takes in its output
            // meanwhile.
            process.waitForFinished(25);
            started = writing(process.processId());
        }
        ASSERT_TRUE(started) << process.readAllStandardError().toStdString();
        // A named part file is hidden beside the output; an unnamed one has no name at all.
        const QStringList during = QDir(inputs).entryList(QDir::Files | QDir::Hidden);
        // The folder shows one new entry for a named part file and none for an unnamed one, which
        // proves that the intended way of writing is in use.
        EXPECT_EQ(during.size(), inputsBefore.size() + (c.unnamed ? 0 : 1));
        ::kill(pid_t(process.processId()), c.signal);
        ASSERT_TRUE(process.waitForFinished(30000));
        if (c.signal == SIGKILL) {
            // Nothing could clean up: the next export to the same output removes what is
            // stale (and the sweep the show's work folder), and leaves only the output.
            EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
            // With the same environment and output name, but no waiting time, so that it ends by
            // itself.
            QProcess next;
            next.setProcessEnvironment(env);
            next.start(TestSupport::programPath(),
                       {QStringLiteral("export"),
                        packed,
                        QStringLiteral("-o"),
                        input(QStringLiteral("Wait.mp4")),
                        QStringLiteral("--size"),
                        QStringLiteral("64x48"),
                        QStringLiteral("--wait"),
                        QStringLiteral("0")});
            ASSERT_TRUE(next.waitForFinished(60000));
            EXPECT_EQ(next.exitCode(), 0) << next.readAllStandardError().toStdString();
            // Sorted, because entryList() returns names in order and the lists are compared entry
            // by entry.
            QStringList expected = QStringList(inputsBefore) << QStringLiteral("Wait.mp4");
            expected.sort();
            EXPECT_EQ(QDir(inputs).entryList(QDir::Files | QDir::Hidden), expected);
            // The check after the branches expects the folder as it was before, and the next case
            // starts from there.
            QFile::remove(input(QStringLiteral("Wait.mp4")));
        } else {
            EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
            // 130 for SIGINT and 143 for SIGTERM, the shell's convention for a command ended by a
            // signal. NormalExit above shows that the program caught the signal and ended on its
            // own terms.
            EXPECT_EQ(process.exitCode(), 128 + c.signal); // as every command ends on the signal
            EXPECT_TRUE(process.readAllStandardError().contains("interrupted"));
        }
        EXPECT_EQ(QDir(inputs).entryList(QDir::Files | QDir::Hidden), inputsBefore);
        EXPECT_EQ(leftInTmp(), QStringList());
    }
}

TEST_F(ExportTest, BadArgumentsAreRefusedBeforeAnyWork)
{
    const QString show = writeShow();
    const QString corrupt = input(QStringLiteral("Corrupt.sho"));
    // The start looks like a show file's, but the filling of 0x7F bytes is no valid content. The
    // program has to get as far as reading the file to notice.
    TestSupport::writeFile(corrupt, QByteArray("\x0eLumivue 7.0").leftJustified(60, '\x7f'));
    const QString out = input(QStringLiteral("Out.mp4"));
    struct Case
    {
        QStringList args;
        int code;
        // A part of the message that must occur in the error output. The full text may hold more.
        const char *message;
    };
    // The expected codes follow a split: 2 for a mistake on the command line, 1 when the arguments
    // are well formed but the show or an input file doesn't fit, such as slide 4 of a show with
    // three.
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
         "--fps needs a rate"},
        {{show, QStringLiteral("-o"), out, QStringLiteral("--fps"), QStringLiteral("29.9.7")},
         2,
         "--fps needs a rate"},
        {{show, QStringLiteral("-o"), out, QStringLiteral("--fps=30000/0")},
         2,
         "--fps needs a rate"},
        {{show, QStringLiteral("-o"), out, QStringLiteral("--fps"), QStringLiteral("121")},
         2,
         "--fps needs a rate"},
        {{show, QStringLiteral("-o"), out, QStringLiteral("--size=8x8")},
         2,
         "--size needs even numbers"},
        {{show, QStringLiteral("-o"), out, QStringLiteral("--preset"), QStringLiteral("tv")},
         2,
         "--preset needs web, phone or archive"},
        {{show,
          QStringLiteral("-o"),
          out,
          QStringLiteral("--subtitles"),
          input(QStringLiteral("Out.txt"))},
         2,
         "--subtitles needs a file ending in .vtt or .srt"},
        {{show, QStringLiteral("-o"), out, QStringLiteral("--subtitles=") + out},
         2,
         "--subtitles needs a file ending in .vtt or .srt"},
        {{show,
          QStringLiteral("-o"),
          out,
          QStringLiteral("--subtitles"),
          QStringLiteral("/nowhere/x.vtt")},
         2,
         "no such folder: /nowhere"},
        {{show, QStringLiteral("-o"), out, QStringLiteral("--speed"), QStringLiteral("turbo")},
         2,
         "--speed needs fast, medium or slow"},
        {{show, QStringLiteral("-o"), out, QStringLiteral("--preset=archive")},
         2,
         "the archive preset writes .mkv only"},
        {{show, QStringLiteral("-o"), out, QStringLiteral("--start"), QStringLiteral("0")},
         2,
         "--start needs a slide number"},
        {{show, QStringLiteral("-o"), out, QStringLiteral("--end=x")},
         2,
         "--end needs a slide number"},
        {{show,
          QStringLiteral("-o"),
          out,
          QStringLiteral("--start"),
          QStringLiteral("3"),
          QStringLiteral("--end"),
          QStringLiteral("2")},
         2,
         "--end must not come before --start"},
        {{show, QStringLiteral("-o"), out, QStringLiteral("--start"), QStringLiteral("4")},
         1,
         "--start 4: the show has 3 slides"},
        {{show, QStringLiteral("-o"), out, QStringLiteral("--end"), QStringLiteral("9")},
         1,
         "--end 9: the show has 3 slides"},
        {{show, QStringLiteral("-o"), out, QStringLiteral("--progress"), QStringLiteral("bar")},
         2,
         "--progress needs json"},
        {{show, QStringLiteral("-o"), out, QStringLiteral("--loop=1")}, 2, "unexpected '--loop=1'"},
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
    // Listed after the valid and the corrupt show were written, so it holds just what the refused
    // commands may find there.
    const QStringList before = QDir(inputs).entryList(QDir::Files | QDir::Hidden);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        // The arguments are used as they stand in the table, so a case can leave out the file, the
        // output or an option's value.
        const Result r = lumivue(QStringList {QStringLiteral("export")} + c.args);
        EXPECT_EQ(r.code, c.code) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(c.message))) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QLatin1String("wrote"))) << r.err.toStdString();
        // Checked after each case, not once at the end, so a stray file is reported with the
        // arguments that made it.
        EXPECT_EQ(QDir(inputs).entryList(QDir::Files | QDir::Hidden), before);
    }
    // The usage, with every option.
    const Result help = lumivue({QStringLiteral("export"), QStringLiteral("--help")});
    // Help asked for is no error: code 0 and the text on standard output, where the refusals above
    // use the error output.
    EXPECT_EQ(help.code, 0);
    for (const char *option :
         {"--preset", "--size", "--fps", "--quality", "--start", "--end", "--wait", "--progress"})
        EXPECT_TRUE(help.out.contains(option)) << option;

    // A bad input script names its line.
    TestSupport::writeFile(input(QStringLiteral("keys.txt")), "100 Enter\n200 Jump\n");
    // The first script line is valid and the second names an unknown key, so the message has to
    // count lines correctly and not just report a bad script.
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
    // The variable is set in the test's own environment, which environment() copies for the
    // program. It is removed straight after the run so that later commands find the library again.
    const Result missing = lumivue({QStringLiteral("export"), show, QStringLiteral("-o"), out});
    qunsetenv("LUMIVUE_TEST_MISSING_LIBRARIES");
    EXPECT_EQ(missing.code, 2);
    EXPECT_TRUE(missing.err.contains(QLatin1String("cannot load libavcodec.so")))
        << missing.err.toStdString();
    // A single line end means a single line of output: the missing library must not bring further
    // errors with it.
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
    // A looping show would not end by itself, so the scripted simulation below switches this off.
    // The export gets the show with the flag still set.
    written.LoopShow = true; // the export plays it once all the same
    // The middle slide waits for Enter and the other two run on their time, so the test covers a
    // wait with a timed slide before and after it.
    const TSlideDurationType durations[] = {sdTimeElapsed, sdEnterPressed, sdTimeElapsed};
    for (int i = 0; i < 3; ++i) {
        ShowWriter::ItemisedSlide slide;
        slide.PictureName = QLatin1String(slides[i].picture);
        // Numbers 0, 10 and 20, with 300, 470 and 640 ms. The last of these is the 640 in the
        // check of the unscripted export.
        slide.Transition.TransitionNumber = std::uint8_t(10 * i); // a few kinds
        slide.Transition.Milliseconds = 300 + 170 * i;
        slide.Duration = durations[i];
        // 1234 ms is no multiple of a frame at 30 a second, so times that are rounded to frames on
        // one side would differ from the other.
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
        // The callback keeps a reference to the list of times and a plain pointer to the list of
        // waits, so both lists must live until the run is over.
        return [&times, waits](const QJsonObject &e) {
            const QString kind = e.value(QStringLiteral("event")).toString();
            if (kind == u"slide")
                times << e.value(QStringLiteral("t")).toInteger();
            if (kind == u"waiting" && waits)
                *waits << e.value(QStringLiteral("t")).toInteger();
        };
    };
    // One key, Enter at 2900 ms, for the one slide that needs it.
    const QList<Simulation::ScriptedKey> script
        = Simulation::parseScript(QStringLiteral("2900 Enter\n"));
    QList<qint64> simulated;
    {
        // Every run loads the show anew, so nothing a run changes reaches the next. The show gets
        // pointers to the list and the thumbnails; declared after them, it is destroyed before
        // them.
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
    // Exactly one wait: the later check takes its time as the point from which the waiting time
    // counts.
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
        // Counts in the unscripted run, where no key ends the wait.
        options.waitMs = 700;
        if (scripted)
            options.script = script;
        QList<qint64> exported, exportWaits;
        options.events = slideTimes(exported, &exportWaits);
        const Exporter::Result result = Exporter::run(show, nullptr, options);
        ASSERT_EQ(exported.size(), 3);
        if (scripted) {
            // The lists must be equal to the millisecond, although the export draws whole frames.
            EXPECT_EQ(exported, simulated);
        } else {
            // The second slide waits from where the simulation waits, 700 ms, then goes on as
            // Enter does (into a 640 ms transition).
            EXPECT_EQ(exported.mid(0, 2), simulated.mid(0, 2));
            EXPECT_EQ(exportWaits, waits);
            // The slide event comes when a slide stands complete, so the third slide's time
            // includes its own transition: a wait from 3000 ms would put it at 3000 + 700 + 640 =
            // 4340.
            EXPECT_EQ(exported[2], waits[0] + 700 + 640);
        }
        // Rounded up, so a last frame that has just begun counts: 1000 ms are 30 frames and 1001
        // ms are 31. The 30 is the default rate, as the options here set none.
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
    // What a slide is written with, and the caption text that the export should report for it once
    // the tokens are replaced.
    struct Plan
    {
        TSlideDurationType duration;
        int transitionMs;
        const char *caption; // null: none shown
        const char *drawn;
    };
    // The bytes C2 AB and C2 BB are the UTF-8 marks around a token: s gives the slide's number, f
    // its picture's name without the ending, in lower case. The literals are split after AB
    // because a following f would be read as another hex digit.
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
        // The third slide has neither text nor the flag, so its timeline entry must have an empty
        // caption.
        if (plans[i].caption) {
            slide.Show_Caption = true;
            slide.Caption.Lines = {QString::fromUtf8(plans[i].caption)};
        }
        written.Slides.push_back(slide);
    }
    const QString file = input(QStringLiteral("Timeline.sho"));
    ASSERT_TRUE(ShowWriter::writeFile(file, written));

    QList<qint64> shown, waits;
    // Collects the event times during the export itself. They are then compared with the timeline
    // that the same run returns, so the two can't drift apart unnoticed.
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
    // No script is given, so the second slide goes on after 700 ms.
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
        // shownMs is when the slide stands complete; startMs below is when the change to it
        // begins, about a transition earlier.
        EXPECT_EQ(s.shownMs, shown[i]);
        // The blend runs its time from the change on, to the frame grid's next step at most.
        EXPECT_GE(s.shownMs - s.startMs, plans[i].transitionMs);
        // For the first slide the span lies from 300 ms to under 300 + 40 + 16 = 356 ms.
        EXPECT_LT(s.shownMs - s.startMs, plans[i].transitionMs + 1000 / Fps + 16);
        // Rounded up to the first frame at or after the change: 1010 ms at 25 frames a second is
        // 25.25, so frame 26, which is at 1040 ms.
        EXPECT_EQ(s.firstFrame, (s.startMs * Fps + 999) / 1000);
        EXPECT_EQ(s.firstFrameMs, s.firstFrame * 1000 / Fps);
        EXPECT_EQ(s.waits, i == 1);
        // -1 marks a slide that did not wait.
        EXPECT_EQ(s.waitAtMs, i == 1 ? waits[0] : -1);
        // Names come out in lower case whatever the file is called: Red.png is reported as
        // red.png.
        EXPECT_EQ(s.file, QString::fromLatin1(slides[i].picture).toLower());
        EXPECT_EQ(s.caption, QString::fromUtf8(plans[i].drawn));
        ASSERT_FALSE(s.still.isNull());
        // The copy may be smaller than the limit but not larger on either side. Its middle pixel
        // then shows that it was taken once the blend was over.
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
    // Two clips of 0.6 s at 25 frames a second are joined, so frames 0 to 14 are red and 15 to 29
    // blue. The sound is at 44100 Hz, which the export must convert to its own 48000.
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
    // A still picture on each side of the video shows where its frames and its sound begin and
    // end.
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
    // The close time includes the whole video, so a length taken from Additional_Time alone would
    // not pass.
    EXPECT_NEAR(
        double(frames.size() / (Width * Height * 3)) * 1000 / Fps, double(close), 1000.0 / Fps);
    const int first = int(starts[1] * Fps / 1000);
    // 25 * 3 / 10 is 7 frames, 280 ms into the video and so in the red part; 25 * 9 / 10 is 22
    // frames, 880 ms in and so in the blue part. The change of colour is at frame 15. The wide
    // limit of 24 allows for two lossy codecs in a row.
    EXPECT_LE(colourDistance(frameColour(frames, first + Fps * 3 / 10), qRgb(255, 0, 0)), 24);
    EXPECT_LE(colourDistance(frameColour(frames, first + Fps * 9 / 10), qRgb(0, 0, 255)), 24);
    // Qt::gray is (160, 160, 164). Two frames after the start the blend from the video is surely
    // over.
    EXPECT_LE(
        colourDistance(frameColour(frames, int(starts[2] * Fps / 1000) + 2), qRgb(160, 160, 164)),
        8);

    const QStringList streamStarts = probe(out, QStringLiteral("stream=start_time")).split(u' ');
    ASSERT_GE(streamStarts.size(), 2); // the picture, the sound, then the extras
    // The offset comes from the streams' start times: positive when the sound begins before the
    // picture, and added to a show time to find its sample.
    const double offset = streamStarts[0].toDouble() - streamStarts[1].toDouble();
    const QByteArray sound = decode(out, false);
    const qint64 start = std::llround((double(starts[1]) / 1000 + offset) * Rate);
    // 4800 samples are 100 ms and 70 whole cycles of 700 Hz. The window ends a block before the
    // start, so the video's sound must not be heard during the blend into it.
    EXPECT_LT(toneLevel(sound, start - 1024 - 4800, 4800, 700), 0.01);
    EXPECT_GT(toneLevel(sound, start + 1024, 4800, 700), 0.1); // lavfi's sine is at 1/8
}

// The engine shows a quarter of a second of black before the first slide, whatever its
// transition; the video holds those frames black too, the instant transition included.
TEST_F(ExportTest, TheFirstSlideComesAfterTheQuarterSecondOfBlackWhateverItsTransition)
{
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(slides[0].colour);
    ASSERT_TRUE(picture.save(input(QLatin1String(slides[0].picture))));
    struct Case
    {
        std::uint8_t transition;
        std::int64_t milliseconds;
    };
    const Case cases[] = {
        {DefaultTransitionNumber, 3000}, // instant: its time does not count
        {0, 600}, // blend
        {10, 400},
    };
    constexpr int fps = 30;
    // 250 ms at 30 frames a second are 7.5 frames, rounded up to 8: frames 0 to 7, the last at 233
    // ms. Frame 8 is the first one after the black.
    constexpr int black = (250 * fps + 999) / 1000; // the frames before the first slide
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.transition));
        ShowWriter::Show written;
        written.RelocateFiles = true;
        ShowWriter::ItemisedSlide slide;
        slide.PictureName = QLatin1String(slides[0].picture);
        slide.PictureWidth = 1024;
        slide.PictureHeight = 768;
        // The instant transition still carries 3000 ms in the file. If the engine counted them,
        // the slide would appear long after frame 8.
        slide.Transition.TransitionNumber = c.transition;
        slide.Transition.Milliseconds = std::int32_t(c.milliseconds);
        slide.Additional_Time = 1000;
        written.Slides.push_back(slide);
        const QString file = input(QStringLiteral("First.sho"));
        ASSERT_TRUE(ShowWriter::writeFile(file, written));

        const QString out = input(QStringLiteral("First.mkv"));
        const Result r = lumivue({QStringLiteral("export"),
                                  file,
                                  QStringLiteral("-o"),
                                  out,
                                  QStringLiteral("--size"),
                                  QStringLiteral("%1x%2").arg(Width).arg(Height),
                                  QStringLiteral("--fps"),
                                  QString::number(fps)});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        const QByteArray frames = decode(out, true);
        // A transition that began at zero instead of after the pause would lighten these frames.
        for (int k = 0; k < black; ++k)
            EXPECT_LE(colourDistance(frameColour(frames, k), qRgb(0, 0, 0)), 6) << k;
        // The instant transition stands on frame 8. The 600 ms blend ends at 850 ms, 25.5 frames,
        // so frame 26 is checked; the 400 ms one ends at 650 ms, 19.5 frames, so frame 20.
        const int shown = c.transition == DefaultTransitionNumber
            ? black
            : int((250 + c.milliseconds) * fps / 1000) + 1;
        EXPECT_LE(colourDistance(frameColour(frames, shown), slides[0].colour), 6);
    }
}

// Every quality stays in the profile that players take: H.264 High, 4:2:0 (the best quality
// would otherwise turn lossless, which needs High 4:4:4 Predictive); the quality sets the
// sound's bit rate too.
TEST_F(ExportTest, TheQualitySetsThePictureAndTheSoundAndKeepsTheHighProfile)
{
    const QString show = writeNoiseShow();
    struct Case
    {
        const char *name;
        int quality;
        const char *profile; // of the picture; null: not H.264
        int kbits; // the sound's
    };
    // Cases that write the same file name follow each other with rising quality, because the loop
    // compares each one with its predecessor.
    const Case cases[] = {
        {"Q.mp4", 0, "High,yuv420p", 64},
        {"Q.mp4", 55, "High,yuv420p", 192},
        {"Q.mp4", 100, "High,yuv420p", 320},
        {"Q.mkv", 100, "High,yuv420p", 320},
        {"Q.webm", 0, nullptr, 48},
        {"Q.webm", 100, nullptr, 256},
    };
    double previous = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << ' ' << c.quality);
        const QString out = input(QLatin1String(c.name));
        const Result r = lumivue({QStringLiteral("export"),
                                  show,
                                  QStringLiteral("-o"),
                                  out,
                                  QStringLiteral("--size"),
                                  QStringLiteral("64x48"),
                                  QStringLiteral("--quality"),
                                  QString::number(c.quality)});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        if (c.profile) {
            // The picture is the first stream, so the first word holds its profile and pixel
            // format. 4:2:0 alone isn't enough, as a lossless stream has another profile.
            EXPECT_EQ(probe(out, QStringLiteral("stream=profile,pix_fmt")).section(u' ', 0, 0),
                      QLatin1String(c.profile));
        }
        // Noise takes about every bit the encoder is given (the encoders stay below it at the
        // top), more for every better quality.
        const double kbits = soundKbits(out);
        // Wide bounds, as the encoders don't hit the rate exactly: for 192 kbit/s anything from
        // about 115 to 211 passes.
        EXPECT_GE(kbits, c.kbits * 0.6);
        EXPECT_LE(kbits, c.kbits * 1.1);
        // Reading the case before is valid because the first case is ruled out first. A change of
        // file name starts a new series, where the rates of different codecs aren't compared.
        if (&c != cases && QLatin1String(c.name) == QLatin1String((&c - 1)->name)) {
            EXPECT_GT(kbits, previous);
        }
        previous = kbits;
    }
}

// A preset sets the codecs, the size and the sound; options beside it override it. Without a
// size or preset, the picture is 1080 lines high in the show's design aspect.
TEST_F(ExportTest, PresetsAndTheDefaultSize)
{
    struct Case
    {
        QStringList args;
        // The design size written into the show. It matters in the cases where neither the preset
        // nor an option fixes the picture's size.
        QSize design;
        const char *name;
        const char *codecs;
        QSize size;
        int kbits; // the sound's; 0: not measured
    };
    // At 1080 lines the width follows the design: 1080 * 1024 / 768 = 1440, and 1080 * 1280 / 1024
    // = 1350. The phone preset gives 1280 x 720 even for a 4:3 design, and an explicit size wins
    // over both.
    const Case cases[] = {
        {{}, {1024, 768}, "P.mp4", "h264,yuv420p aac", {1440, 1080}, 0},
        {{}, {1920, 1080}, "P.mp4", "h264,yuv420p aac", {1920, 1080}, 0},
        {{QStringLiteral("--size"), QStringLiteral("320x240")},
         {1920, 1080},
         "P.mp4",
         "h264,yuv420p aac",
         {320, 240},
         0},
        {{QStringLiteral("--preset"), QStringLiteral("web")},
         {1280, 1024},
         "P.webm",
         "vp9,yuv420p opus",
         {1350, 1080},
         0},
        {{QStringLiteral("--preset"), QStringLiteral("phone")},
         {1024, 768},
         "P.mp4",
         "h264,yuv420p aac",
         {1280, 720},
         128},
        {{QStringLiteral("--preset=phone"),
          QStringLiteral("--size=320x240"),
          QStringLiteral("--quality=100")},
         {1024, 768},
         "P.mkv",
         "h264,yuv420p aac",
         {320, 240},
         320},
        {{QStringLiteral("--preset"), QStringLiteral("archive"), QStringLiteral("--size=64x48")},
         {1024, 768},
         "P.mkv",
         "ffv1,bgr0 flac",
         {64, 48},
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.args.join(u' ').toStdString() << ' ' << c.name);
        // Long enough for the sound's bit rate where it is measured.
        const QString show = writeNoiseShow(c.design, c.kbits > 0 ? 3000 : 500);
        const QString out = input(QLatin1String(c.name));
        // The case's options follow the output, so one command line can hold a preset and the
        // options that override it.
        const Result r = lumivue(
            QStringList {QStringLiteral("export"), show, QStringLiteral("-o"), out} + c.args);
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        // The picture and the sound come first (the chapters and the cover after them).
        EXPECT_EQ(probe(out, QStringLiteral("stream=codec_name,pix_fmt")).section(u' ', 0, 1),
                  QLatin1String(c.codecs));
        // The picture is the first stream; a cover after it may have another size.
        EXPECT_EQ(probe(out, QStringLiteral("stream=width,height")).section(u' ', 0, 0),
                  QStringLiteral("%1,%2").arg(c.size.width()).arg(c.size.height()));
        // The rate of 128 together with the name picks the plain phone case. ffprobe gives an
        // H.264 level times ten, so 40 is level 4.0.
        if (QLatin1String(c.name) == QLatin1String("P.mp4") && c.kbits == 128) {
            // Level 4.0 at most.
            EXPECT_LE(probe(out, QStringLiteral("stream=level")).section(u' ', 0, 0).toInt(), 40);
        }
        if (c.kbits > 0) {
            EXPECT_GE(soundKbits(out), c.kbits * 0.6);
            EXPECT_LE(soundKbits(out), c.kbits * 1.1);
        }
    }
}

// The speed sets how hard H.264 works on a frame (x264 writes its settings into the stream:
// veryfast searches at subpixel level 2 with one reference, medium 7 with 3, slow 8 with 5);
// the phone preset is fast unless told otherwise; VP9 takes every speed.
TEST_F(ExportTest, TheSpeedSetsTheEncodersEffortAndThePhonePresetIsFast)
{
    // Half a second is enough, since the test reads the encoder's settings and counts frames but
    // measures no bit rate.
    const QString show = writeNoiseShow({1024, 768}, 500);
    struct Case
    {
        QStringList args;
        const char *name;
        const char *settings; // in x264's own words; null: VP9
    };
    // The first case has no option and expects the same as medium, which makes medium the default.
    // A speed given beside the phone preset wins over the preset's own.
    const Case cases[] = {
        {{}, "S.mp4", "ref=3 subme=7 "},
        {{QStringLiteral("--speed"), QStringLiteral("fast")}, "S.mp4", "ref=1 subme=2 "},
        {{QStringLiteral("--speed=medium")}, "S.mkv", "ref=3 subme=7 "},
        {{QStringLiteral("--speed"), QStringLiteral("slow")}, "S.mp4", "ref=5 subme=8 "},
        {{QStringLiteral("--preset"), QStringLiteral("phone")}, "S.mp4", "ref=1 subme=2 "},
        {{QStringLiteral("--preset=phone"), QStringLiteral("--speed=slow")},
         "S.mp4",
         "ref=5 subme=8 "},
        {{QStringLiteral("--speed"), QStringLiteral("fast")}, "S.webm", nullptr},
        {{QStringLiteral("--speed"), QStringLiteral("slow")}, "S.webm", nullptr},
    };
    qsizetype firstFrames = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.args.join(u' ').toStdString() << ' ' << c.name);
        const QString out = input(QLatin1String(c.name));
        const Result r = lumivue(QStringList {QStringLiteral("export"),
                                              show,
                                              QStringLiteral("-o"),
                                              out,
                                              QStringLiteral("--size"),
                                              QStringLiteral("64x48")}
                                 + c.args);
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        if (c.settings) {
            QFile file(out);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            // x264 stores its settings as plain text in the stream, so they can be found in the
            // file's bytes without parsing the container.
            const qsizetype at = bytes.indexOf("options: ");
            ASSERT_GE(at, 0);
            // The text ends with a zero byte, which bounds the search; what follows is video data.
            const QByteArray options = bytes.mid(at, bytes.indexOf('\0', at) - at);
            const QList<QByteArray> wanted = QByteArray(c.settings).trimmed().split(' ');
            for (const QByteArray &setting : wanted) {
                // The spaces on both sides make it a whole setting: without the first one "ref=1"
                // would also be found in "mixed_ref=1", and without the last one in "ref=16".
                EXPECT_TRUE(options.contains(' ' + setting + ' ')) << options.constData();
            }
        } else {
            EXPECT_EQ(probe(out, QStringLiteral("stream=codec_name")), QStringLiteral("vp9 opus"));
        }
        // Every speed holds every frame.
        const qsizetype frames = decode(out, true).size() / (64 * 48 * 3);
        EXPECT_GT(frames, 0);
        if (&c != cases) {
            // Each count is compared with the case before. As one show and one rate serve all
            // cases, a difference means that an encoder lost or delayed frames at the end.
            EXPECT_EQ(frames, firstFrames);
        }
        firstFrames = frames;
    }
}

// The archive preset holds the engine's frames and mix without loss: decoded, they are what
// the encoder was given, byte for byte.
TEST_F(ExportTest, TheArchivePresetHoldsTheFramesAndTheMixExactly)
{
    const QString file = writeShow();
    TImageList thumbnails;
    TSlideList list;
    TSlideShow show(&list, &thumbnails);
    ASSERT_TRUE(show.LoadFromFile(file));
    Exporter::Options options;
    options.output = input(QStringLiteral("Archive.mkv"));
    options.size = QSize(Width, Height);
    options.fps = Fps;
    options.lossless = true;
    QByteArray frames;
    QByteArray sound;
    // Receives what goes to the encoder. The data is copied at once, so the test depends on
    // neither the sample pointer nor the image after the call. A sample is 4 bytes: two channels
    // of 16 bits.
    options.encoded = [&](const std::int16_t *samples, std::int64_t count, const QImage &frame) {
        sound.append(reinterpret_cast<const char *>(samples), count * 4);
        // Some calls bring sound without a picture; their samples are already added above.
        if (frame.isNull())
            return;
        // RGB888 has the byte order of the rgb24 that decode() asks for, so both sides can be
        // compared byte by byte.
        const QImage rgb = frame.convertToFormat(QImage::Format_RGB888);
        // Copied row by row, because QImage may pad its rows to a multiple of four bytes while the
        // decoded frames have no padding.
        for (int y = 0; y < rgb.height(); ++y)
            frames.append(reinterpret_cast<const char *>(rgb.constScanLine(y)), rgb.width() * 3);
    };
    const Exporter::Result result = Exporter::run(show, nullptr, options);
    // Ensures that one picture was handed over for each frame counted, before frameColour() looks
    // into the data.
    ASSERT_EQ(frames.size(), result.frames * Width * Height * 3);
    EXPECT_EQ(probe(options.output, QStringLiteral("stream=codec_name")).section(u' ', 0, 1),
              QStringLiteral("ffv1 flac"));
    // The blends and the tones are there: not one picture and silence.
    EXPECT_GT(colourDistance(frameColour(frames, int(result.frames / 2)), qRgb(0, 0, 0)), 20);
    // The half second from 1 s on, where the first slide's 500 Hz tone plays.
    EXPECT_GT(toneLevel(sound, Rate, Rate / 2, slides[0].frequency), 0.3);

    const QByteArray decodedFrames = decode(options.output, true);
    const QByteArray decodedSound = decode(options.output, false);
    EXPECT_EQ(decodedFrames.size(), frames.size());
    // Compared as one condition, since EXPECT_EQ would print megabytes of data on a failure. The
    // sizes are checked apart and tell more when frames are missing.
    EXPECT_TRUE(decodedFrames == frames);
    EXPECT_EQ(decodedSound.size(), sound.size());
    EXPECT_TRUE(decodedSound == sound);
}

// Frame rates as fractions: every slide starts on the first frame at or after its time (checked
// in the lossless file, where a frame is the slide's colour exactly or not).
TEST_F(ExportTest, FractionalFrameRatesPutEverySlideOnItsFrame)
{
    const QString show = writeShow();
    // One simulation serves all the rates: the show's times in milliseconds don't depend on the
    // frame rate of a file.
    const auto [starts, close] = simulate(show);
    ASSERT_EQ(starts.size(), 3);
    struct Case
    {
        const char *fps;
        const char *probed;
        int num, den;
    };
    // The usual decimal spellings stand for the exact broadcast fractions: 29.97 is 30000/1001 and
    // 23.976 is 24000/1001. Another decimal becomes its own fraction, 12.5 being 25/2.
    const Case cases[] = {
        {"29.97", "30000/1001", 30000, 1001},
        {"30000/1001", "30000/1001", 30000, 1001},
        {"24000/1001", "24000/1001", 24000, 1001},
        {"23.976", "24000/1001", 24000, 1001},
        {"12.5", "25/2", 25, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fps);
        const QString out = input(QStringLiteral("Rate.mkv"));
        const Result r = lumivue({QStringLiteral("export"),
                                  show,
                                  QStringLiteral("-o"),
                                  out,
                                  QStringLiteral("--size"),
                                  QStringLiteral("%1x%2").arg(Width).arg(Height),
                                  QStringLiteral("--fps"),
                                  QLatin1String(c.fps),
                                  QStringLiteral("--preset"),
                                  QStringLiteral("archive")});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_EQ(probe(out, QStringLiteral("stream=r_frame_rate")).section(u' ', 0, 0),
                  QLatin1String(c.probed));
        const QByteArray frames = decode(out, true);
        const qint64 count = frames.size() / (Width * Height * 3);
        // Frame k is at k * den / num seconds: as many as end before the show closes.
        EXPECT_EQ(count, (close * c.num + 1000LL * c.den - 1) / (1000LL * c.den));
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            // Without loss: the slide's own colour from its first frame, the blend before.
            const int first = int((starts[i] * c.num + 1000LL * c.den - 1) / (1000LL * c.den));
            // The lossless file allows a limit of zero. The frame before has to differ at all, so
            // even the last small step of the blend counts.
            EXPECT_EQ(colourDistance(frameColour(frames, first), slides[i].colour), 0);
            EXPECT_GT(colourDistance(frameColour(frames, first - 1), slides[i].colour), 0);
        }
    }
}

// Part of a show: from slide --start to slide --end; and the progress for front ends.
TEST_F(ExportTest, StartAndEndTakePartOfTheShowAndProgressComesAsJson)
{
    const QString show = writeShow();
    struct Case
    {
        QStringList args;
        // Counted from 0 and inclusive, where the options count from 1: --start 2 begins at index
        // 1, and --end=2 ends at index 1.
        int first, last; // slide indexes
    };
    const Case cases[] = {
        {{QStringLiteral("--start"), QStringLiteral("2")}, 1, 2},
        {{QStringLiteral("--end=2")}, 0, 1},
        {{QStringLiteral("--start=2"), QStringLiteral("--end"), QStringLiteral("2")}, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const QString out = input(QStringLiteral("Part.mp4"));
        const Result r = lumivue(QStringList {QStringLiteral("export"),
                                              show,
                                              QStringLiteral("-o"),
                                              out,
                                              QStringLiteral("--size"),
                                              QStringLiteral("%1x%2").arg(Width).arg(Height),
                                              QStringLiteral("--fps"),
                                              QString::number(Fps),
                                              QStringLiteral("--progress"),
                                              QStringLiteral("json")}
                                 + c.args);
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        const QByteArray frames = decode(out, true);
        const int count = int(frames.size() / (Width * Height * 3));
        // Each slide's time holds the blend into it: the first slide's colour after its blend,
        // the last one's at the end.
        const int slideFrames = SlideMs * Fps / 1000;
        // 50 frames a slide plus 6 for the black before the first one: two slides give 106, with 2
        // frames of tolerance for rounding. A partial export begins with the black as well.
        EXPECT_NEAR(count, (c.last - c.first + 1) * slideFrames + 250 * Fps / 1000, 2);
        // Frame 26 is where the first blend ends, at 250 + 800 ms; two frames later the slide
        // stands whatever the rounding.
        EXPECT_LE(colourDistance(frameColour(frames, (250 + BlendMs) * Fps / 1000 + 2),
                                 slides[c.first].colour),
                  6);
        EXPECT_LE(colourDistance(frameColour(frames, count - 1), slides[c.last].colour), 6);

        // One line at the start, then one a second, and the last one at the end.
        const QList<QByteArray> lines = r.out.trimmed().split('\n');
        ASSERT_GE(lines.size(), 2) << r.out.constData();
        const QJsonObject first = QJsonDocument::fromJson(lines.first()).object();
        const QJsonObject last = QJsonDocument::fromJson(lines.last()).object();
        // The default of -1 makes a missing value fail, where toInt() alone would return the
        // expected 0.
        EXPECT_EQ(first.value(QStringLiteral("frame")).toInt(-1), 0);
        // The value must be present and null: for a missing key QJsonValue is undefined, and
        // isNull() is false then. No estimate is possible before the first frame.
        EXPECT_TRUE(first.value(QStringLiteral("remaining")).isNull());
        EXPECT_EQ(last.value(QStringLiteral("frame")).toInt(), count);
        EXPECT_NEAR(last.value(QStringLiteral("time")).toDouble(), double(count) / Fps, 1.0 / Fps);
        EXPECT_GT(last.value(QStringLiteral("speed")).toDouble(), 0);
        // Counts the slides of the exported part, not those of the whole show.
        EXPECT_EQ(last.value(QStringLiteral("slides")).toInt(), c.last - c.first + 1);
        // At the end nothing remains. Again -1 keeps a missing value from passing as 0.
        EXPECT_EQ(last.value(QStringLiteral("remaining")).toDouble(-1), 0);
        EXPECT_TRUE(last.value(QStringLiteral("done")).toBool());
        for (const QByteArray &line : lines)
            EXPECT_TRUE(QJsonDocument::fromJson(line).isObject()) << line.constData();
    }
}

// Sounds of every rate, mono and stereo, WAV, MP3 and Ogg Vorbis, played after ten minutes of
// show: each one starts on its sample in the lossless file, and on the same sample (by the
// container's time stamps) in every other, so nothing drifts over the show.
TEST_F(ExportTest, SoundsOfEveryRateAndFormatLandOnTheirSampleAfterTenMinutes)
{
    QImage grey(64, 48, QImage::Format_RGB32);
    grey.fill(Qt::gray);
    ASSERT_TRUE(grey.save(input(QStringLiteral("Grey.png"))));
    ShowWriter::Show written;
    written.RelocateFiles = true;
    ShowWriter::ItemisedSlide slide;
    slide.PictureName = QStringLiteral("Grey.png");
    slide.PictureWidth = 1024;
    slide.PictureHeight = 768;
    // The first slide is silent and lasts 600000 ms, ten minutes. An error of one sample in a
    // million would already shift the sounds after it by about 29 samples.
    slide.Additional_Time = 600000;
    written.Slides.push_back(slide);
    // A click each: a burst of square wave, full from its first sample.
    QStringList sources;
    // Rates below, at and above the mix's 48000 Hz. Those of the 11025 family have no whole-number
    // ratio to it, so the conversion has to keep fractions.
    for (const int rate : {8000, 11025, 22050, 44100, 48000, 96000}) {
        for (const int channels : {1, 2}) {
            const QString base = QStringLiteral("Click%1-%2").arg(rate).arg(channels);
            const QString wav = input(base + QStringLiteral(".wav"));
            // The burst is 10 ms of a 1000 Hz square wave, at half level and full from the first
            // sample, so its start has a sharp edge. The silence padded after it keeps a codec's
            // or converter's tail from being cut off.
            ASSERT_EQ(TestSupport::run(QStringLiteral("sox"),
                                       {QStringLiteral("-n"),
                                        QStringLiteral("-r"),
                                        QString::number(rate),
                                        QStringLiteral("-c"),
                                        QString::number(channels),
                                        wav,
                                        QStringLiteral("synth"),
                                        QStringLiteral("0.01"),
                                        QStringLiteral("square"),
                                        QStringLiteral("1000"),
                                        QStringLiteral("gain"),
                                        QStringLiteral("-6"),
                                        QStringLiteral("pad"),
                                        QStringLiteral("0"),
                                        QStringLiteral("0.05")}),
                      0);
            sources << base + QStringLiteral(".wav");
            // MP3 has no 96000 Hz.
            for (const char *suffix : {".mp3", ".ogg"}) {
                if (rate == 96000 && QLatin1String(suffix) == QLatin1String(".mp3"))
                    continue;
                // The compressed copies are made from the WAV of the same rate and channels, so
                // the sources differ only by their codec.
                ASSERT_EQ(TestSupport::run(QStringLiteral("ffmpeg"),
                                           {QStringLiteral("-v"),
                                            QStringLiteral("error"),
                                            QStringLiteral("-i"),
                                            wav,
                                            input(base + QLatin1String(suffix))}),
                          0);
                sources << base + QLatin1String(suffix);
            }
        }
    }
    for (const QString &source : sources) {
        // The one slide object is changed and appended again for each source. The ten-minute slide
        // already in the list is a copy and keeps its time and its silence.
        slide.Additional_Time = 300;
        slide.ForeSound.Play_Sound = true;
        slide.ForeSound.FileName = source;
        written.Slides.push_back(slide);
    }
    const QString show = input(QStringLiteral("Rates.sho"));
    ASSERT_TRUE(ShowWriter::writeFile(show, written));
    const auto [starts, close] = simulate(show);
    // One start for the silent slide and one for each source, so starts[i] belongs to sources[i -
    // 1].
    ASSERT_EQ(starts.size(), sources.size() + 1);

    // The left channel, from the file's first decoded sample.
    const auto left = [this](const QString &file) {
        // The pan filter takes the left channel as it is. Mixing a stereo sound down would also
        // change the level and could hide a fault in one channel.
        const Result r = run(QStringLiteral("ffmpeg"),
                             {QStringLiteral("-v"),
                              QStringLiteral("error"),
                              QStringLiteral("-i"),
                              file,
                              QStringLiteral("-map"),
                              QStringLiteral("0:a"),
                              QStringLiteral("-af"),
                              QStringLiteral("pan=mono|c0=c0"),
                              QStringLiteral("-f"),
                              QStringLiteral("s16le"),
                              QStringLiteral("-")});
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        const auto *s = reinterpret_cast<const qint16 *>(r.out.constData());
        return std::vector<qint16>(s, s + r.out.size() / 2);
    };
    const auto exportTo = [&](const QString &out, const QStringList &more) {
        // Sixteen pixels square at one frame a second keep more than ten minutes of video quick to
        // encode. The sound is mixed at its full rate all the same.
        const Result r = lumivue(QStringList {QStringLiteral("export"),
                                              show,
                                              QStringLiteral("-o"),
                                              out,
                                              QStringLiteral("--size"),
                                              QStringLiteral("16x16"),
                                              QStringLiteral("--fps"),
                                              QStringLiteral("1")}
                                 + more);
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
    };

    // Without loss: each click from its slide's sample on, exactly.
    const QString archive = input(QStringLiteral("Rates.mkv"));
    exportTo(archive, {QStringLiteral("--preset"), QStringLiteral("archive")});
    // Serves as the reference for the lossy files: its samples are the mix itself, without changes
    // by a codec.
    const std::vector<qint16> exact = left(archive);
    std::vector<qint64> onsets;
    for (qsizetype i = 1; i < starts.size(); ++i) {
        SCOPED_TRACE(sources[i - 1].toStdString());
        // 48 samples a millisecond, so the expected sample is a whole number; ten minutes alone
        // are 28800000 samples.
        const qint64 at = starts[i] * Rate / 1000;
        qint64 onset = at - Rate / 10;
        // The silent padding and the rest of the 300 ms slide keep the click before out of this
        // search of 100 ms on either side. 3000 is well below the burst's level of about 16000.
        while (onset < at + Rate / 10 && onset < qint64(exact.size())
               && std::abs(exact[std::size_t(onset)]) < 3000)
            ++onset;
        // No tolerance: converted and decoded sounds too must have their first loud sample on the
        // slide's own sample, with the delay of MP3 and Vorbis taken out.
        EXPECT_EQ(onset, at);
        onsets.push_back(onset);
    }

    // Every lossy container: each click where the lossless file has it, by the best match of
    // the two around it (the codecs change the shape a little, not the place).
    for (const char *name : {"Rates.mp4", "Rates.webm", "Rates.mkv"}) {
        SCOPED_TRACE(name);
        const QString out = input(QLatin1String(name));
        exportTo(out, {});
        const std::vector<qint16> sound = left(out);
        const double offset = firstFrameTime(out, "v") - firstFrameTime(out, "a");
        // Turns an index in the lossless sound into one in this file, by the distance between the
        // first sound frame and the first picture in the container's time stamps.
        const qint64 shift = std::llround(offset * Rate);
        std::optional<int> firstLag;
        for (std::size_t c = 0; c < onsets.size(); ++c) {
            SCOPED_TRACE(sources[qsizetype(c)].toStdString());
            // 30 ms around the click: 10 before it, the burst of 10, and 10 after it.
            const qint64 from = onsets[c] - 480;
            constexpr int window = 1440;
            double best = -1;
            int bestLag = 0;
            // The lag with the largest sum of products is the best match, searched up to 2 ms
            // either way. The wave repeats every 48 samples, but one period off a tenth of the
            // burst no longer overlaps, so the sum is smaller.
            for (int lag = -96; lag <= 96; ++lag) {
                double sum = 0;
                for (int k = 0; k < window; ++k) {
                    const qint64 j = from + k + lag + shift;
                    // Samples outside the decoded sound add nothing, as if they were silent.
                    if (j >= 0 && j < qint64(sound.size()))
                        sum += double(exact[std::size_t(from + k)]) * sound[std::size_t(j)];
                }
                if (sum > best) {
                    best = sum;
                    bestLag = lag;
                }
            }
            // On the same sample as the first; the first within the containers' time stamps
            // (Matroska's are whole milliseconds).
            if (!firstLag) {
                firstLag = bestLag;
                EXPECT_LE(std::abs(bestLag), Rate / 1000);
            }
            // One sample of tolerance against the first click, which carries the container's
            // constant rounding. A drift over the following sounds would exceed it.
            EXPECT_LE(std::abs(bestLag - *firstLag), 1);
        }
        QFile::remove(out);
    }
}

namespace {

// The show for the chapters and the text track: four slides, three with a caption of their own
// (tokens, a line break, markup characters), one that waits for the viewer, and a fixed caption
// that names the show.
struct CaptionedSlide
{
    const char *picture;
    QRgb colour;
    const char *caption; // null: none
    const char *drawn; // the caption as drawn, its lines joined by a space
    TSlideDurationType duration;
};
// Besides the number and name tokens, C2 B6 stands for a line break within a caption. The third
// caption's & and < have to survive the escaping in the text track.
const CaptionedSlide captioned[] = {
    {"Red.png",
     qRgb(220, 30, 30),
     "Welcome\xc2\xb6to \xc2\xab"
     "f\xc2\xbb",
     "Welcome to red",
     sdTimeElapsed},
    {"Green.png", qRgb(30, 200, 60), nullptr, nullptr, sdTimeElapsed},
    {"Blue.png",
     qRgb(40, 50, 210),
     "Slide \xc2\xabs\xc2\xbb & <b>",
     "Slide 3 & <b>",
     sdEnterPressed},
    {"Yellow.png", qRgb(230, 220, 40), "The end", "The end", sdTimeElapsed},
};
// Five frames of blend, so each frame moves a fifth of the way and the frame before a slide stands
// is clearly different.
constexpr int CaptionedBlendMs = 200;
// 37.5 frames at 25 a second, so slide starts fall between frames and the rounding up to the next
// one is tested.
constexpr int CaptionedSlideMs = 1500;

// Times of a cue line "00:00:01.234 --> 00:00:02.000" in milliseconds.
std::optional<std::pair<qint64, qint64>> cueTimes(const QString &line)
{
    // WebVTT puts a point before the milliseconds and may leave out the hours, SubRip uses a
    // comma; one pattern takes both. Groups 1 to 4 are the start and 5 to 8 the end.
    static const QRegularExpression pattern(
        QStringLiteral("^(?:(\\d+):)?(\\d\\d):(\\d\\d)[.,](\\d{3}) --> "
                       "(?:(\\d+):)?(\\d\\d):(\\d\\d)[.,](\\d{3})"));
    const QRegularExpressionMatch m = pattern.match(line);
    if (!m.hasMatch())
        return std::nullopt;
    // Missing hours are captured as an empty text, which toLongLong() turns into 0: "00:01.234"
    // and "00:00:01.234" both give 1234.
    auto ms = [&m](int first) {
        return ((m.captured(first).toLongLong() * 60 + m.captured(first + 1).toLongLong()) * 60
                + m.captured(first + 2).toLongLong())
            * 1000
            + m.captured(first + 3).toLongLong();
    };
    return std::pair {ms(1), ms(5)};
}

struct Cue
{
    qint64 start;
    qint64 end;
    QString text;
};

// The cues of a WebVTT or SubRip text, entities read back.
std::vector<Cue> parseCues(const QString &text)
{
    std::vector<Cue> cues;
    const QStringList lines = text.split(u'\n');
    // Lines that aren't times are passed over, which skips the WebVTT header, SubRip's numbers and
    // the blank lines without treating the formats apart.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const auto times = cueTimes(lines[i].trimmed());
        if (!times)
            continue;
        QStringList body;
        // The inner loop moves the outer index, so the lines of a cue aren't looked at again. A
        // blank line ends the cue.
        while (i + 1 < lines.size() && !lines[i + 1].trimmed().isEmpty())
            body << lines[++i].trimmed();
        QString joined = body.join(u' ');
        // &amp; is replaced last. If it came first, an escaped "&amp;lt;" would turn into "&lt;"
        // and then wrongly into "<".
        joined.replace(QLatin1String("&lt;"), QLatin1String("<"));
        joined.replace(QLatin1String("&gt;"), QLatin1String(">"));
        joined.replace(QLatin1String("&amp;"), QLatin1String("&"));
        cues.push_back({times->first, times->second, joined});
    }
    return cues;
}

} // namespace

// Adds a show with captions and the means to read a file's chapters, tags and streams. It takes
// over the environment, the decoding and the colour checks of ExportTest.
struct CaptionExportTest : ExportTest
{
    QString writeCaptionShow()
    {
        ShowWriter::Show show;
        show.RelocateFiles = true;
        // The export takes its title from this caption, with the token replaced by the first
        // slide's number: "Our 1 trip".
        show.StyleSheet.FixedCaptions[0].Lines = {QStringLiteral("Our \u00abs\u00bb trip")};
        for (const CaptionedSlide &plan : captioned) {
            QImage picture(64, 48, QImage::Format_RGB32);
            picture.fill(plan.colour);
            EXPECT_TRUE(picture.save(input(QLatin1String(plan.picture))));
            ShowWriter::ItemisedSlide slide;
            slide.PictureName = QLatin1String(plan.picture);
            slide.PictureWidth = 1024;
            slide.PictureHeight = 768;
            slide.Transition.TransitionNumber = 0; // blend
            slide.Transition.Milliseconds = CaptionedBlendMs;
            slide.Additional_Time = CaptionedSlideMs;
            slide.Duration = plan.duration;
            // A slide without a caption keeps the flag off, so that it gets no cue and its chapter
            // falls back to the slide's number.
            if (plan.caption) {
                slide.Show_Caption = true;
                slide.Caption.Lines = QString::fromUtf8(plan.caption).split(u'\n');
            }
            show.Slides.push_back(slide);
        }
        const QString file = input(QStringLiteral("Trip.sho"));
        EXPECT_TRUE(ShowWriter::writeFile(file, show));
        return file;
    }

    QJsonObject probeJson(const QString &file)
    {
        // One call reads chapters, streams and tags. JSON is used because titles may hold commas
        // and spaces, which would break the comma-separated form.
        const Result r = run(QStringLiteral("ffprobe"),
                             {QStringLiteral("-v"),
                              QStringLiteral("error"),
                              QStringLiteral("-show_chapters"),
                              QStringLiteral("-show_streams"),
                              QStringLiteral("-show_format"),
                              QStringLiteral("-of"),
                              QStringLiteral("json"),
                              file});
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        return QJsonDocument::fromJson(r.out).object();
    }

    // The first frame at or after show time 'ms'.
    static qint64 frameAt(qint64 ms) { return (ms * Fps + 999) / 1000; }
};

// Every preset: one chapter a slide on its first whole frame, named by its caption or its
// number; the captions as a text track, each for its slide's time; the title, the creation
// time and the writer; the first slide as the cover (not in WebM, which has no place for it);
// and the same show gives the same file.
TEST_F(CaptionExportTest, EachPresetCarriesChaptersCaptionsTitleAndCover)
{
    const QString show = writeCaptionShow();
    const QString script = input(QStringLiteral("keys.txt"));
    // The third slide waits for Enter. The same script goes to the simulation and to each export,
    // so their times can be compared.
    TestSupport::writeFile(script, "4500 Enter\n");
    const QString size = QStringLiteral("%1x%2").arg(Width).arg(Height);
    // simulate() passes no key script, so the program is run here with --input and its events are
    // gathered in the same way.
    const auto [starts, close] = [&] {
        const Result r = lumivue({QStringLiteral("play"),
                                  show,
                                  QStringLiteral("--simulate"),
                                  QStringLiteral("--input"),
                                  script,
                                  QStringLiteral("--size"),
                                  size});
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        QList<qint64> times;
        qint64 closed = -1;
        for (const QByteArray &line : r.out.split('\n')) {
            const QJsonObject e = QJsonDocument::fromJson(line).object();
            if (e.value(QStringLiteral("event")).toString() == u"slide")
                times << e.value(QStringLiteral("t")).toInteger();
            if (e.value(QStringLiteral("event")).toString() == u"close")
                closed = e.value(QStringLiteral("t")).toInteger();
        }
        return std::pair {times, closed};
    }();
    ASSERT_EQ(starts.size(), 4);
    // The show's length in frames, rounded up; it is the end of the last chapter and of the last
    // cue.
    const qint64 lastFrame = frameAt(close);

    struct Case
    {
        const char *name;
        QStringList args;
        const char *text; // the text track's codec
        const char *cover; // the cover's codec; null: none
    };
    const Case cases[] = {
        {"Web.mp4", {}, "mov_text", "mjpeg"},
        {"Phone.mp4", {QStringLiteral("--preset"), QStringLiteral("phone")}, "mov_text", "mjpeg"},
        {"Archive.mkv", {QStringLiteral("--preset"), QStringLiteral("archive")}, "webvtt", "png"},
        {"Web.webm", {}, "webvtt", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = input(QLatin1String(c.name));
        auto exportShow = [&] {
            QProcess process;
            QProcessEnvironment env = environment();
            // Fixes the creation time, here 2021-02-03 04:05:06 UTC. With the clock's time in the
            // file two exports could not be equal byte for byte.
            env.insert(QStringLiteral("SOURCE_DATE_EPOCH"), QStringLiteral("1612325106"));
            process.setProcessEnvironment(env);
            process.start(TestSupport::programPath(),
                          QStringList {QStringLiteral("export"),
                                       show,
                                       QStringLiteral("-o"),
                                       out,
                                       QStringLiteral("--size"),
                                       size,
                                       QStringLiteral("--fps"),
                                       QString::number(Fps),
                                       QStringLiteral("--input"),
                                       script}
                              + c.args);
            EXPECT_TRUE(process.waitForFinished(120000));
            EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
            return TestSupport::readFile(out);
        };
        // Kept for the comparison at the end of the case, where the second export overwrites the
        // file.
        const QByteArray first = exportShow();
        const QJsonObject probed = probeJson(out);

        // The chapters, on the frames where the slides stand whole.
        const QJsonArray chapters = probed.value(QStringLiteral("chapters")).toArray();
        ASSERT_EQ(chapters.size(), 4);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            const QJsonObject chapter = chapters[i].toObject();
            const qint64 from = frameAt(starts[i]);
            // A chapter ends on the frame where the next begins, so the four leave neither gaps
            // nor overlaps.
            const qint64 to = i + 1 < 4 ? frameAt(starts[i + 1]) : lastFrame;
            // MP4 readers take the first chapter from the file's start.
            const bool fromZero = i == 0 && QLatin1String(c.name).endsWith(QLatin1String(".mp4"));
            // ffprobe gives the times as texts, hence the conversion. Half a millisecond allows
            // for a container that stores whole milliseconds.
            EXPECT_NEAR(chapter.value(QStringLiteral("start_time")).toString().toDouble(),
                        fromZero ? 0.0 : double(from) / Fps,
                        0.0005);
            EXPECT_NEAR(chapter.value(QStringLiteral("end_time")).toString().toDouble(),
                        double(to) / Fps,
                        0.0005);
            const QString title = chapter.value(QStringLiteral("tags"))
                                      .toObject()
                                      .value(QStringLiteral("title"))
                                      .toString();
            // The second slide has no caption, so its chapter has to be called "Slide 2".
            EXPECT_EQ(title,
                      captioned[i].drawn ? QString::fromUtf8(captioned[i].drawn)
                                         : QStringLiteral("Slide %1").arg(i + 1));
        }
        // The chapter's first frame is the slide's, the frame before it still the blend.
        const QByteArray frames = decode(out, true);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            const int from = int(frameAt(starts[i]));
            EXPECT_LE(colourDistance(frameColour(frames, from), captioned[i].colour), 6);
            // The blend has five frames, so the frame before still lacks a good part of the
            // change. A chapter mark one frame too late or too early would fail one of the two
            // checks.
            EXPECT_GT(colourDistance(frameColour(frames, from - 1), captioned[i].colour), 6);
        }

        // The text track: each caption from its slide's first whole frame to the next slide's.
        QJsonObject text, cover;
        // Streams are found by their kind and not by their position, as the containers may order
        // the extras differently. A cover is a video stream marked as an attached picture.
        for (const QJsonValue &value : probed.value(QStringLiteral("streams")).toArray()) {
            const QJsonObject stream = value.toObject();
            if (stream.value(QStringLiteral("codec_type")).toString() == u"subtitle")
                text = stream;
            if (stream.value(QStringLiteral("disposition"))
                    .toObject()
                    .value(QStringLiteral("attached_pic"))
                    .toInt()
                == 1)
                cover = stream;
        }
        EXPECT_EQ(text.value(QStringLiteral("codec_name")).toString(), QLatin1String(c.text));
        // Not shown unless asked for: the captions are in the picture already (an MP4 player
        // takes its first text track as on).
        if (QLatin1String(c.text) != QLatin1String("mov_text")) {
            EXPECT_EQ(text.value(QStringLiteral("disposition"))
                          .toObject()
                          .value(QStringLiteral("default"))
                          .toInt(),
                      0);
        }
        // -copyts keeps the file's own times; ffmpeg might otherwise shift them so that the output
        // begins at zero. Converting to WebVTT lets one parser read both kinds of text track.
        const Result cues = run(QStringLiteral("ffmpeg"),
                                {QStringLiteral("-v"),
                                 QStringLiteral("error"),
                                 QStringLiteral("-copyts"),
                                 QStringLiteral("-i"),
                                 out,
                                 QStringLiteral("-map"),
                                 QStringLiteral("0:s:0"),
                                 QStringLiteral("-f"),
                                 QStringLiteral("webvtt"),
                                 QStringLiteral("-")});
        ASSERT_EQ(cues.code, 0) << cues.err.toStdString();
        const std::vector<Cue> parsed = parseCues(QString::fromUtf8(cues.out));
        // Three captions for four slides: the one without text must not leave an empty cue.
        ASSERT_EQ(parsed.size(), 3u) << cues.out.toStdString();
        // Counts the cues apart from the slides, because the slide without a caption has none.
        int cue = 0;
        for (int i = 0; i < 4; ++i) {
            if (!captioned[i].drawn)
                continue;
            SCOPED_TRACE(i);
            // Whole frames turned back into time: a start at 450 ms is 11.25 frames, so frame 12,
            // and the cue begins at 480 ms.
            const qint64 from = frameAt(starts[i]) * 1000 / Fps;
            const qint64 to = (i + 1 < 4 ? frameAt(starts[i + 1]) : lastFrame) * 1000 / Fps;
            // One millisecond of tolerance, since the time passes through the container's units
            // and ffmpeg's conversion.
            EXPECT_NEAR(double(parsed[std::size_t(cue)].start), double(from), 1.0);
            EXPECT_NEAR(double(parsed[std::size_t(cue)].end), double(to), 1.0);
            EXPECT_EQ(parsed[std::size_t(cue)].text, QString::fromUtf8(captioned[i].drawn));
            ++cue;
        }

        // The title from the fixed caption, the time from SOURCE_DATE_EPOCH, the writer.
        const QJsonObject tags = probed.value(QStringLiteral("format"))
                                     .toObject()
                                     .value(QStringLiteral("tags"))
                                     .toObject();
        EXPECT_EQ(tags.value(QStringLiteral("title")).toString(), QStringLiteral("Our 1 trip"));
        EXPECT_EQ(tags.value(QStringLiteral("creation_time")).toString(),
                  QStringLiteral("2021-02-03T04:05:06.000000Z"));
        // Matroska and WebM keep tag names in capitals, MP4 in small letters, and a JSON lookup
        // tells them apart.
        const QString writer = tags.contains(QStringLiteral("encoder"))
            ? tags.value(QStringLiteral("encoder")).toString()
            : tags.value(QStringLiteral("ENCODER")).toString();
        EXPECT_TRUE(writer.startsWith(QStringLiteral("lumivue "))) << writer.toStdString();

        // The cover: the first slide whole.
        if (c.cover) {
            EXPECT_EQ(cover.value(QStringLiteral("codec_name")).toString(), QLatin1String(c.cover))
                << QJsonDocument(probed).toJson().toStdString();
            // The stream is chosen by the index found above. It is scaled to the frame size
            // because frameColour() expects data of exactly that size.
            const Result picture
                = run(QStringLiteral("ffmpeg"),
                      {QStringLiteral("-v"),
                       QStringLiteral("error"),
                       QStringLiteral("-i"),
                       out,
                       QStringLiteral("-map"),
                       QStringLiteral("0:%1").arg(cover.value(QStringLiteral("index")).toInt()),
                       QStringLiteral("-frames:v"),
                       QStringLiteral("1"),
                       QStringLiteral("-s"),
                       size,
                       QStringLiteral("-f"),
                       QStringLiteral("rawvideo"),
                       QStringLiteral("-pix_fmt"),
                       QStringLiteral("rgb24"),
                       QStringLiteral("-")});
            ASSERT_EQ(picture.out.size(), qsizetype(Width) * Height * 3)
                << picture.err.toStdString();
            EXPECT_LE(colourDistance(frameColour(picture.out, 0), captioned[0].colour), 6);
        } else {
            EXPECT_TRUE(cover.isEmpty());
        }

        // Again: the same bytes.
        EXPECT_TRUE(exportShow() == first);
    }
    EXPECT_EQ(leftInTmp(), QStringList());
}

// --subtitles: the captions go to a side file (WebVTT or SubRip) and the video has no text
// track; the caller gets the timeline, the slide that waited for the viewer marked.
TEST_F(CaptionExportTest, TheCaptionsGoToASideFileAndTheTimelineToTheCaller)
{
    const QString file = writeCaptionShow();
    // Both side formats are written from the same show, each with a newly loaded one, so nothing
    // remains from the first export.
    for (const char *name : {"Trip.vtt", "Trip.srt"}) {
        SCOPED_TRACE(name);
        TImageList thumbnails;
        TSlideList list;
        TSlideShow show(&list, &thumbnails);
        ASSERT_TRUE(show.LoadFromFile(file));
        Exporter::Options options;
        options.output = input(QStringLiteral("Trip.mkv"));
        options.size = QSize(Width, Height);
        options.fps = Fps;
        // There is no key script here: the third slide waits 700 ms and then goes on.
        options.waitMs = 700;
        options.subtitles = input(QLatin1String(name));
        QList<qint64> starts, waits;
        // The events of the run itself are the reference for the timeline it returns, as the
        // simulation would stop at the wait without a key.
        options.events = [&](const QJsonObject &e) {
            const QString kind = e.value(QStringLiteral("event")).toString();
            if (kind == u"slide")
                starts << e.value(QStringLiteral("t")).toInteger();
            if (kind == u"waiting")
                waits << e.value(QStringLiteral("t")).toInteger();
        };
        const Exporter::Result result = Exporter::run(show, nullptr, options);
        ASSERT_EQ(starts.size(), 4);
        ASSERT_EQ(waits.size(), 1);

        const Timeline &timeline = result.shown;
        // The timeline repeats the result's length, so a caller can work with it alone.
        EXPECT_EQ(timeline.frames, result.frames);
        EXPECT_EQ(timeline.durationMs, result.durationMs);
        ASSERT_EQ(timeline.slides.size(), 4u);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            const Timeline::Slide &slide = timeline.slides[std::size_t(i)];
            EXPECT_EQ(slide.index, i);
            // This startMs is when the slide stands complete, unlike the startMs in
            // result.timeline, which is when the change to it begins.
            EXPECT_EQ(slide.startMs, starts[i]);
            EXPECT_EQ(slide.firstFrame, frameAt(starts[i]));
            // A slide lasts until the next one stands, so the blend into the next belongs to it.
            // The last one ends with the show.
            EXPECT_EQ(slide.endMs, i + 1 < 4 ? starts[i + 1] : result.durationMs);
            EXPECT_EQ(slide.endFrame, i + 1 < 4 ? frameAt(starts[i + 1]) : result.frames);
            // simplified() joins the lines, since the first caption is drawn on two and the table
            // has them on one.
            EXPECT_EQ(slide.caption.simplified(),
                      captioned[i].drawn ? QString::fromUtf8(captioned[i].drawn) : QString());
            EXPECT_EQ(slide.waited, i == 2);
            // The third slide is the one that waits; the others have -1 and not 0, which would be
            // a valid time.
            EXPECT_EQ(slide.waitMs, i == 2 ? waits[0] : -1);
        }

        // The side file, and no text track.
        const std::vector<Cue> cues
            = parseCues(QString::fromUtf8(TestSupport::readFile(options.subtitles)));
        ASSERT_EQ(cues.size(), 3u);
        int cue = 0;
        for (int i = 0; i < 4; ++i) {
            if (!captioned[i].drawn)
                continue;
            const Timeline::Slide &slide = timeline.slides[std::size_t(i)];
            // Equal without tolerance: a frame is exactly 40 ms at this rate, and the side file
            // holds whole milliseconds without passing through a container.
            EXPECT_EQ(cues[std::size_t(cue)].start, slide.firstFrame * 1000 / Fps);
            EXPECT_EQ(cues[std::size_t(cue)].end, slide.endFrame * 1000 / Fps);
            EXPECT_EQ(cues[std::size_t(cue)].text, QString::fromUtf8(captioned[i].drawn));
            ++cue;
        }
        // With a side file the captions must not be in the video a second time as a text track.
        EXPECT_FALSE(probe(options.output, QStringLiteral("stream=codec_type"))
                         .contains(QStringLiteral("subtitle")));
    }
}
