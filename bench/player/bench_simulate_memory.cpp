// Resident memory of a long simulated show: a looping show of two slides with a looping
// background sound, played on the manual clock for MINUTES of show time (default 1440, a day).
// The simulation keeps no audio, so the figure stays flat as the show goes on. With "paused"
// after MINUTES the show is paused at 1000 ms and the only key left lies beyond the end: the
// wall time is that of a paused show (its sound's end watch still polling) reaching the limit.

#include "bench/BenchSupport.h"
#include "document/SlideShow.h"
#include "player/ShowWindow.h"
#include "player/Simulation.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_NO_GLIB", "1");
    QApplication app(argc, argv);
    const int minutes = argc > 1 ? std::max(1, atoi(argv[1])) : 24 * 60;
    const bool paused = argc > 2 && qstrcmp(argv[2], "paused") == 0;
    constexpr std::int64_t kSample = 600000; // one figure every ten minutes of show time

    QTemporaryDir dir;
    const QString music = dir.filePath(QStringLiteral("music.wav"));
    if (QProcess::execute(QStringLiteral("sox"),
                          {QStringLiteral("-n"),
                           QStringLiteral("-r"),
                           QStringLiteral("44100"),
                           QStringLiteral("-c"),
                           QStringLiteral("2"),
                           music,
                           QStringLiteral("synth"),
                           QStringLiteral("10"),
                           QStringLiteral("sine"),
                           QStringLiteral("440")})
        != 0) {
        std::fprintf(stderr, "bench_simulate_memory: sox failed\n");
        return 1;
    }
    TSlideShow show;
    show.DesignWidth = 800;
    show.DesignHeight = 800;
    show.LoopShow = true;
    for (int i = 0; i < 2; ++i) {
        auto *slide = new TSlide(&show);
        slide->Duration = sdTimeElapsed;
        slide->Additional_Time = 600000; // ten minutes
        slide->Transition.Milliseconds = 500;
        slide->AddToShow(&show, show.SlideCount());
    }
    show.Slide(0)->BackSound.Play_Sound = true;
    show.Slide(0)->BackSound.FileName = music;
    show.Slide(0)->BackSound.Loop = true;

    std::vector<long> memory {residentKiB()};
    std::int64_t nextSample = kSample;
    QElapsedTimer wall;
    wall.start();
    QList<Simulation::ScriptedKey> script;
    if (paused)
        script = {{1000, QStringLiteral("P"), {}},
                  {std::int64_t(minutes + 1) * 60000, QStringLiteral("P"), {}}};
    Simulation::run(
        show,
        nullptr,
        script,
        [&](const QJsonObject &e) {
            if (e.value(QStringLiteral("t")).toInteger() >= nextSample) {
                memory.push_back(residentKiB());
                nextSample += kSample;
            }
        },
        std::int64_t(minutes) * 60000);
    memory.push_back(residentKiB());
    std::printf(
        "simulated %d min in %.1f s of wall time\n", minutes, double(wall.elapsed()) / 1000);
    std::printf("resident memory at the start, at each slide change and at the end (MiB):");
    for (long kib : memory)
        std::printf(" %.0f", double(kib) / 1024.0);
    std::printf("\n");
    return 0;
}
