// make_export_show OUT.sho --music FILE --slide-ms MS --transition-ms MS PICTURE...: a show of
// one slide per picture (fitted to the 1024 x 768 design screen), each MS long including its
// transition (a different family on every slide), with FILE as looping background music.

#include "base/Paths.h"
#include "document/ShowWriter.h"

#include <QGuiApplication>
#include <QImageReader>

#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString out, music;
    int slideMs = 2000;
    int transitionMs = 500;
    QStringList pictures;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        const QString value = i + 1 < args.size() ? args.at(i + 1) : QString();
        if (arg == u"--music") {
            music = value;
            ++i;
        } else if (arg == u"--slide-ms") {
            slideMs = value.toInt();
            ++i;
        } else if (arg == u"--transition-ms") {
            transitionMs = value.toInt();
            ++i;
        } else if (out.isEmpty()) {
            out = arg;
        } else {
            pictures << arg;
        }
    }
    if (out.isEmpty() || pictures.isEmpty() || slideMs <= transitionMs) {
        std::fputs("Usage: make_export_show OUT.sho [--music FILE] [--slide-ms MS] "
                   "[--transition-ms MS] PICTURE...\n",
                   stderr);
        return 2;
    }
    // Blend, wipes, circles, pushes, slides, blocks: a few of each kind of work.
    const std::uint8_t transitions[] = {0, 20, 6, 40, 60, 1, 80, 100, 120, 140};
    ShowWriter::Show show;
    show.RelocateFiles = true;
    for (qsizetype i = 0; i < pictures.size(); ++i) {
        ShowWriter::ItemisedSlide slide;
        slide.PictureName = Paths::namePart(pictures.at(i));
        const QSize size = QImageReader(pictures.at(i)).size();
        const QSize fitted
            = size.isEmpty() ? QSize(1024, 768) : size.scaled(1024, 768, Qt::KeepAspectRatio);
        slide.PictureWidth = static_cast<std::int16_t>(fitted.width());
        slide.PictureHeight = static_cast<std::int16_t>(fitted.height());
        slide.Transition.TransitionNumber = transitions[std::size_t(i) % std::size(transitions)];
        slide.Transition.Milliseconds = transitionMs;
        slide.Additional_Time = slideMs;
        if (i == 0 && !music.isEmpty()) {
            slide.BackSound.Play_Sound = true;
            slide.BackSound.FileName = Paths::namePart(music);
            slide.BackSound.Loop = true;
        }
        show.Slides.push_back(slide);
    }
    if (!ShowWriter::writeFile(out, show)) {
        std::fprintf(stderr, "cannot write %s\n", out.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
