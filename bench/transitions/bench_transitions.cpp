// Frame rendering speed of the transition effects, and a comparison with FFmpeg's xfade filter.
//
//   bench_transitions [Google Benchmark options]   per row, size and thread count
//   bench_transitions --compare [--ffmpeg PATH]    ours against xfade at 1920 x 1080, 2 threads
//   bench_transitions --hashes                     SHA-1 of roll and waterfall frames, every
//                                                  direction and option (check_frames.sh compares
//                                                  them with frame_hashes.txt)
//   bench_transitions --dump DIR [FILTER]          the same frames written into DIR (only the
//                                                  cases whose name holds FILTER)
//   bench_transitions --diff DIR [FILTER]          the same frames compared with those in DIR:
//                                                  which cases differ, in how many pixels, by
//                                                  how much

#include "transitions/ContactSheet.h"
#include "transitions/TransitionEffect.h"
#include "transitions/TransitionExec.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

struct Pictures
{
    QImage a, b;
};

const Pictures &pictures(QSize size)
{
    static std::map<int, Pictures> cache;
    Pictures &p = cache[size.width() * 100000 + size.height()];
    if (p.a.isNull())
        p = {ContactSheet::oldPicture(size), ContactSheet::newPicture(size)};
    return p;
}

QSize sizeFor(std::int64_t height)
{
    return height >= 2160 ? QSize(3840, 2160) : QSize(1920, 1080);
}

TTransition settingsFor(int row, QSize size)
{
    TTransition s;
    s.TransitionNumber = static_cast<std::uint8_t>(row);
    // A show designed for 1024 x 768; wipes and rolls with a visible band.
    s.BandWidth = 40;
    return scaledTransition(s, size, QSize(1024, 768), {});
}

// One frame of a row at a size and thread count, after the per-size data was prepared; the
// optional fourth argument is the direction (for the roll and the waterfall, whose diagonal
// directions take other paths than their defaults).
void BM_Frame(benchmark::State &state)
{
    const int row = static_cast<int>(state.range(0));
    const QSize size = sizeFor(state.range(1));
    TTransitionEffect::setThreadCount(static_cast<int>(state.range(2)));
    const Pictures &p = pictures(size);
    TTransition settings = settingsFor(row, size);
    if (state.range(3) != tedNone)
        settings.Direction = static_cast<std::uint8_t>(state.range(3));
    const std::unique_ptr<TTransitionEffect> effect = CreateEffect(settings);
    QImage out;
    effect->RenderFrame(p.a, p.b, 0.5, out);
    int i = 0;
    for (auto _ : state) {
        effect->RenderFrame(p.a, p.b, 0.05 + 0.9 * ((i++ % 64) / 63.0), out);
        benchmark::DoNotOptimize(out.constBits());
    }
    state.counters["fps"]
        = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    TTransitionEffect::setThreadCount(0);
}

// Preparing a row for a size (the threshold maps), on all cores.
void BM_Prepare(benchmark::State &state)
{
    const int row = static_cast<int>(state.range(0));
    const QSize size = sizeFor(state.range(1));
    const Pictures &p = pictures(size);
    QImage out;
    for (auto _ : state) {
        const std::unique_ptr<TTransitionEffect> effect = CreateEffect(settingsFor(row, size));
        effect->RenderFrame(p.a, p.b, 0.5, out);
    }
}

void registerAll()
{
    for (int row = 0; row < TransitionEffectCount; ++row) {
        for (int height : {1080, 2160})
            for (int threads : {1, 2})
                benchmark::RegisterBenchmark("Frame", BM_Frame)
                    ->Args({row, height, threads, tedNone})
                    ->ArgNames({"row", "h", "threads", "dir"})
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
        if (row >= TransitionEffectCount - 2) // roll and waterfall: every direction
            for (int dir = tedRight; dir <= tedOut; ++dir)
                for (int height : {1080, 2160})
                    benchmark::RegisterBenchmark("Frame", BM_Frame)
                        ->Args({row, height, 2, dir})
                        ->ArgNames({"row", "h", "threads", "dir"})
                        ->Unit(benchmark::kMillisecond)
                        ->UseRealTime();
        benchmark::RegisterBenchmark("Prepare", BM_Prepare)
            ->Args({row, 1080})
            ->ArgNames({"row", "h"})
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
}

// ---------------------------------------------------------------------------------------------
// Against FFmpeg's xfade

double ourFrameMs(int row, std::uint8_t direction, QSize size, int frames)
{
    TTransition s = settingsFor(row, size);
    s.Direction = direction;
    TTransitionEffect::setThreadCount(2);
    const Pictures &p = pictures(size);
    const std::unique_ptr<TTransitionEffect> effect = CreateEffect(s);
    QImage out;
    effect->RenderFrame(p.a, p.b, 0.5, out);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < frames; ++i)
        effect->RenderFrame(p.a, p.b, (i + 0.5) / frames, out);
    const double ms = double(timer.nsecsElapsed()) / 1e6 / frames;
    TTransitionEffect::setThreadCount(0);
    return ms;
}

