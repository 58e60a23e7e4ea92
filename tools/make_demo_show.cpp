// make_demo_show OUT.sho PICTURE...: writes a 7.0 show with one slide per picture, for the demo.

#include "ShowWriter.h"

#include "Paths.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>

namespace {

// The picture fitted into 60 x 60 on black, as the authoring side stores thumbnails.
QByteArray thumbnailOf(const QString &picture)
{
    const QImage image(picture);
    QImage thumb(60, 60, QImage::Format_RGB32);
    thumb.fill(Qt::black);
    if (!image.isNull()) {
        const QImage scaled = image.scaled(60, 60, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPainter painter(&thumb);
        painter.drawImage((60 - scaled.width()) / 2, (60 - scaled.height()) / 2, scaled);
    }
    return ShowWriter::bitmapFile(thumb);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QGuiApplication::arguments().mid(1);
    if (args.size() < 2) {
        std::fputs("Usage: make_demo_show OUT.sho PICTURE...\n", stderr);
        return 2;
    }

    // Transitions of different kinds in turn: blend, circle, wipe, push.
    const std::uint8_t transitions[] = {0, 25, 151, 70};
    constexpr std::int32_t TransitionMs = 1000;
    constexpr std::int32_t ShownMs = 3000;

    ShowWriter::Show show;
    show.version = ShowWriter::Version::Lumivue70;
    show.RelocateFiles = true; // the pictures lie beside the show file
    show.DesignWidth = 1024;
    show.DesignHeight = 768;
    // Caption widths default to a quarter of the screen this runs on; the demo's is 1024 wide.
    show.StyleSheet.Caption.Width = 256;
    for (TCaption &caption : show.StyleSheet.FixedCaptions)
        caption.Width = 256;
    for (qsizetype i = 1; i < args.size(); ++i) {
        ShowWriter::ItemisedSlide slide;
        slide.PictureName = Paths::namePart(args.at(i));
        slide.Center = true;
        slide.Transition.TransitionNumber
            = transitions[std::size_t(i - 1) % std::size(transitions)];
        slide.Transition.Milliseconds = TransitionMs;
        slide.Duration = sdTimeElapsed;
        // The slide's time runs from the start of its transition.
        slide.Additional_Time = TransitionMs + ShownMs;
        slide.Thumbnail = thumbnailOf(args.at(i));
        if (i == 1) {
            slide.Show_Caption = true;
            slide.Caption.Lines = {QStringLiteral("Lumivue demo")};
            slide.Caption.Font.Name = QStringLiteral("Arial");
            slide.Caption.Font.Size = 28;
            slide.Caption.Font.Color = clWhite;
            slide.Caption.Font.Style = fsBold;
            slide.Caption.Transparent = true;
            slide.Caption.Width = 600;
            slide.Caption.Alignment = 1;
            slide.Caption.HorzPosition = 1;
            slide.Caption.VertPosition = 3;
        }
        show.Slides.push_back(slide);
    }
    if (!ShowWriter::writeFile(args.first(), show)) {
        std::fprintf(stderr, "make_demo_show: cannot write %s\n", qPrintable(args.first()));
        return 1;
    }
    return 0;
}
