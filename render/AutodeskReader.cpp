/*
 * Decodes an uncompressed picture of one palette index per pixel from memory into a 32-bit image.
 * The checks run in dependency order: length and signature, depth and compression, dimensions,
 * then the amount of pixel data, so the copy loop needs no bounds test. On failure error is set
 * and out keeps its old contents.
 */
#include "render/AutodeskReader.h"

#include "render/LoadPictureUnit.h"

#include <array>

namespace AutodeskReader {

namespace {

constexpr qsizetype HeaderSize = 32;
constexpr qsizetype PaletteSize = 768;

unsigned le16(const QByteArray &b, qsizetype at)
{
    return unsigned(static_cast<unsigned char>(b[at]))
        | unsigned(static_cast<unsigned char>(b[at + 1])) << 8;
}

} // namespace

bool read(const QByteArray &bytes, QImage &out, QString &error)
{
    // The length test comes first because le16 does not check bounds; once it passes, every header
    // and palette offset used below lies inside the buffer.
    if (bytes.size() < HeaderSize + PaletteSize || le16(bytes, 0) != 0x9119) {
        error = QStringLiteral("Not an Autodesk picture");
        return false;
    }
    const int width = int(le16(bytes, 2));
    const int height = int(le16(bytes, 4));
    const unsigned bits = static_cast<unsigned char>(bytes[10]);
    const unsigned compression = static_cast<unsigned char>(bytes[11]);
    if (bits != 8 || compression != 0) {
        error = QStringLiteral("Unsupported Autodesk picture (%1 bits, compression %2)")
                    .arg(bits)
                    .arg(compression);
        return false;
    }
    // Two 16-bit sides can multiply to more than an int holds (65535 x 65535), so the product is
    // formed in 64 bits.
    if (width <= 0 || height <= 0 || qint64(width) * height > MaxPicturePixels) {
        error = QStringLiteral("Invalid picture size (%1 x %2)").arg(width).arg(height);
        return false;
    }
    const qint64 pixels = qint64(width) * height;
    if (bytes.size() - HeaderSize - PaletteSize < pixels) {
        error = QStringLiteral("Unexpected end of file");
        return false;
    }

    // 6-bit components widened to 8 bits.
    std::array<QRgb, 256> palette {};
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData()) + HeaderSize;
    // Repeating the top two bits at the bottom reaches the full range: 63 gives 252 | 3 = 255, 32
    // gives 128 | 2 = 130, and 0 stays 0.
    const auto widen = [](unsigned char v) { return (v & 0x3F) << 2 | (v & 0x3F) >> 4; };
    for (std::size_t i = 0; i < palette.size(); ++i)
        palette[i] = qRgb(widen(p[3 * i]), widen(p[3 * i + 1]), widen(p[3 * i + 2]));

    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull()) {
        error = QStringLiteral("Out of memory");
        return false;
    }
    // The indices run on from row to row without padding, so one pointer serves the whole picture
    // while each target row is fetched by scanLine.
    const unsigned char *source = p + PaletteSize;
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = palette[*source++];
    }
    out = std::move(image);
    return true;
}

} // namespace AutodeskReader
