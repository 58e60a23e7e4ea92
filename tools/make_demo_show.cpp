// make_demo_show OUT.sho [--music FILE] [--voice FILE] PICTURE...: writes the demo show, a 7.0
// show with one slide per picture, each brought on by an effect of another family. The music
// starts on the first slide with a fade, loops across the slides and fades out on the last; the
// voice plays on the second slide, which waits for its end.

#include "document/ShowWriter.h"

#include "base/Paths.h"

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
    QStringList args = QGuiApplication::arguments().mid(1);
    QString music, voice;
    for (qsizetype i = 0; i + 1 < args.size();) {
        if (args.at(i) == u"--music") {
            music = args.takeAt(i + 1);
            args.removeAt(i);
        } else if (args.at(i) == u"--voice") {
            voice = args.takeAt(i + 1);
            args.removeAt(i);
        } else {
            ++i;
        }
    }
    if (args.size() < 2) {
        std::fputs("Usage: make_demo_show OUT.sho [--music FILE] [--voice FILE] PICTURE...\n",
                   stderr);
        return 2;
    }

    // One effect of each family in turn: the first slide appears at once (flicker-free), then
    // blend, block, circle, diagonal, drip, fuse, push, radial, slide, wipe, interlaced, roll and
    // waterfall.
    const std::uint8_t transitions[]
        = {55, 0, 12, 25, 44, 54, 60, 70, 110, 150, 151, 155, 164, 165};
    constexpr std::int32_t TransitionMs = 1000;
    constexpr std::int32_t ShownMs = 2600;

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
        // The picture fitted into the design screen.
        const QSize size = QImage(args.at(i)).size();
        if (!size.isEmpty()) {
            const QSize fitted
                = size.scaled(show.DesignWidth, show.DesignHeight, Qt::KeepAspectRatio);
            slide.PictureWidth = static_cast<std::int16_t>(fitted.width());
            slide.PictureHeight = static_cast<std::int16_t>(fitted.height());
        }
        // Every slide names itself in the corner: the slide number, the count and the picture's
        // name and type.
        slide.Show_Caption = true;
        slide.Caption.Lines
            = {QStringLiteral("Slide \u00abs\u00bb of %1: \u00abf\u00bb.\u00abe\u00bb")
                   .arg(args.size() - 1)};
        slide.Caption.Font.Name = QStringLiteral("Arial");
        slide.Caption.Font.Size = 16;
        slide.Caption.BackColor = 0x202020;
        slide.Caption.Font.Color = clWhite;
        slide.Caption.BorderWidth = 1;
        slide.Caption.BorderColor = 0x808080;
        slide.Caption.Width = 380;
        slide.Caption.HorzPosition = 3;
        slide.Caption.VertPosition = 3;
        if (i == 1 && !music.isEmpty()) {
            slide.BackSound.Play_Sound = true;
            slide.BackSound.FileName = Paths::namePart(music);
            slide.BackSound.FadeOption = foFadeUp;
            slide.BackSound.FadeTime = 3000;
            slide.BackSound.Volume = 200;
            slide.BackSound.Loop = true;
        } else if (!music.isEmpty()) {
            // The music plays on: each slide keeps it looping and sets its volume.
            slide.BackSound.Loop = true;
            slide.BackSound.Volume = 200;
        }
        if (i == 2 && !voice.isEmpty()) {
            slide.ForeSound.Play_Sound = true;
            slide.ForeSound.FileName = Paths::namePart(voice);
            // The music steps back while the voice plays, and comes back on the next slide.
            slide.BackSound.FadeOption = foFadeDown;
            slide.BackSound.FadeTime = 500;
            slide.BackSound.Volume = 90;
        }
        if (i == 3 && !voice.isEmpty() && !music.isEmpty()) {
            slide.BackSound.FadeOption = foFadeUp;
            slide.BackSound.FadeTime = 1000;
        }
        slide.Transition.TransitionNumber
            = transitions[std::size_t(i - 1) % std::size(transitions)];
        slide.Transition.Milliseconds = TransitionMs;
        slide.Duration = sdTimeElapsed;
        // The slide's time runs from the start of its transition.
        slide.Additional_Time = TransitionMs + ShownMs;
        if (i == 2 && !voice.isEmpty()) {
            // This slide waits for its sound, then one more second.
            slide.Duration = sdForeSoundEnded;
            slide.Additional_Time = 1000;
        }
        if (i + 1 == args.size() && !music.isEmpty()) {
            // The music fades out over the last slide.
            slide.BackSound.FadeOption = foFadeDown;
            slide.BackSound.FadeTime = ShownMs;
            slide.BackSound.Volume = 0;
        }
        slide.Thumbnail = thumbnailOf(args.at(i));
        if (i == 1) {
            slide.Show_Caption = true;
            // One caption line; the pilcrow breaks it.
            slide.Caption.Lines
                = {QStringLiteral("Lumivue demo\u00b6\u00abdddd, d mmmm yyyy\u00bb")};
            slide.Caption.Font.Name = QStringLiteral("Arial");
            slide.Caption.Font.Size = 28;
            slide.Caption.Font.Color = clWhite;
            slide.Caption.Font.Style = fsBold;
            slide.Caption.Transparent = true;
            slide.Caption.Width = 600;
            slide.Caption.Alignment = 1;
            slide.Caption.HorzPosition = 1;
            slide.Caption.VertPosition = 2;
            slide.Caption.BorderWidth = 0;
        }
        show.Slides.push_back(slide);
    }
    if (!ShowWriter::writeFile(args.first(), show)) {
        std::fprintf(stderr, "make_demo_show: cannot write %s\n", qPrintable(args.first()));
        return 1;
    }
    return 0;
}
