/*
 * Decodes three palette-based picture formats, held whole in memory, into RGB32 images. Each
 * reader checks its header, gets a bounded image from one shared helper, then goes line by line:
 * unpack to colour indices, look each up in a 256- or 16-entry table, write the pixels. The
 * caller's image is assigned only as the last step, so a failed read leaves it as it was. The byte
 * helpers do no range checks, so every reader must prove that an offset lies inside the data
 * before using it.
 */
#include "render/PaletteReaders.h"

#include "render/LoadPictureUnit.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace PaletteReaders {

namespace {

// The cast keeps bytes of 0x80 and above positive; a plain signed char would sign-extend and spoil
// the shifts and table lookups built on this.
unsigned byteAt(const QByteArray &b, qsizetype at)
{
    return static_cast<unsigned char>(b[at]);
}

unsigned le16(const QByteArray &b, qsizetype at)
{
    return byteAt(b, at) | byteAt(b, at + 1) << 8;
}

unsigned be16(const QByteArray &b, qsizetype at)
{
    return byteAt(b, at) << 8 | byteAt(b, at + 1);
}

quint32 be32(const QByteArray &b, qsizetype at)
{
    return quint32(be16(b, at)) << 16 | be16(b, at + 2);
}

// Sizes come in as 64-bit so that a 32-bit header field is judged before it is narrowed to int.
// The new image's pixels are uninitialised, so a caller must write every line before handing it
// out.
bool makeImage(qint64 width, qint64 height, QImage &image, QString &error)
{
    if (!pictureWithinBounds(width, height)) {
        error = pictureTooLargeMessage(width, height);
        return false;
    }
    image = QImage(int(width), int(height), QImage::Format_RGB32);
    if (image.isNull()) {
        error = QStringLiteral("Out of memory");
        return false;
    }
    return true;
}

// Photoshop header fields.
constexpr qsizetype PsdHeader = 26;

// Unpacks one PackBits row of 'width' bytes from data[at, end) into 'row'; false when the data
// run out first.
bool unpackBits(const QByteArray &b, qsizetype at, qsizetype end, int width, uchar *row)
{
    int x = 0;
    while (x < width) {
        if (at >= end)
            return false;
        // A control byte n of 0 to 127 means n + 1 literal bytes follow; -1 to -127 means the next
        // byte is repeated 1 - n times; -128 does nothing. So FE AA (n = -2) gives AA three times.
        const int n = static_cast<signed char>(b[at++]);
        if (n >= 0) {
            // Clipping to the space left keeps an overlong packet from writing past the row, while
            // the source position still moves over the whole packet.
            const int count = std::min(n + 1, width - x);
            if (end - at < n + 1)
                return false;
            std::memcpy(row + x, b.constData() + at, size_t(count));
            at += n + 1;
            x += count;
        } else if (n != -128) {
            if (at >= end)
                return false;
            const int count = std::min(1 - n, width - x);
            std::memset(row + x, b[at++], size_t(count));
            x += count;
        }
    }
    return true;
}

} // namespace

bool isIndexedPsd(const QByteArray &b)
{
    return b.size() >= PsdHeader && b.startsWith("8BPS") && be16(b, 4) == 1 && be16(b, 24) == 2;
}

