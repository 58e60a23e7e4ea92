#pragma once

#include "base/Error.h"

#include <QImage>

class QPainter;
class TBackground;

// The texture file of a background could not be read as a Windows bitmap. It propagates out of
// paintBackground and ComposeSlide, so the caller reports the bad texture; nothing is drawn on
// the canvas then.
class TextureError : public Error
{
public:
    using Error::Error;
};

// TBackground.Paint: paints the area (0, 0)-(Width, Height) of Canvas with the fill colour, the
// hatch pattern in black inside a one-pixel outline in Color, and the texture (tiled from the
// top-left corner or one copy centred; never on an overlay slide). Drawn on a work bitmap first
// and copied in one piece; the painter's state is left as it was. Throws TextureError.
void paintBackground(const TBackground &Background, QPainter &Canvas, int Width, int Height);

// The texture a background draws: null when it draws none (no texture, an overlay slide, a
// missing file, a zero-sized bitmap). Throws TextureError for a file that is not a bitmap.
QImage backgroundTexture(const TBackground &Background);
// Paints the whole of Bitmap as paintBackground paints its area, with the texture given.
void drawBackground(const TBackground &Background, QImage &Bitmap, const QImage &Texture);

// The work bitmap paintBackground copies onto the canvas.
QImage backgroundBitmap(const TBackground &Background, int Width, int Height);

// Draws the 8 x 8 hatch of a brush style in 'ink' over the interior of 'bitmap' (all but the
// one-pixel border), cells aligned to (0, 0); bsSolid fills the interior, bsClear draws nothing.
void drawHatch(QImage &bitmap, int brushStyle, QRgb ink);
