#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

// Resizes a bitmap to exactly 'size' with a separable Hermite filter of radius 1.0
// (2|x|^3 - 3|x|^2 + 1 for |x| < 1), in two passes (horizontal, then vertical) with 14-bit
// fixed-point weights, split over the cores. The same size is a plain copy. The result is
// RGB32; the source is taken as opaque (its alpha is ignored). A null source or an empty size
// gives a null image. 'threads' 0 means one per core.
QImage hermiteResample(const QImage &source, QSize size, int threads = 0);

// The same resampling of 'source' to the size of 'box', written straight into the part of the box
// that lies inside 'target' (RGB32 or ARGB32, made opaque there); the rest of the box is not
// computed. False when nothing could be done (no source, an empty box, another target format,
// too little memory).
bool hermiteResampleInto(const QImage &source, QImage &target, QRect box, int threads = 0);

// The Hermite kernel.
double hermiteFilter(double x);
