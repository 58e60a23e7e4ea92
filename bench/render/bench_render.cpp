// Composition and resampling speed against ImageMagick on the same 24-megapixel JPEG.

#include "base/Cores.h"
#include "document/SlideShow.h"
#include "render/ComposeSlide.h"
#include "render/LoadPictureUnit.h"
#include "render/Resample.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace {

// Median wall time in milliseconds of 'runs' calls.
double median(int runs, const std::function<void()> &body)
{
    // Each call is timed separately and the middle one reported, so a slow first run or a single
    // disturbance does not shift the figure. For 5 runs that is times[2]; for an even count such
    // as 20 it is the upper of the two middle values, times[10].
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        body();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// A photo-like 24-megapixel JPEG as a camera writes it (6000 x 4000, 4:2:0, quality 90, about
// 6.5 MB): a plasma fractal, softened and enlarged, with fine grain laid over it.
bool makePhoto(const QString &path)
{
    // The command goes through sh, so the parentheses that group the grain image need a backslash,
    // doubled here for the C++ literal. The grain is built as a second image of the full size and
    // then laid over the enlarged plasma.
    const QString command
        = QStringLiteral(
              "convert -seed 7 -size 1200x800 plasma:fractal -blur 0x1 -resize 6000x4000! "
              "\\( -size 6000x4000 xc:gray50 -attenuate 0.5 +noise Gaussian -colorspace gray \\) "
              "-compose overlay -composite -sampling-factor 2x2 -quality 90 '%1'")
              .arg(path);
    return QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), command}) == 0;
}

} // namespace

