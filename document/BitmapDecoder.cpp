/*
 * Turns the bytes of a BMP file into an opaque RGB32 image, or throws InvalidGraphicError. The
 * header is read first, giving size, depth, compression and the place of palette or masks;
 * run-length pictures are then handed to Qt, and the rest is decoded here. Size limits and the
 * check that all rows lie within the data come before the image is allocated, because the row
 * loops read without checking. Palette depths look colours up, while 16-bit and masked 32-bit
 * pixels pass through one Channel per colour.
 */
#include "document/BitmapDecoder.h"

#include "document/ShowStream.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr std::uint32_t BI_RGB = 0;
constexpr std::uint32_t BI_RLE8 = 1;
constexpr std::uint32_t BI_RLE4 = 2;
constexpr std::uint32_t BI_BITFIELDS = 3;
constexpr std::uint32_t BI_ALPHABITFIELDS = 6;

// Larger pictures are refused rather than allocated.
constexpr std::int64_t MaxSide = 32768;
// 67,108,864 pixels, or 256 MB as RGB32: 8192 x 8192 just passes, while 32768 x 32768 fails
// although each side is allowed.
constexpr std::int64_t MaxPixels = std::int64_t(1) << 26;

[[noreturn]] void invalid()
{
    throw InvalidGraphicError(QStringLiteral("Bitmap image is not valid"));
}

// Checks the range before each read, so a header cut short ends in the exception. The copy by
// memcpy allows unaligned offsets such as 18; it keeps the host's byte order, so the value is
// little-endian on a little-endian host.
template<typename T> T le(const QByteArray &bytes, qsizetype at)
{
    if (at < 0 || at + qsizetype(sizeof(T)) > bytes.size())
        invalid();
    T value;
    std::memcpy(&value, bytes.constData() + at, sizeof(T));
    return value;
}

// One colour channel of a bit-field pixel, widened to 8 bits.
struct Channel
{
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t max = 0;

    explicit Channel(std::uint32_t m = 0)
        : mask(m)
    {
        if (mask) {
            // Mask 0x7C00 gives shift 10 and max 31, the largest value the channel can hold.
            shift = std::countr_zero(mask);
            max = mask >> shift;
        }
    }
    std::uint32_t operator()(std::uint32_t pixel) const
    {
        // A channel without a mask reads as 0; this also avoids dividing by zero below.
        if (!max)
            return 0;
        const std::uint32_t v = (pixel & mask) >> shift;
        // An unbroken mask of 8 or more bits keeps its top 8: with 10 bits, 1023 >> 2 is 255. For
        // a full 32-bit mask max + 1 wraps to 0, so it takes the scaling below.
        if (max >= 255 && std::has_single_bit(max + 1))
            return v >> (std::bit_width(max) - 8);
        // Scales to 0..255 with rounding: 16 of 31 becomes (4080 + 15) / 31 = 132. The product
        // needs 64 bits for wide masks.
        return std::uint32_t((std::uint64_t(v) * 255 + max / 2) / max);
    }
};

QImage decodeCompressedWithQt(const QByteArray &bytes)
{
    QImage image = QImage::fromData(bytes, "BMP");
    if (image.isNull())
        invalid();
    return image.convertToFormat(QImage::Format_RGB32);
}

} // namespace

