#pragma once

#include "render/CaptionText.h"

#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>

class QPainter;
class TCaption;
class TSlide;
struct TFont;

// Caption layout and drawing. Text is measured with Qt by the rules of word-wrapped text
// drawing: lines break between words and never inside one, a line is the font's cell height
// (ascent + descent computed from the font's Windows metrics), and the measured height adds the
// external leading per line while the drawing does not.

// The Windows font height of a font given in points at 96 dpi: negative, a character
// height in pixels (10 pt gives -13).
int fontHeightOf(const TFont &Font);

// A Qt font for a document font at a platform font height (negative: character height in
// pixels; positive: cell height).
QFont captionQFont(const TFont &Font, int FontHeight);

struct TTextMetrics
{
    int Ascent = 0;
    int Descent = 0;
    int ExternalLeading = 0;
    int height() const { return Ascent + Descent; }
};
TTextMetrics gdiTextMetrics(const QFont &Font);

// Width of a text on one line; line breaks count for nothing.
int textWidth(const QFont &Font, const QString &Text);

// The lines DrawText makes of Text in a box BoxWidth wide (word break; CR LF breaks unless
// SingleLine).
QStringList wrapText(const QFont &Font, const QString &Text, int BoxWidth, bool SingleLine);

// TCaption.FitWidth: the box width before words are taken into account. The wrap width is
// the Width of Slide's own caption, scaled by Width / DesignWidth (1.0 when that fails).
int FitWidth(const QFont &Font,
             const TSlide &Slide,
             int Width,
             const QString &Text,
             QSize DesignSize,
             bool FixedCaption);

// A rectangle by its edges: right and bottom exclusive.
struct TRect
{
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    bool operator==(const TRect &) const = default;
    QRect toQRect() const { return QRect(Left, Top, Right - Left, Bottom - Top); }
};

// Steps 4 to 10 and 13 of the layout: padding, position, the keep-inside rule, the placements.
struct TCaptionLayout
{
    int Pad = 0;
    TRect TextRect;
    TRect Frame; // TextRect grown by Pad when there is a frame, else TextRect
};
TCaptionLayout layoutCaption(
    const TCaption &Caption, int Width, int Height, QSize DesignSize, int BoxWidth, int TextHeight);

// Everything Draw needs besides the caption.
struct TCaptionContext
{
    int Width = 0;
    int Height = 0;
    QSize DesignSize;
    const TSlide *Slide = nullptr; // file-name tokens and the wrap width; never null
    int SlideNumber = 0;
    bool FixedCaption = false;
    QDateTime Now; // invalid: the current local time (the document's Now())
    const TFormatSettings *Format = nullptr; // null: TFormatSettings::fromLocale()
};

// The text Draw writes: the lines joined, the tokens expanded; empty when there is none.
QString captionText(const TCaption &Caption, const TCaptionContext &Context);

// TCaption.Draw with the caption's font at FontHeight (the composer passes the scaled height
// of the slide caption). Returns the rectangle covered (the frame when there is one), or
// (0, 0, 0, 0) when the caption has no text.
TRect drawCaption(const TCaption &Caption,
                  QPainter &Canvas,
                  const TCaptionContext &Context,
                  int FontHeight);
// The same at the caption's own font height.
TRect drawCaption(const TCaption &Caption, QPainter &Canvas, const TCaptionContext &Context);
