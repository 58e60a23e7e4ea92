/*
 * Decodes a picture held in memory into a 32-bit image, using the header's window for the size and
 * a table of offsets to find each line. The same header check serves both to recognise the format
 * and to start reading. Sizes and offsets are checked before the bytes they lead to are touched,
 * since the small readers of big-endian numbers check nothing themselves. The result is handed
 * over only after the last line; a failure returns a message and leaves the output image alone.
 */
#include "render/RlaReader.h"

#include "render/LoadPictureUnit.h"

#include <vector>

namespace RlaReader {

namespace {

constexpr qsizetype HeaderSize = 740;

// The result is signed, as window edges may be negative. Callers that need an unsigned value mask
// it: 0xFFFE is read as -2 and becomes 65534 again with & 0xFFFF.
int be16(const QByteArray &b, qsizetype at)
{
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(
        static_cast<unsigned char>(b[at]) << 8 | static_cast<unsigned char>(b[at + 1])));
}

// Built unsigned and then widened, so an offset with the top bit set stays a large positive number
// and fails the later range check.
qint64 be32(const QByteArray &b, qsizetype at)
{
    quint32 v = 0;
    for (int i = 0; i < 4; ++i)
        v = v << 8 | static_cast<unsigned char>(b[at + i]);
    return qint64(v);
}

struct Header
{
    int width = 0;
    int height = 0;
    int channels = 0;
    int bits = 0;
};

bool parse(const QByteArray &b, Header &h)
{
    // The size test must come first, because the fields below reach up to byte 659.
    if (b.size() < HeaderSize || (be16(b, 26) & 0xFFFF) != 0xFFFE)
        return false;
    // The active window: left, right, bottom, top.
    const int left = be16(b, 8), right = be16(b, 10), bottom = be16(b, 12), top = be16(b, 14);
    // Both edges belong to the window: left 0 and right 639 make 640 columns.
    h.width = right - left + 1;
    h.height = top - bottom + 1;
    h.channels = be16(b, 20);
    h.bits = be16(b, 658);
    return h.width > 0 && h.height > 0 && h.channels > 0 && h.channels <= 32;
}

// Decodes one run-length coded channel into 'plane' (width bytes per byte plane).
bool decodeChannel(const unsigned char *data,
                   qsizetype length,
                   int width,
                   int bytesPerValue,
                   std::vector<unsigned char> &plane)
{
    plane.assign(std::size_t(width) * std::size_t(bytesPerValue), 0);
    qsizetype at = 0;
    for (int byte = 0; byte < bytesPerValue; ++byte) {
        unsigned char *out = plane.data() + std::size_t(byte) * std::size_t(width);
        int x = 0;
        while (x < width) {
            if (at >= length)
                return false;
            // The count is a signed byte: 3 repeats the next byte 4 times, while 0xFD is -3 and
            // copies 3 bytes. Runs are cut at the row width, so they cannot write past their byte
            // plane.
            const int count = static_cast<signed char>(data[at++]);
            if (count >= 0) { // the next byte, count + 1 times
                if (at >= length)
                    return false;
                const unsigned char value = data[at++];
                for (int i = 0; i <= count && x < width; ++i)
                    out[x++] = value;
            } else { // -count literal bytes
                for (int i = 0; i < -count && x < width; ++i) {
                    if (at >= length)
                        return false;
                    out[x++] = data[at++];
                }
            }
        }
    }
    return true;
}

} // namespace

bool claims(const QByteArray &bytes)
{
    Header h;
    return parse(bytes, h);
}

bool read(const QByteArray &bytes, QImage &out, QString &error)
{
    Header h;
    if (!parse(bytes, h)) {
        error = QStringLiteral("Not an RLA picture");
        return false;
    }
    // Multiplied in 64 bits and tested before the image is allocated.
    if (qint64(h.width) * h.height > MaxPicturePixels) {
        error = pictureTooLargeMessage(h.width, h.height);
        return false;
    }
    if (h.bits < 1 || h.bits > 16) {
        error = QStringLiteral("Unsupported RLA channel depth %1").arg(h.bits);
        return false;
    }
    // Makes sure the whole offset table is present, so the loop can read its entries unchecked.
    if (bytes.size() < HeaderSize + qint64(h.height) * 4) {
        error = QStringLiteral("Unexpected end of file");
        return false;
    }
    const int bytesPerValue = h.bits > 8 ? 2 : 1;
    // With one or two channels, only the first is read and shown as grey.
    const int colours = h.channels >= 3 ? 3 : 1;
    QImage image(h.width, h.height, QImage::Format_RGB32);
    if (image.isNull()) {
        error = QStringLiteral("Out of memory");
        return false;
    }
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    std::vector<unsigned char> plane;
    for (int line = 0; line < h.height; ++line) {
        qint64 at = be32(bytes, HeaderSize + qsizetype(line) * 4);
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(h.height - 1 - line));
        // Black with full alpha, into which the channels are then merged by OR.
        for (int x = 0; x < h.width; ++x)
            row[x] = qRgb(0, 0, 0);
        for (int c = 0; c < colours; ++c) {
            // Checked for each channel, since the position moves on; the 2 bytes are the length
            // read next.
            if (at < HeaderSize || at + 2 > bytes.size()) {
                error = QStringLiteral("Invalid scan line offset");
                return false;
            }
            const qint64 length = be16(bytes, qsizetype(at)) & 0xFFFF;
            at += 2;
            if (at + length > bytes.size()
                || !decodeChannel(data + at, qsizetype(length), h.width, bytesPerValue, plane)) {
                error = QStringLiteral("Damaged scan line %1").arg(line);
                return false;
            }
            // The next channel starts after the stated length, however many bytes the decoding
            // used.
            at += length;
            // The high byte plane comes first.
            const int shift = colours == 1 ? -1 : 16 - 8 * c;
            // Only the first 'width' bytes are used, so 16-bit channels keep just their high byte.
            // The shifts are 16, 8 and 0 for red, green and blue; -1 copies a single channel into
            // all three.
            for (int x = 0; x < h.width; ++x) {
                const QRgb v = plane[std::size_t(x)];
                row[x] |= shift < 0 ? (v << 16 | v << 8 | v) : v << shift;
            }
        }
    }
    out = std::move(image);
    return true;
}

} // namespace RlaReader
