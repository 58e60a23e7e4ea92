/*
 * Produces the upright or turned bitmap of a slide's picture. The picture is first flattened onto
 * white as RGB32, then turned by the slide's rotation; quarter turns build a new image with the
 * sides swapped, while a half turn works in place. All the turning relies on 32-bit pixels, so
 * each turn converts its input first.
 */
#include "render/RotateBitmapUnit.h"

#include "document/SlideShow.h"

#include <QPainter>

#include <algorithm>
#include <new>

namespace {

void ensureRgb32(QImage &bitmap)
{
    if (bitmap.format() != QImage::Format_RGB32)
        bitmap = bitmap.convertToFormat(QImage::Format_RGB32);
}

// Tiles keep both the rows read and the rows written in cache during a quarter turn.
constexpr int Tile = 64;

// Writes new pixel (x, y) = old pixel (sourceX(x, y), sourceY(x, y)) for a quarter turn.
template<typename Map> QImage quarterTurn(const QImage &old, Map map)
{
    const int w = old.width();
    const int h = old.height();
    QImage turned(h, w, QImage::Format_RGB32);
    // The caller's bitmap is replaced only after this function returns, so it is not left half
    // turned when memory runs out.
    if (turned.isNull())
        throw std::bad_alloc();
    const auto *src = reinterpret_cast<const QRgb *>(old.constBits());
    // The stride is counted in pixels, not bytes, to match the QRgb pointer.
    const qsizetype srcStride = old.bytesPerLine() / 4;
    for (int ty = 0; ty < w; ty += Tile) {
        for (int tx = 0; tx < h; tx += Tile) {
            for (int y = ty; y < std::min(ty + Tile, w); ++y) {
                auto *line = reinterpret_cast<QRgb *>(turned.scanLine(y));
                for (int x = tx; x < std::min(tx + Tile, h); ++x) {
                    const auto [sx, sy] = map(x, y, w, h);
                    line[x] = src[qsizetype(sy) * srcStride + sx];
                }
            }
        }
    }
    return turned;
}

} // namespace

void RotateBitmap90(QImage &Bitmap)
{
    ensureRgb32(Bitmap);
    if (Bitmap.isNull())
        return;
    // Clockwise: new pixel (0, 0) comes from old (0, h - 1), the bottom left corner.
    Bitmap = quarterTurn(Bitmap, [](int x, int y, int, int h) { return std::pair {y, h - 1 - x}; });
}

void RotateBitmap270(QImage &Bitmap)
{
    ensureRgb32(Bitmap);
    if (Bitmap.isNull())
        return;
    // Counter-clockwise: new pixel (0, 0) comes from old (w - 1, 0), the top right corner.
    Bitmap = quarterTurn(Bitmap, [](int x, int y, int w, int) { return std::pair {w - 1 - y, x}; });
}

void RotateBitmap180(QImage &Bitmap)
{
    ensureRgb32(Bitmap);
    if (Bitmap.isNull())
        return;
    const int w = Bitmap.width();
    const int h = Bitmap.height();
    // Swap row r with row H - 1 - r, reversing both; the middle row of an odd height reverses
    // in place.
    for (int r = 0; r < (h + 1) / 2; ++r) {
        auto *top = reinterpret_cast<QRgb *>(Bitmap.scanLine(r));
        auto *bottom = reinterpret_cast<QRgb *>(Bitmap.scanLine(h - 1 - r));
        // The middle row needs its own branch: swapping it with itself over the full width would
        // exchange each pair twice and change nothing.
        if (top == bottom) {
            std::reverse(top, top + w);
        } else {
            for (int i = 0; i < w; ++i)
                std::swap(top[i], bottom[w - 1 - i]);
        }
    }
}

QImage pictureBitmap(const TPicture &Picture)
{
    if (!Picture.hasGraphic())
        return QImage();
    const QImage &image = Picture.Image;
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_RGB32);
    QImage bitmap(image.size(), QImage::Format_RGB32);
    if (bitmap.isNull())
        return bitmap;
    // A new QImage has undefined pixels, and the white must be there before drawing, as it shows
    // through wherever the picture is transparent.
    bitmap.fill(Qt::white);
    QPainter painter(&bitmap);
    painter.drawImage(0, 0, image);
    return bitmap;
}

QImage RotatedBitmap(const TSlide &Slide, const TPicture &Picture)
{
    // A null result covers both no rotation and failure, so callers cannot tell the two apart from
    // it.
    if (Slide.Rotation == r0)
        return QImage();
    try {
        QImage bitmap = pictureBitmap(Picture);
        if (bitmap.isNull())
            return QImage();
        switch (Slide.Rotation) {
        case r90:
            RotateBitmap90(bitmap);
            break;
        case r180:
            RotateBitmap180(bitmap);
            break;
        case r270:
            RotateBitmap270(bitmap);
            break;
        default: // a stored byte outside the enumeration turns nothing
            return QImage();
        }
        return bitmap;
    } catch (...) {
        // Exceptions such as the bad_alloc of a quarter turn end here and become a null image.
        return QImage();
    }
}
