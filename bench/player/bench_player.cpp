// Slide-change latency and memory of the player: a looping show of large JPEG pictures, played
// offscreen at 1920 x 1080 on the manual clock, so the figures are the machine's work alone.

#include "bench/BenchSupport.h"
#include "document/SlideShow.h"
#include "player/ShowWindow.h"
#include "player/Simulation.h"
#include "player/SlideCanvas.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

// Builds a looping show of generated pictures, plays it through Simulation::run and collects two
// series in its callbacks: the time from each change to the next presented frame, and resident
// memory once per pass through the pictures.
int main(int argc, char **argv)
{
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screen.json"));
    {
        // The inner scope closes the file, which flushes the JSON to disk before QApplication
        // starts the platform plugin that reads it.
        QFile json(config);
        if (!json.open(QIODevice::WriteOnly))
            return 1;
        json.write("{\"screens\":[{\"name\":\"s\",\"width\":1920,\"height\":1080,"
                   "\"logicalDpi\":96,\"logicalBaseDpi\":96,\"dpr\":1}]}");
    }
    // Qt reads these variables while QApplication is constructed, so they have to be set before
    // it.
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toLocal8Bit());
    qputenv("QT_NO_GLIB", "1");
    QApplication app(argc, argv);
    // atoi() gives 0 for text that is not a number, and max() lifts that to 1, which also keeps
    // the modulo by pictures below from dividing by zero.
    const int pictures = argc > 1 ? std::max(1, atoi(argv[1])) : 4;
    const int changes = argc > 2 ? std::max(1, atoi(argv[2])) : 200;

    TSlideShow show;
    show.DesignWidth = 1920;
    show.DesignHeight = 1080;
    show.LoopShow = true;
    for (int i = 0; i < pictures; ++i) {
        const QString file = dir.filePath(QStringLiteral("p%1.jpg").arg(i));
        // 24-megapixel photos, made by ImageMagick (a plasma enlarged, with grain for detail).
        if (QProcess::execute(QStringLiteral("convert"),
                              {QStringLiteral("-size"),
                               QStringLiteral("1500x1000"),
                               QStringLiteral("-seed"),
                               QString::number(i + 1),
                               QStringLiteral("plasma:fractal"),
                               QStringLiteral("-resize"),
                               QStringLiteral("6000x4000!"),
                               QStringLiteral("-attenuate"),
                               QStringLiteral("0.3"),
                               QStringLiteral("+noise"),
                               QStringLiteral("Gaussian"),
                               QStringLiteral("-quality"),
                               QStringLiteral("90"),
                               file})
            != 0) {
            std::fprintf(stderr, "bench_player: convert failed\n");
            return 1;
        }
        auto *slide = new TSlide(&show);
        slide->FileName = file;
        // 6000 x 4000 scaled to a height of 1080 is 1620 wide, so the 3:2 shape is kept.
        slide->PictureWidth = 1620;
        slide->PictureHeight = 1080;
        slide->Duration = sdTimeElapsed;
        slide->Additional_Time = 2000;
        slide->Transition.TransitionNumber = static_cast<std::uint8_t>(25 + i); // circles
        slide->Transition.Milliseconds = 1000;
        slide->AddToShow(&show, show.SlideCount());
    }

    std::vector<double> latencies;
    std::vector<long> memory;
    QElapsedTimer change;
    bool waitingForFrame = false;
    int done = 0;
    Simulation::run(
        show,
        nullptr,
        {},
        [&](const QJsonObject &e) {
            if (e.value(QStringLiteral("event")).toString() != u"slide")
                return;
            ++done;
            // One sample per pass: 4 pictures and 200 changes give 50 figures, taken at the same
            // picture each time, so growth between them is not a difference between slides.
            if (done % pictures == 0)
                memory.push_back(residentKiB());
            if (done >= changes) {
                // The event carries only JSON, so the player window is looked up among the
                // top-level widgets in order to end the looping show.
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (auto *f = qobject_cast<TSlidePrepForm *>(w)) {
                        f->StopPending = true;
                        f->FinishSlide();
                    }
            }
        },
        24LL * 3600 * 1000,
        [&](TSlidePrepForm *f) {
            f->OnChangeStarted = [&] {
                change.start();
                waitingForFrame = true;
            };
            f->SlideCanvas->onPresented = [&] {
                // Only the first frame after a change counts; the later frames of the transition
                // find the flag cleared and add nothing.
                if (waitingForFrame) {
                    latencies.push_back(double(change.nsecsElapsed()) / 1e6);
                    waitingForFrame = false;
                }
            };
        });

    // at() picks by position, so the latencies must be in ascending order first.
    std::sort(latencies.begin(), latencies.end());
    // The index is rounded down: with 200 latencies the median is element 99 (0.5 * 199 = 99.5)
    // and p90 element 179. Without any latency the result is 0.
    auto at = [&](double q) {
        return latencies.empty() ? 0.0 : latencies[std::size_t(q * double(latencies.size() - 1))];
    };
    std::printf("changes: %d of %d pictures at 1920x1080\n", done, pictures);
    std::printf("change to first frame: median %.2f ms, p90 %.2f ms, max %.2f ms\n",
                at(0.5),
                at(0.9),
                at(1.0));
    std::printf("resident memory after each loop (MiB):");
    for (long kib : memory)
        std::printf(" %.0f", double(kib) / 1024.0);
    std::printf("\n");
    return 0;
}