// Wall time of one ffmpeg run of 'frames' transition frames between the two pictures.
double ffmpegRunMs(const QString &ffmpeg, const QString &dir, const QString &transition, int frames)
{
    const QString loop
        = QStringLiteral("format=gbrp,loop=loop=%1:size=1:start=0,setpts=N/(25*TB)").arg(frames);
    const QString graph = QStringLiteral("[0]%1[a];[1]%1[b];[a][b]xfade=transition=%2:duration=%3:"
                                         "offset=0,format=gbrp")
                              .arg(loop, transition, QString::number(frames / 25.0));
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(ffmpeg,
                  {"-hide_banner",
                   "-loglevel",
                   "error",
                   "-nostdin",
                   "-filter_threads",
                   "2",
                   "-i",
                   dir + "/a.png",
                   "-i",
                   dir + "/b.png",
                   "-filter_complex",
                   graph,
                   "-f",
                   "null",
                   "-"});
    if (!process.waitForFinished(600000) || process.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", process.readAllStandardError().constData());
        return -1;
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

int compare(const QString &ffmpeg)
{
    const QSize size(1920, 1080);
    QTemporaryDir dir;
    if (!dir.isValid() || !pictures(size).a.save(dir.filePath("a.png"))
        || !pictures(size).b.save(dir.filePath("b.png"))) {
        std::fprintf(stderr, "cannot write the test pictures\n");
        return 1;
    }
    struct Pair
    {
        const char *xfade;
        int row;
        std::uint8_t direction;
    };
    const Pair pairs[] = {{"fade", 0, tedNone},
                          {"wipeleft", 151, tedLeft},
                          {"slideleft", 150, tedLeft},
                          {"circleopen", 22, tedNone},
                          {"dissolve", 56, tedNone},
                          {"radial", 71, tedNone}};
    std::printf(
        "1920 x 1080, 2 threads; xfade per frame = (run of 250 frames - run of 50) / 200\n");
    std::printf("%-11s %5s %12s %12s %8s\n", "xfade", "row", "ours ms", "xfade ms", "ratio");
    for (const Pair &p : pairs) {
        const double ours = ourFrameMs(p.row, p.direction, size, 200);
        const double shortRun = ffmpegRunMs(ffmpeg, dir.path(), p.xfade, 50);
        const double longRun = ffmpegRunMs(ffmpeg, dir.path(), p.xfade, 250);
        if (shortRun < 0 || longRun < 0)
            return 1;
        const double theirs = (longRun - shortRun) / 200;
        std::printf(
            "%-11s %5d %12.3f %12.3f %7.1fx\n", p.xfade, p.row, ours, theirs, theirs / ours);
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Frame fingerprints, so that a faster drawing can be shown to draw the same pixels

// Every roll and waterfall case: size, row, direction and option, the frames at nine moments.
struct FrameCase
{
    QSize size;
    int row, direction;
    const char *option;
    bool unroll, flat;
};

std::vector<FrameCase> frameCases()
{
    struct Option
    {
        const char *name;
        bool unroll, flat;
    };
    const Option options[]
        = {{"plain", false, false}, {"unroll", true, false}, {"flat", false, true}};
    std::vector<FrameCase> cases;
    for (const QSize size : {QSize(3840, 2160), QSize(333, 187), QSize(64, 200)})
        for (int row : {TransitionEffectCount - 2, TransitionEffectCount - 1})
            for (int dir = tedNone; dir <= tedOut; ++dir)
                for (const Option &o : options) {
                    if (row == TransitionEffectCount - 1 && (o.unroll || o.flat))
                        continue; // the waterfall has no such options
                    cases.push_back({size, row, dir, o.name, o.unroll, o.flat});
                }
    return cases;
}

constexpr double frameMoments[] = {0.0, 0.05, 0.2, 0.35, 0.5, 0.65, 0.8, 0.95, 1.0};

// Calls 'frame' with each frame of a case (threads: the thread count to draw it with).
template<class Frame> void renderCase(const FrameCase &c, int threads, Frame frame)
{
    TTransition s = settingsFor(c.row, c.size);
    s.Direction = static_cast<std::uint8_t>(c.direction);
    s.Unroll = c.unroll;
    s.ThreeD = !c.flat;
    const std::unique_ptr<TTransitionEffect> effect = CreateEffect(s);
    TTransitionEffect::setThreadCount(threads);
    const Pictures &p = pictures(c.size);
    QImage out;
    for (double t : frameMoments) {
        effect->RenderFrame(p.a, p.b, t, out);
        frame(t, out);
    }
    TTransitionEffect::setThreadCount(0);
}

QString caseName(const FrameCase &c)
{
    return QStringLiteral("%1x%2-row%3-dir%4-%5")
        .arg(c.size.width())
        .arg(c.size.height())
        .arg(c.row)
        .arg(c.direction)
        .arg(QLatin1String(c.option));
}

int printHashes()
{
    for (const FrameCase &c : frameCases())
        // Threads split the rows differently; the pixels must not depend on it.
        for (int threads : {1, 2}) {
            QCryptographicHash hash(QCryptographicHash::Sha1);
            renderCase(c, threads, [&](double, const QImage &out) {
                hash.addData(QByteArrayView(reinterpret_cast<const char *>(out.constBits()),
                                            out.sizeInBytes()));
            });
            std::printf("%dx%d row %d dir %d %s threads %d %s\n",
                        c.size.width(),
                        c.size.height(),
                        c.row,
                        c.direction,
                        c.option,
                        threads,
                        hash.result().toHex().constData());
        }
    return 0;
}

// Writes the frames of every case whose name holds FILTER into DIR, one file per case (the
// frames one after another, each compressed).
int dumpFrames(const QString &dir, const QString &filter)
{
    QDir().mkpath(dir);
    for (const FrameCase &c : frameCases()) {
        if (!caseName(c).contains(filter))
            continue;
        QFile file(dir + u'/' + caseName(c) + QStringLiteral(".frames"));
        if (!file.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            return 1;
        }
        QDataStream stream(&file);
        renderCase(c, 2, [&](double, const QImage &out) {
            stream << qCompress(out.constBits(), int(out.sizeInBytes()), 1);
        });
    }
    return 0;
}

// Compares the frames of every case whose name holds FILTER with those --dump wrote into DIR:
// per case that differs, how many pixels differ, by how much at most (in any channel) and the
// frame of the most.
int diffFrames(const QString &dir, const QString &filter)
{
    int differing = 0;
    for (const FrameCase &c : frameCases()) {
        if (!caseName(c).contains(filter))
            continue;
        QFile file(dir + u'/' + caseName(c) + QStringLiteral(".frames"));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(file.fileName()));
            return 1;
        }
        QDataStream stream(&file);
        qint64 pixels = 0, total = 0, most = 0;
        int largest = 0;
        double mostAt = 0;
        renderCase(c, 2, [&](double t, const QImage &out) {
            QByteArray packed;
            stream >> packed;
            const QByteArray before = qUncompress(packed);
            const auto *a = reinterpret_cast<const std::uint32_t *>(before.constData());
            const auto *b = reinterpret_cast<const std::uint32_t *>(out.constBits());
            const qint64 n = std::min<qint64>(before.size(), out.sizeInBytes()) / 4;
            qint64 here = 0;
            for (qint64 i = 0; i < n; ++i)
                if ((a[i] ^ b[i]) & 0xFFFFFFu) {
                    ++here;
                    for (int shift : {0, 8, 16})
                        largest = std::max(
                            largest,
                            std::abs(int(a[i] >> shift & 0xFF) - int(b[i] >> shift & 0xFF)));
                }
            pixels += here;
            total += out.width() * out.height();
            if (here > most) {
                most = here;
                mostAt = t;
            }
        });
        if (pixels == 0)
            continue;
        ++differing;
        std::printf("%s: %lld of %lld pixels differ (%.4f %%), by at most %d; most at t = %.2f "
                    "(%lld)\n",
                    qPrintable(caseName(c)),
                    static_cast<long long>(pixels),
                    static_cast<long long>(total),
                    100.0 * double(pixels) / double(total),
                    largest,
                    mostAt,
                    static_cast<long long>(most));
    }
    std::printf("%d cases differ\n", differing);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // fonts for the test pictures
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--compare") == 0) {
            QString ffmpeg = QStringLiteral("ffmpeg");
            if (i + 2 < argc && std::strcmp(argv[i + 1], "--ffmpeg") == 0)
                ffmpeg = QString::fromLocal8Bit(argv[i + 2]);
            return compare(ffmpeg);
        }
        if (std::strcmp(argv[i], "--hashes") == 0)
            return printHashes();
        const bool dump = std::strcmp(argv[i], "--dump") == 0;
        if ((dump || std::strcmp(argv[i], "--diff") == 0) && i + 1 < argc) {
            const QString dir = QString::fromLocal8Bit(argv[i + 1]);
            const QString filter = i + 2 < argc ? QString::fromLocal8Bit(argv[i + 2]) : QString();
            return dump ? dumpFrames(dir, filter) : diffFrames(dir, filter);
        }
    }
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
