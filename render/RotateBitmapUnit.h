#pragma once

#include "render/LoadPictureUnit.h"

#include <QImage>

class TSlide;

// Quarter and half turns of a bitmap, in place, one pass over the pixels. Angles are clockwise.
// Bitmaps are Format_RGB32 (the fourth byte unused): the 24-bit bitmaps of the composer. Other
// formats are converted to that first.
//
//   r90  (RotateBitmap90):  H x W, new (X, Y) from old (Y, H - 1 - X)
//   r180 (RotateBitmap180): W x H, new (X, Y) from old (W - 1 - X, H - 1 - Y)
//   r270 (RotateBitmap270): H x W, new (X, Y) from old (W - 1 - Y, X)
void RotateBitmap90(QImage &Bitmap);
void RotateBitmap180(QImage &Bitmap);
void RotateBitmap270(QImage &Bitmap);

// The picture's graphic as an opaque RGB32 bitmap of its size. A bitmap is taken over as it
// is; transparent areas (icons, metafiles, pictures with alpha) come out white, as drawn on a
// new white bitmap. Null when the picture holds no graphic.
QImage pictureBitmap(const TPicture &Picture);

// TSlide.RotatedBitmap: the picture turned by the slide's Rotation as a new bitmap, or a null
// image for r0 and on any failure (the caller then draws the picture unturned).
QImage RotatedBitmap(const TSlide &Slide, const TPicture &Picture);