bool readIndexedPsd(const QByteArray &b, QImage &out, QString &error)
{
    // Set up front so that each bare return below already carries a message; success clears it at
    // the end.
    error = QStringLiteral("Damaged Photoshop file");
    if (!isIndexedPsd(b))
        return false;
    const unsigned channels = be16(b, 12);
    const quint32 height = be32(b, 14), width = be32(b, 18);
    if (be16(b, 22) != 8 || channels < 1 || channels > 56)
        return false;
    // Colour mode data (the palette), image resources, layers: each a length and its bytes.
    qsizetype at = PsdHeader;
    qsizetype palette = -1;
    for (int section = 0; section < 3; ++section) {
        if (b.size() - at < 4)
            return false;
        const quint32 length = be32(b, at);
        if (section == 0) {
            // Three tables of 256 bytes: this makes the palette reads further down stay inside the
            // section once its length has been checked against the file.
            if (length < 768)
                return false;
            palette = at + 4;
        }
        // Compared before the addition, so a huge length can't move the offset beyond the data.
        // The check for 4 bytes above keeps the subtraction from going negative.
        if (quint64(b.size() - at - 4) < length)
            return false;
        at += 4 + qsizetype(length);
    }
    if (b.size() - at < 2)
        return false;
    const unsigned compression = be16(b, at);
    // For 100 x 50 with 3 channels, raw data need 5000 bytes, while the packed form needs a table
    // of 3 * 50 * 2 = 300.
    at += 2;
    // Enough data for the first channel: all its rows raw, or the table of row byte counts.
    const qint64 needed = compression == 0 ? qint64(width) * height : qint64(channels) * height * 2;
    // Skipped for oversized pictures, so that they reach makeImage and get the "too large" message
    // rather than "damaged".
    if (pictureWithinBounds(width, height) && b.size() - at < needed)
        return false;
    QImage image;
    if (!makeImage(width, height, image, error))
        return false;
    error = QStringLiteral("Damaged Photoshop file");
    // The palette is planar, not interleaved: colour 5 takes its red, green and blue from palette
    // offsets 5, 261 and 517.
    std::array<QRgb, 256> colours;
    for (int i = 0; i < 256; ++i)
        colours[size_t(i)] = qRgb(int(byteAt(b, palette + i)),
                                  int(byteAt(b, palette + 256 + i)),
                                  int(byteAt(b, palette + 512 + i)));
    const int w = int(width), h = int(height);
    QByteArray line(w, 0);
    auto *indices = reinterpret_cast<uchar *>(line.data());
    // Only the first channel counts; later ones (transparency, spot colours) are skipped.
    qsizetype data = at;
    if (compression == 1) { // a table of row byte counts for every channel, then the rows
        data = at + qsizetype(channels) * h * 2;
    } else if (compression != 0) {
        error = QStringLiteral("Unsupported Photoshop compression %1").arg(compression);
        return false;
    }
    for (int y = 0; y < h; ++y) {
        if (compression == 0) {
            if (b.size() - data < w)
                return false;
            std::memcpy(indices, b.constData() + data, size_t(w));
            data += w;
        } else {
            // The table lists the first channel's rows first, so y alone indexes it.
            const qsizetype count = be16(b, at + qsizetype(y) * 2);
            if (!unpackBits(b, data, std::min(b.size(), data + count), w, indices))
                return false;
            // Advance by the declared count, not by what was unpacked, so surplus bytes in one row
            // don't shift the next.
            data += count;
        }
        auto *pixels = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            pixels[x] = colours[indices[x]];
    }
    error.clear();
    out = std::move(image);
    return true;
}

// ---------------------------------------------------------------------------------------------

bool isPlanarPcx(const QByteArray &b)
{
    // Requiring 128 bytes here lets the reader take any header field without another size check.
    return b.size() >= 128 && byteAt(b, 0) == 0x0A && byteAt(b, 3) == 1 && byteAt(b, 65) >= 1
        && byteAt(b, 65) <= 4;
}

