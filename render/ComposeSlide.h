#pragma once

#include "base/Extended.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

class TCaption;
class TSlide;
struct TFormatSettings;
class QDateTime;

// Composition of one effective slide (ApplyStyleSheet already done) into Target: background
// (unless an overlay), the picture resampled into its box scaled from DesignSize to the
// target, the slide caption at the font height times ScaleX, then the style sheet's three
// fixed captions. Target keeps its size; what it holds shows through an overlay slide (a new
// target should be white). A background texture that cannot be read throws TextureError before
// anything is drawn, or, with TextureFailure::LeaveOut, is left out: the slide is composed with
// the background's colour and pattern, the picture and the captions.
enum class TextureFailure { Throw, LeaveOut };
void ComposeSlide(const TSlide &Slide,
                  QSize DesignSize,
                  QImage &Target,
                  TextureFailure OnTextureFailure = TextureFailure::Throw);

// The slide's own caption as ComposeSlide draws it (tokens expanded by the caption clock);
// empty when the slide shows none.
QString slideCaptionText(const TSlide &Slide);
// A fixed caption of the style sheet as drawn on 'Slide' (one line; empty when it has no text).
QString fixedCaptionText(const TSlide &Slide, const TCaption &Caption);

// The picture box in target pixels, Trunc everywhere; Center keeps the size and centres it
// (a box larger than the target gets a negative offset).
QRect slidePictureBox(const TSlide &Slide, QSize DesignSize, QSize Target);

// The scale factors; both 1.0 when a design dimension is 0.
struct ScaleFactors
{
    Extended ScaleX = 1;
    Extended ScaleY = 1;
};
ScaleFactors slideScaleFactors(QSize DesignSize, QSize Target);

// Caption drawing in tests and tools: a fixed clock and fixed regional settings instead of the
// current local time and the locale. Null pointers restore the defaults.
void setCaptionClock(const QDateTime *Now, const TFormatSettings *Settings);