// Times the whole composition first, then its parts (decoding, resampling, background with
// caption) on the same photo, and last an external convert run that the closing ratios are based
// on.
int main(int argc, char **argv)
{
    // Has to be set before QGuiApplication is constructed; with it the program needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    // --compose-only: nothing but twenty 1920 x 1080 compositions, for a profiler.
    QStringList args = QGuiApplication::arguments().mid(1);
    // removeAll() also takes the switch out of the list, so the first argument left is the photo's
    // path wherever the switch stood.
    const bool composeOnly = args.removeAll(QStringLiteral("--compose-only")) > 0;
    QString photo = args.isEmpty() ? QString() : args.first();
    if (photo.isEmpty()) {
        photo = dir.filePath(QStringLiteral("photo.jpg"));
        if (!makePhoto(photo)) {
            std::fputs("cannot write the test photo\n", stderr);
            return 1;
        }
    }
    const int runs = 5;
    std::printf("photo %s, %d usable cores, median of %d runs\n",
                photo.toLocal8Bit().constData(),
                usableCores(),
                runs);

    TSlideShow show;
    // Declared after show and therefore destroyed before it, so the show it was given outlives it.
    TSlide slide(&show);
    slide.FileName = photo;
    slide.Center = true;
    slide.PictureWidth = 1920;
    slide.PictureHeight = 1080;
    slide.Show_Caption = true;
    slide.Caption.Lines = {QStringLiteral("Slide \u00ABs\u00BB: \u00ABf\u00BB, \u00ABdddd\u00BB")};
    slide.Caption.Font.Name = QStringLiteral("Arial");
    slide.Caption.Font.Size = 24;
    slide.Caption.BorderWidth = 2;
    slide.Caption.HorzPosition = 1;
    slide.Caption.VertPosition = 3;
    slide.Caption.Width = 800;
    slide.SlideNumber = 1;
    const QSize design(1920, 1080);

    if (composeOnly) {
        // The bitmap is created and filled inside the timed body, so its cost is part of the
        // figure, and each run starts from a fresh white bitmap.
        const double ms = median(20, [&] {
            QImage bitmap(1920, 1080, QImage::Format_RGB32);
            bitmap.fill(Qt::white);
            ComposeSlide(slide, design, bitmap);
        });
        std::printf("ComposeSlide -> 1920x1080: %.1f ms\n", ms);
        return 0;
    }

    double compose1080 = 0, compose2160 = 0;
    // The target's width chooses the variable that keeps the result: 1920 goes to compose1080,
    // anything else to compose2160. The ratios at the end divide by both, so both sizes have to
    // stay in this list.
    for (const QSize target : {QSize(1920, 1080), QSize(3840, 2160)}) {
        const double ms = median(runs, [&] {
            QImage bitmap(target, QImage::Format_RGB32);
            bitmap.fill(Qt::white);
            ComposeSlide(slide, design, bitmap);
        });
        (target.width() == 1920 ? compose1080 : compose2160) = ms;
        std::printf("ComposeSlide 24 MP JPEG + caption -> %dx%d: %8.1f ms\n",
                    target.width(),
                    target.height(),
                    ms);
    }

    TPicture picture;
    QString message;
    // Loaded once outside the timing, as the source for the resampling jobs below.
    LoadPicture(photo, picture, message);
    const QImage full = picture.Image;
    const double decode = median(runs, [&] {
        TPicture p;
        QString m;
        LoadPicture(photo, p, m);
    });
    // The extra size argument is the only difference from the full decode above, so the gap
    // between the two figures is what the target size saves.
    const double decodeHalf = median(runs, [&] {
        TPicture p;
        QString m;
        LoadPicture(photo, p, m, QSize(1920, 1080));
    });
    std::printf("JPEG decode full 6000x4000:                 %8.1f ms\n", decode);
    std::printf("JPEG decode at DCT scale for 1920x1080:     %8.1f ms\n", decodeHalf);
    TPicture scaled;
    // The timed body drops its picture after each run, so the reduced one is loaded again here to
    // be kept.
    LoadPicture(photo, scaled, message, QSize(1920, 1080));
    const QImage half = scaled.Image;
    // The first and third jobs share a target and differ only in the source, which shows what
    // resampling gains from a reduced decode. The real source size is printed with each result.
    for (const auto &job : {std::pair {full, QSize(1920, 1080)},
                            std::pair {full, QSize(3840, 2160)},
                            std::pair {half, QSize(1920, 1080)}}) {
        const QImage &source = job.first;
        const QSize target = job.second;
        const double ms = median(runs, [&] { hermiteResample(source, target); });
        // The third argument limits the work to one thread; set against the line above it shows
        // how well the work spreads over the cores. This median is of 3 runs, not 5.
        const double one = median(3, [&] { hermiteResample(source, target, 1); });
        std::printf("hermiteResample %dx%d -> %dx%d: %8.1f ms (1 thread %8.1f ms)\n",
                    source.width(),
                    source.height(),
                    target.width(),
                    target.height(),
                    ms,
                    one);
    }

    // The slide without its picture: background and caption only.
    TSlide captionOnly(&show);
    CopySlideSettings(captionOnly, slide, false);
    // Cleared after the copy, so that no file name the copy may bring along is left and the figure
    // holds no picture work.
    captionOnly.FileName.clear();
    const double captionMs = median(runs, [&] {
        QImage bitmap(1920, 1080, QImage::Format_RGB32);
        ComposeSlide(captionOnly, design, bitmap);
    });
    std::printf("ComposeSlide background + caption only -> 1920x1080: %8.1f ms\n", captionMs);

    const QString out = dir.filePath(QStringLiteral("out.bmp"));
    // This time covers starting the process, decoding, resampling and writing the BMP, but no
    // caption. The "!" makes convert stretch to exactly 1920 x 1080 instead of keeping the 3:2
    // shape.
    const double convert = median(runs, [&] {
        QProcess::execute(QStringLiteral("convert"),
                          {photo,
                           QStringLiteral("-filter"),
                           QStringLiteral("Hermite"),
                           QStringLiteral("-resize"),
                           QStringLiteral("1920x1080!"),
                           out});
    });
    std::printf("convert PHOTO.jpg -filter Hermite -resize 1920x1080! out.bmp: %8.1f ms\n",
                convert);
    // Both ratios use the same 1920 x 1080 convert time. With convert at 400 ms, a composition of
    // 80 ms prints 5.0x; the 3840 x 2160 ratio compares four times as many output pixels with that
    // same run.
    std::printf("ComposeSlide 1920x1080 is %.1fx faster than convert (goal: 4x); 3840x2160 "
                "%.1fx\n",
                convert / compose1080,
                convert / compose2160);
    return 0;
}