bool readPlanarPcx(const QByteArray &b, QImage &out, QString &error)
{
    error = QStringLiteral("Damaged PCX file");
    if (!isPlanarPcx(b))
        return false;
    const int xmin = int(le16(b, 4)), ymin = int(le16(b, 6));
    const int xmax = int(le16(b, 8)), ymax = int(le16(b, 10));
    const int planes = int(byteAt(b, 65));
    const int bytesPerLine = int(le16(b, 66));
    const bool rle = byteAt(b, 2) == 1;
    // The corners are inclusive: xmin 0 and xmax 639 make 640 pixels.
    const qint64 width = qint64(xmax) - xmin + 1, height = qint64(ymax) - ymin + 1;
    // Each plane's line must hold one bit per pixel, at least 80 bytes for 640 pixels; the bit
    // lookup below relies on it to stay inside the line buffer.
    if (width <= 0 || height <= 0 || qint64(bytesPerLine) * 8 < width)
        return false;
    QImage image;
    if (!makeImage(width, height, image, error))
        return false;
    error.clear();
    // The header palette, unless the file has none (version 3, or a palette of one colour):
    // then black and white for one plane and the standard 16 colours for more.
    static constexpr QRgb Standard[16] = {0x000000,
                                          0x0000AA,
                                          0x00AA00,
                                          0x00AAAA,
                                          0xAA0000,
                                          0xAA00AA,
                                          0xAA5500,
                                          0xAAAAAA,
                                          0x555555,
                                          0x5555FF,
                                          0x55FF55,
                                          0x55FFFF,
                                          0xFF5555,
                                          0xFF55FF,
                                          0xFFFF55,
                                          0xFFFFFF};
    // Only the entries the planes can address decide whether a palette is present: with 2 planes
    // the first 4 are compared, and whatever fills the other 12 is ignored.
    const int count = 1 << planes;
    std::array<QRgb, 16> colours;
    bool distinct = false;
    for (int i = 0; i < 16; ++i) {
        colours[size_t(i)] = qRgb(
            int(byteAt(b, 16 + 3 * i)), int(byteAt(b, 17 + 3 * i)), int(byteAt(b, 18 + 3 * i)));
        distinct = distinct || (i < count && colours[size_t(i)] != colours[0]);
    }
    if (byteAt(b, 1) == 3 || !distinct) {
        for (int i = 0; i < 16; ++i)
            colours[size_t(i)] = 0xFF000000 | Standard[i];
        // Entry 1 of the standard table is a blue, so a one-plane picture needs white put there.
        if (planes == 1)
            colours[1] = qRgb(255, 255, 255);
    }
    // One decoded line holds the planes one after another, each bytesPerLine long, and the
    // run-length codes run across all of them.
    const int lineBytes = planes * bytesPerLine;
    QByteArray line(lineBytes, 0);
    auto *bits = reinterpret_cast<uchar *>(line.data());
    qsizetype at = 128;
    // Kept outside the row loop so that an unfinished run carries over to the next line.
    int repeat = 0;
    uchar value = 0;
    for (int y = 0; y < int(height); ++y) {
        auto *pixels = reinterpret_cast<QRgb *>(image.scanLine(y));
        // A file that ends early leaves index 0.
        if (at >= b.size() && repeat == 0) {
            std::fill(pixels, pixels + width, colours[0]);
            continue;
        }
        // Runs may go on from one line into the next.
        for (int i = 0; i < lineBytes;) {
            if (repeat == 0) {
                // Past the end of the file zeros are supplied, so a line cut short is still
                // completed and the loop ends.
                value = at < b.size() ? uchar(b[at++]) : 0;
                repeat = 1;
                if (rle && value >= 0xC0) {
                    // C5 FF stands for five bytes of FF. A count of 0 (C0) uses up its value byte
                    // and writes nothing.
                    repeat = value & 0x3F;
                    value = at < b.size() ? uchar(b[at++]) : 0;
                }
                continue;
            }
            bits[i++] = value;
            --repeat;
        }
        for (int x = 0; x < int(width); ++x) {
            unsigned index = 0;
            // For x = 10 this takes byte 1 of each plane and shifts by 5. Plane 0 gives the lowest
            // bit, so bits 1, 0, 1, 0 from planes 0 to 3 make index 5.
            for (int p = 0; p < planes; ++p)
                index |= unsigned(bits[p * bytesPerLine + (x >> 3)] >> (7 - (x & 7)) & 1) << p;
            pixels[x] = colours[index];
        }
    }
    out = std::move(image);
    return true;
}

