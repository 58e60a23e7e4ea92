#include "render/Background.h"

#include "base/Paths.h"
#include "document/SlideShow.h"
#include "render/Colors.h"
#include "render/LoadPictureUnit.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

namespace {

// The 8 x 8 hatch cells of the brush styles, one byte a row, bit 7 the leftmost pixel.
constexpr unsigned char HatchCells[6][8] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF}, // bsHorizontal
    {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08}, // bsVertical
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01}, // bsFDiagonal
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80}, // bsBDiagonal
    {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0xFF}, // bsCross
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81}, // bsDiagCross
};

// Whether a Windows bitmap header declares a zero width or height: such a texture is not drawn
// (tiling would never advance), and is not an error.
bool declaresNoPixels(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray h = file.read(26);
    if (h.size() < 22 || !h.startsWith("BM"))
        return false;
    const auto le = [&](int at, int bytes) {
        qint64 v = 0;
        for (int i = bytes - 1; i >= 0; --i)
            v = v << 8 | static_cast<unsigned char>(h[at + i]);
        return v;
    };
    const qint64 headerSize = le(14, 4);
    if (headerSize == 12)
        return le(18, 2) == 0 || le(20, 2) == 0;
    return h.size() >= 26 && (le(18, 4) == 0 || le(22, 4) == 0);
}

QImage readTexture(const QString &path)
{
    if (declaresNoPixels(path))
        return QImage();
    QImageReader reader(path, "bmp");
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > MaxPicturePixels)
        throw TextureError(QStringLiteral("Bitmap image is not valid"));
    QImage texture = reader.read();
    if (texture.isNull())
        throw TextureError(QStringLiteral("Bitmap image is not valid"));
    return texture;
}

} // namespace

void drawHatch(QImage &bitmap, int brushStyle, QRgb ink)
{
    if (brushStyle == bsClear || bitmap.width() < 3 || bitmap.height() < 3)
        return;
    const unsigned char *cell = nullptr;
    if (brushStyle >= bsHorizontal && brushStyle <= bsDiagCross)
        cell = HatchCells[brushStyle - bsHorizontal];
    else if (brushStyle != bsSolid)
        return; // a stored byte outside the brush styles draws no pattern
    for (int y = 1; y < bitmap.height() - 1; ++y) {
        auto *line = reinterpret_cast<QRgb *>(bitmap.scanLine(y));
        const unsigned row = cell ? cell[y & 7] : 0xFFu;
        for (int x = 1; x < bitmap.width() - 1; ++x)
            if (row & (0x80u >> (x & 7)))
                line[x] = ink;
    }
}

QImage backgroundTexture(const TBackground &Background)
{
    const bool overlay = Background.Slide && Background.Slide->Overlay;
    if (!Background.Use_Texture || overlay || Background.Texture.isEmpty())
        return QImage();
    const QString path = Paths::findCaseInsensitive(Background.Texture);
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return QImage();
    return readTexture(path);
}

void drawBackground(const TBackground &Background, QImage &Bitmap, const QImage &Texture)
{
    if (Bitmap.isNull())
        return;
    const int width = Bitmap.width();
    const int height = Bitmap.height();
    // The fill, then the rectangle with a pen in Color and a black brush of Brush_Style: with
    // bsClear the outline in the fill colour leaves the fill as it is.
    Bitmap.fill(colorToRgb(Background.Color));
    drawHatch(Bitmap, Background.Brush_Style, qRgb(0, 0, 0));
    const int tw = Texture.width();
    const int th = Texture.height();
    if (tw > 0 && th > 0) { // a zero-sized texture would never advance the tiling
        QPainter painter(&Bitmap);
        if (Background.Texture_Tiled) {
            for (int y = 0; y < height; y += th)
                for (int x = 0; x < width; x += tw)
                    painter.drawImage(x, y, Texture);
        } else {
            painter.drawImage((width - tw) / 2, (height - th) / 2, Texture);
        }
    }
}

QImage backgroundBitmap(const TBackground &Background, int Width, int Height)
{
    if (Width <= 0 || Height <= 0)
        return QImage();
    const QImage texture = backgroundTexture(Background);
    QImage work(Width, Height, QImage::Format_RGB32);
    drawBackground(Background, work, texture);
    return work;
}

void paintBackground(const TBackground &Background, QPainter &Canvas, int Width, int Height)
{
    const QImage work = backgroundBitmap(Background, Width, Height);
    if (work.isNull())
        return;
    Canvas.save();
    Canvas.setCompositionMode(QPainter::CompositionMode_Source);
    Canvas.drawImage(0, 0, work);
    Canvas.restore();
}
