// Loading a 1000-slide 7.0 show file in which every slide carries a 60 x 60 thumbnail of 32 bits
// per pixel, as the authoring side writes them (about 14.6 MB).

#include "bench/BenchShow.h"
#include "document/ShowWriter.h"
#include "document/SlideShow.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

QString makeShow(const QTemporaryDir &dir, int slides)
{
    const ShowWriter::Show show = benchShow(slides);
    const QString path = dir.filePath(QStringLiteral("Bench.sho"));
    ShowWriter::writeFile(path, show);
    return path;
}

void LoadShowFile(benchmark::State &state)
{
    QTemporaryDir dir;
    const int slides = static_cast<int>(state.range(0));
    const QString path = makeShow(dir, slides);
    for (auto _ : state) {
        TImageList thumbnails;
        TSlideShow show(nullptr, &thumbnails);
        if (!show.LoadFromFile(path) || show.SlideCount() != slides || thumbnails.Count() != slides)
            state.SkipWithError("the show did not load");
        benchmark::DoNotOptimize(show.SlideCount());
    }
    state.SetItemsProcessed(state.iterations() * slides);
    state.SetBytesProcessed(state.iterations() * QFileInfo(path).size());
}
BENCHMARK(LoadShowFile)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
