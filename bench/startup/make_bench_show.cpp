// make_bench_show PATH [SLIDES]: writes a show file of SLIDES slides (default 1000), each with a
// 60 x 60 thumbnail, a caption, a sound and a transition, for timing "lumivue info PATH" as a
// whole process.

#include "document/ShowWriter.h"

#include <QImage>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3) {
        std::fputs("usage: make_bench_show PATH [SLIDES]\n", stderr);
        return 2;
    }
    const int slides = argc == 3 ? std::atoi(argv[2]) : 1000;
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
    if (!ShowWriter::writeFile(QString::fromLocal8Bit(argv[1]), show)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
