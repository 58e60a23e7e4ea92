// Loading a 1000-slide 7.0 show file in which every slide carries a 60 x 60 thumbnail of 32 bits
// per pixel, as the authoring side writes them (about 14.6 MB).

#include "document/ShowWriter.h"
#include "document/SlideShow.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

QString makeShow(const QTemporaryDir &dir, int slides)
{
    ShowWriter::Show show;
    for (int i = 0; i < slides; ++i) {
        QImage thumb(60, 60, QImage::Format_RGB32);
        thumb.fill(qRgb(i % 256, (i * 7) % 256, 128));
        ShowWriter::ItemisedSlide slide;
        slide.PictureFolder = QStringLiteral("C:\\Shows\\Holiday\\");
        slide.PictureName = QStringLiteral("Picture%1.jpg").arg(i);
        slide.Caption.Lines = {QStringLiteral("Slide «s» of «e»")};
        slide.ForeSound.FileName = QStringLiteral("C:\\Shows\\Holiday\\Song%1.mp3").arg(i);
        slide.Transition.TransitionNumber = static_cast<std::uint8_t>(i % 166);
        slide.Thumbnail = ShowWriter::bitmapFile(thumb);
        show.Slides.push_back(slide);
    }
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
