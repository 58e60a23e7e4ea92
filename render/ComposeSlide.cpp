/*
 * Draws one slide into an image: background, picture, slide caption and fixed captions, each over
 * what came before. The factors from design size to target size set the picture box and the height
 * of the slide caption's font. The two text functions fill a caption context from the same slide
 * number, clock and settings as the drawing, so text and image agree. The clock and settings
 * override is shared state, so setCaptionClock has to run before the calls it is meant to affect.
 */
#include "render/ComposeSlide.h"

#include "base/Trunc.h"
#include "document/SlideShow.h"
#include "render/Background.h"
#include "render/Caption.h"
#include "render/LoadPictureUnit.h"
#include "render/PictureFileTypes.h"
#include "render/Resample.h"
#include "render/RotateBitmapUnit.h"

#include <QPainter>

#include <optional>

namespace {

// Empty means no override: the context then keeps its own initial Now, and the settings are taken
// from the locale at each call.
std::optional<QDateTime> fixedNow;
std::optional<TFormatSettings> fixedSettings;

} // namespace

void setCaptionClock(const QDateTime *Now, const TFormatSettings *Settings)
{
    // The values are copied, so the caller's objects need not outlive this call.
    fixedNow = Now ? std::optional<QDateTime>(*Now) : std::nullopt;
    fixedSettings = Settings ? std::optional<TFormatSettings>(*Settings) : std::nullopt;
}

ScaleFactors slideScaleFactors(QSize DesignSize, QSize Target)
{
    ScaleFactors f;
    // Both dimensions are tested together, which avoids a division by zero and keeps the two
    // factors consistent. A design of 800 x 600 on a 1600 x 900 target gives 2 and 1.5.
    if (DesignSize.width() != 0 && DesignSize.height() != 0) {
        f.ScaleX = Extended(Target.width()) / DesignSize.width();
        f.ScaleY = Extended(Target.height()) / DesignSize.height();
    }
    return f;
}

QString slideCaptionText(const TSlide &Slide)
{
    if (!Slide.Show_Caption)
        return {};
    TCaptionContext context;
    context.Slide = &Slide;
    context.SlideNumber = Slide.SlideNumber;
    if (fixedNow)
        context.Now = *fixedNow;
    const TFormatSettings settings = fixedSettings ? *fixedSettings : TFormatSettings::fromLocale();
    // The context holds a pointer to this local, so the settings must stay alive until captionText
    // has returned.
    context.Format = &settings;
    return captionText(Slide.Caption, context);
}

QString fixedCaptionText(const TSlide &Slide, const TCaption &Caption)
{
    TCaptionContext context;
    context.Slide = &Slide;
    context.SlideNumber = Slide.SlideNumber;
    context.FixedCaption = true;
    if (fixedNow)
        context.Now = *fixedNow;
    const TFormatSettings settings = fixedSettings ? *fixedSettings : TFormatSettings::fromLocale();
    context.Format = &settings;
    return captionText(Caption, context);
}

QRect slidePictureBox(const TSlide &Slide, QSize DesignSize, QSize Target)
{
    const ScaleFactors f = slideScaleFactors(DesignSize, Target);
    int left = int(Trunc(Slide.PictureLeft * f.ScaleX));
    int top = int(Trunc(Slide.PictureTop * f.ScaleY));
    const int width = int(Trunc(Slide.PictureWidth * f.ScaleX));
    const int height = int(Trunc(Slide.PictureHeight * f.ScaleY));
    if (Slide.Center) {
        // Dividing by 2.0L leaves the rounding to Trunc: a target 801 wide and a box 400 wide give
        // 200.5, thus 200.
        left = int(Trunc((Target.width() - width) / 2.0L));
        top = int(Trunc((Target.height() - height) / 2.0L));
    }
    return QRect(left, top, width, height);
}

void ComposeSlide(const TSlide &Slide,
                  QSize DesignSize,
                  QImage &Target,
                  TextureFailure OnTextureFailure)
{
    if (Target.isNull())
        return;
    const QSize targetSize = Target.size();
    const ScaleFactors f = slideScaleFactors(DesignSize, targetSize);
    const QRect box = slidePictureBox(Slide, DesignSize, targetSize);
    const bool video = IsAviFile(Slide.FileName);

    // The picture, decoded no larger than its (possibly turned) box needs.
    TPicture picture;
    TLoadStatus status = lsNotLoaded;
    if (!Slide.FileName.isEmpty()) {
        // The hint applies to the picture before it is turned, so a quarter turn swaps its sides:
        // a 300 x 200 box asks for 200 x 300.
        const bool quarter = !video && (Slide.Rotation == r90 || Slide.Rotation == r270);
        const QSize hint = box.isEmpty() ? QSize() : quarter ? box.size().transposed() : box.size();
        status = LoadSlidePicture(Slide, Slide.FileName, picture, hint);
    }

    // The texture is read before anything is drawn, so its error leaves the target as it was.
    if (!Slide.Overlay) {
        QImage texture;
        try {
            texture = backgroundTexture(Slide.Background);
        } catch (const TextureError &) {
            // With LeaveOut the texture stays null and drawBackground is called with that.
            if (OnTextureFailure == TextureFailure::Throw)
                throw;
        }
        if (Target.format() == QImage::Format_RGB32) {
            drawBackground(Slide.Background, Target, texture);
        } else {
            // drawBackground is given an RGB32 image in either branch. Source mode then replaces
            // the target's pixels, alpha included, instead of blending with them.
            QImage work(targetSize, QImage::Format_RGB32);
            drawBackground(Slide.Background, work, texture);
            QPainter painter(&Target);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(0, 0, work);
        }
    }

    QPainter painter(&Target);
    // lsLoaded alone is not enough: a video without a fetched frame counts as loaded but has no
    // image. Captions are drawn in either case.
    if (status == lsLoaded && picture.hasGraphic() && box.width() > 0 && box.height() > 0) {
        QImage source;
        if (video)
            source = picture.Image.convertToFormat(QImage::Format_RGB32);
        else {
            source = RotatedBitmap(Slide, picture);
            if (source.isNull())
                source = pictureBitmap(picture);
        }
        // Straight into the target where it can be; otherwise through a bitmap of the box.
        painter.end();
        // The painter is closed while Target is written to directly. Both branches open it again,
        // because the captions below draw through it.
        if (!hermiteResampleInto(source, Target, box)) {
            const QImage resampled = hermiteResample(source, box.size());
            painter.begin(&Target);
            if (!resampled.isNull())
                painter.drawImage(box.topLeft(), resampled);
        } else {
            painter.begin(&Target);
        }
    }

    TCaptionContext context;
    context.Width = targetSize.width();
    context.Height = targetSize.height();
    context.DesignSize = DesignSize;
    context.Slide = &Slide;
    context.SlideNumber = Slide.SlideNumber;
    if (fixedNow)
        context.Now = *fixedNow;
    const TFormatSettings settings = fixedSettings ? *fixedSettings : TFormatSettings::fromLocale();
    context.Format = &settings;

    if (Slide.Show_Caption) {
        // The slide caption's font scales by the horizontal factor only.
        const int height = int(Trunc(fontHeightOf(Slide.Caption.Font) * f.ScaleX));
        context.FixedCaption = false;
        drawCaption(Slide.Caption, painter, context, height);
    }
    if (Slide.Show) {
        // The same context serves both kinds of caption, so the flag must be switched before this
        // loop. No height is passed here, unlike for the slide caption.
        context.FixedCaption = true;
        for (const TCaption &fixed : Slide.Show->StyleSheet.FixedCaptions)
            drawCaption(fixed, painter, context);
    }
}