// ---------------------------------------------------------------------------------------------

namespace {

// A Dr. Halo palette: a 40-byte header ("AH", version, size, type, sub-type, board, mode, the
// largest index and the largest red, green and blue), then per colour three 16-bit words in
// 512-byte blocks that no entry straddles.
bool haloPalette(const QByteArray &p, std::array<QRgb, 256> &colours)
{
    if (p.size() < 46 || !p.startsWith("AH"))
        return false;
    const unsigned maxIndex = le16(p, 12);
    const unsigned maxRed = le16(p, 14), maxGreen = le16(p, 16), maxBlue = le16(p, 18);
    // A zero maximum would be a division by zero in the scaling below.
    if (maxIndex < 1 || maxRed == 0 || maxGreen == 0 || maxBlue == 0)
        return false;
    // Scales to 0..255 with rounding, values over the maximum being clipped: 32 of 63 gives (8160
    // + 31) / 63 = 130.
    auto scaled
        = [](unsigned v, unsigned max) { return int((std::min(v, max) * 255 + max / 2) / max); };
    qsizetype at = 40;
    for (unsigned i = 0; i <= std::min(maxIndex, 255u); ++i) {
        // Entries 0 to 77 fill bytes 40 to 507; entry 78 would start at 508 and cross the block's
        // end, so it is read from 512.
        if (at % 512 > 512 - 6)
            at = (at / 512 + 1) * 512;
        if (p.size() - at < 6)
            break; // a short palette keeps grey for the rest
        colours[i] = qRgb(scaled(le16(p, at), maxRed),
                          scaled(le16(p, at + 2), maxGreen),
                          scaled(le16(p, at + 4), maxBlue));
        at += 6;
    }
    return true;
}

} // namespace

bool readCut(const QByteArray &b, const QByteArray &palette, QImage &out, QString &error)
{
    error = QStringLiteral("Damaged CUT file");
    if (b.size() < 6)
        return false;
    const int w = int(le16(b, 0)), h = int(le16(b, 2));
    QImage image;
    if (!makeImage(w, h, image, error))
        return false;
    error.clear();
    std::array<QRgb, 256> colours;
    for (int i = 0; i < 256; ++i)
        colours[size_t(i)] = qRgb(i, i, i);
    // The result can be ignored: on false the table is untouched and the grey levels stand.
    haloPalette(palette, colours);
    qsizetype at = 6;
    for (int y = 0; y < h; ++y) {
        auto *pixels = reinterpret_cast<QRgb *>(image.scanLine(y));
        // Filled first because a line's codes may stop before the full width.
        std::fill(pixels, pixels + w, colours[0]);
        if (b.size() - at < 2)
            continue; // a file that ends early leaves index 0
        // The next line's start comes from the byte count alone, so a line that ends early or has
        // surplus codes doesn't disturb those after it. It may lie past the end of the data; the
        // size test above then leaves the remaining lines at index 0.
        const qsizetype next = at + 2 + qsizetype(le16(b, at));
        const qsizetype end = std::min(b.size(), next);
        at += 2;
        int x = 0;
        while (at < end && x < w) {
            const unsigned code = byteAt(b, at++);
            if (code == 0)
                break; // end of line
            // The top bit marks a run, the low seven bits are the count: 85 07 draws five pixels
            // of colour 7, and 03 01 02 03 draws colours 1, 2 and 3.
            const int count = int(code & 0x7F);
            if (code & 0x80) {
                if (at >= end)
                    break;
                const QRgb c = colours[byteAt(b, at++)];
                for (int k = 0; k < count && x < w; ++k)
                    pixels[x++] = c;
            } else {
                for (int k = 0; k < count && at < end; ++k, ++at)
                    if (x < w)
                        pixels[x++] = colours[byteAt(b, at)];
            }
        }
        at = next;
    }
    out = std::move(image);
    return true;
}

} // namespace PaletteReaders