QImage decodeBitmapFile(const QByteArray &bytes)
{
    if (bytes.size() < 14 + 12 || bytes.at(0) != 'B' || bytes.at(1) != 'M')
        invalid();
    const auto dataOffset = le<std::uint32_t>(bytes, 10);
    const auto headerSize = le<std::uint32_t>(bytes, 14);

    // 64 bits, so that negating the lowest 32-bit height and multiplying the sides cannot
    // overflow.
    std::int64_t width = 0, height = 0;
    int bpp = 0;
    std::uint32_t compression = BI_RGB, colorsUsed = 0;
    int paletteEntrySize = 4;
    qsizetype paletteStart = 0;
    std::uint32_t masks[3] = {0, 0, 0};

    // The short header has 16-bit sides and no compression field, so compression stays BI_RGB; its
    // palette entries take 3 bytes instead of 4.
    if (headerSize == 12) {
        width = le<std::uint16_t>(bytes, 18);
        height = le<std::int16_t>(bytes, 20);
        bpp = le<std::uint16_t>(bytes, 24);
        paletteEntrySize = 3;
        paletteStart = 14 + 12;
    } else if (headerSize >= 40 && headerSize <= 1024
               && 14 + qsizetype(headerSize) <= bytes.size()) {
        width = le<std::int32_t>(bytes, 18);
        height = le<std::int32_t>(bytes, 22);
        bpp = le<std::uint16_t>(bytes, 28);
        compression = le<std::uint32_t>(bytes, 30);
        colorsUsed = le<std::uint32_t>(bytes, 46);
        paletteStart = 14 + qsizetype(headerSize);
        if (compression == BI_BITFIELDS || compression == BI_ALPHABITFIELDS) {
            // The masks are part of a longer header, or follow a 40-byte one.
            const qsizetype at = headerSize >= 52 ? 14 + 40 : paletteStart;
            for (int i = 0; i < 3; ++i)
                masks[i] = le<std::uint32_t>(bytes, at + 4 * i);
            // Masks that follow the header push the palette, or the pixels if there is none, back:
            // from 54 to 66 for three masks after a 40-byte header.
            if (headerSize < 52)
                paletteStart += compression == BI_ALPHABITFIELDS ? 16 : 12;
        }
    } else {
        invalid();
    }

    if (compression == BI_RLE8 || compression == BI_RLE4)
        return decodeCompressedWithQt(bytes);
    const bool bitfields = compression == BI_BITFIELDS || compression == BI_ALPHABITFIELDS;
    if (compression != BI_RGB && !(bitfields && (bpp == 16 || bpp == 32)))
        invalid();
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        invalid();

    // A negative height means that the top row is stored first.
    const bool topDown = height < 0;
    if (topDown)
        height = -height;
    if (width <= 0 || height <= 0 || width > MaxSide || height > MaxSide
        || width * height > MaxPixels)
        invalid();

    std::vector<QRgb> palette;
    if (bpp <= 8) {
        const std::uint32_t full = 1u << bpp;
        const std::uint32_t count = colorsUsed == 0 || colorsUsed > full ? full : colorsUsed;
        // The table has an entry for every index the depth can express, so a pixel can't read past
        // it. A 4-bit file with 10 colours gets 16 entries, the last six black.
        palette.assign(full, qRgb(0, 0, 0));
        for (std::uint32_t i = 0; i < count; ++i) {
            const qsizetype at = paletteStart + qsizetype(i) * paletteEntrySize;
            // A palette cut short leaves the remaining entries black instead of failing.
            if (at + 3 > bytes.size())
                break;
            const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData() + at);
            palette[i] = qRgb(p[2], p[1], p[0]);
        }
        // Now just past the palette, which is where the pixels are looked for if the stored offset
        // is unusable.
        paletteStart += qsizetype(count) * paletteEntrySize;
    }

    // Rows are padded to whole 4-byte units: 5 pixels of 24 bits are 120 bits, so 16 bytes.
    const std::int64_t stride = ((width * bpp + 31) / 32) * 4;
    std::int64_t pixels = dataOffset;
    // An offset that points into the headers or past the end is replaced by the position worked
    // out from the header.
    if (pixels < 14 + std::int64_t(headerSize) || pixels >= bytes.size())
        pixels = paletteStart;
    if (pixels + stride * height > bytes.size())
        invalid();

    // Without masks, 16-bit pixels hold 5 bits per colour and the top bit is ignored.
    if (!bitfields && bpp == 16) {
        masks[0] = 0x7C00;
        masks[1] = 0x03E0;
        masks[2] = 0x001F;
    }
    const Channel red(masks[0]), green(masks[1]), blue(masks[2]);

    QImage image(int(width), int(height), QImage::Format_RGB32);
    if (image.isNull())
        invalid();
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    const int w = int(width);
    for (std::int64_t row = 0; row < height; ++row) {
        const unsigned char *in = data + pixels + row * stride;
        auto *out = reinterpret_cast<QRgb *>(image.scanLine(int(topDown ? row : height - 1 - row)));
        switch (bpp) {
        case 1:
            // The highest bit is the leftmost pixel: x = 10 is in byte 1, shifted right by 5.
            for (int x = 0; x < w; ++x)
                out[x] = palette[(in[x >> 3] >> (7 - (x & 7))) & 1];
            break;
        case 4:
            // Even x takes the high half of the byte, odd x the low half.
            for (int x = 0; x < w; ++x)
                out[x] = palette[(in[x >> 1] >> ((x & 1) ? 0 : 4)) & 15];
            break;
        case 8:
            for (int x = 0; x < w; ++x)
                out[x] = palette[in[x]];
            break;
        case 16:
            for (int x = 0; x < w; ++x) {
                const std::uint32_t p = std::uint32_t(in[2 * x] | (in[2 * x + 1] << 8));
                out[x] = qRgb(int(red(p)), int(green(p)), int(blue(p)));
            }
            break;
        case 24:
            for (int x = 0; x < w; ++x)
                out[x] = qRgb(in[3 * x + 2], in[3 * x + 1], in[3 * x]);
            break;
        default:
            if (bitfields) {
                for (int x = 0; x < w; ++x) {
                    const unsigned char *p = in + 4 * x;
                    const std::uint32_t v = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8
                        | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
                    out[x] = qRgb(int(red(v)), int(green(v)), int(blue(v)));
                }
            } else {
                // B, G, R and a fourth byte that is not alpha: the same layout as RGB32 once
                // that byte is made opaque.
                std::memcpy(out, in, std::size_t(w) * 4);
                for (int x = 0; x < w; ++x)
                    out[x] |= 0xFF000000u;
            }
            break;
        }
    }
    return image;
}
