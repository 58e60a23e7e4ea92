/*
 * Turns an image into a PNG file in memory, and optionally on disk, by cutting it into bands of
 * rows that threads filter and deflate independently. Each band becomes one finished IDAT chunk
 * with its own Adler-32 and raw length. The chunks are then appended in image order, which makes
 * them one continuous zlib stream, and the combined checksum closes it in a small IDAT chunk of
 * its own. A band that fails makes the whole encoding return empty, which the disk writer reports
 * as an error.
 */
#include "render/PngWriter.h"

#include "base/Cores.h"

#include <QSaveFile>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace PngWriter {

namespace {

// PNG stores its integers with the most significant byte first, whatever the byte order of the
// machine.
void put32(std::vector<std::uint8_t> &out, std::uint32_t value)
{
    const std::uint8_t bytes[4] = {std::uint8_t(value >> 24),
                                   std::uint8_t(value >> 16),
                                   std::uint8_t(value >> 8),
                                   std::uint8_t(value)};
    out.insert(out.end(), bytes, bytes + 4);
}

// Appends a chunk: length, type, data, CRC of type and data.
void putChunk(std::vector<std::uint8_t> &out,
              const char *type,
              const std::uint8_t *data,
              std::size_t size)
{
    put32(out, std::uint32_t(size));
    // Kept as an index, not a pointer, because the inserts below may move the buffer.
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + size);
    // The CRC covers the four type bytes and the data but not the length, hence size + 4.
    put32(out, std::uint32_t(crc32(0, out.data() + typeAt, uInt(size + 4))));
}

// The filtered rows [first, last) of one part: a filter byte, then the row's bytes. Paeth
// (prediction from the left, upper and upper-left neighbours) leaves small residuals and long
// runs of zeros on photographs and flat areas alike; the first image row uses Sub.
void filterRows(const QImage &image, bool alpha, int first, int last, std::uint8_t *out)
{
    const int width = image.width();
    const std::size_t bpp = alpha ? 4 : 3;
    const std::size_t stride = std::size_t(width) * bpp;
    std::vector<std::uint8_t> previous(stride), current(stride);
    const auto unpack = [&](int y, std::uint8_t *row) {
        // A pixel is the 32-bit value 0xAARRGGBB; taking it apart with shifts gives the R, G, B, A
        // byte order of PNG on any machine.
        const auto *in = reinterpret_cast<const std::uint32_t *>(image.constScanLine(y));
        if (alpha) {
            for (int x = 0; x < width; ++x) {
                const std::uint32_t p = in[x];
                row[0] = std::uint8_t(p >> 16);
                row[1] = std::uint8_t(p >> 8);
                row[2] = std::uint8_t(p);
                row[3] = std::uint8_t(p >> 24);
                row += 4;
            }
        } else {
            for (int x = 0; x < width; ++x) {
                const std::uint32_t p = in[x];
                row[0] = std::uint8_t(p >> 16);
                row[1] = std::uint8_t(p >> 8);
                row[2] = std::uint8_t(p);
                row += 3;
            }
        }
    };
    // Paeth predicts from the unfiltered row above, so a part that starts inside the image unpacks
    // that row itself. This keeps the parts independent of each other's progress.
    if (first > 0)
        unpack(first - 1, previous.data());
    for (int y = first; y < last; ++y) {
        unpack(y, current.data());
        const std::uint8_t *c = current.data();
        const std::uint8_t *p = previous.data();
        if (y == 0) {
            *out++ = 1; // Sub
            std::memcpy(out, c, bpp);
            for (std::size_t i = bpp; i < stride; ++i)
                out[i] = std::uint8_t(c[i] - c[i - bpp]);
        } else {
            *out++ = 4; // Paeth
            // The first pixel has no left neighbours. They count as 0, and Paeth then always
            // predicts the byte above.
            for (std::size_t i = 0; i < bpp; ++i)
                out[i] = std::uint8_t(c[i] - p[i]);
            for (std::size_t i = bpp; i < stride; ++i) {
                const int a = c[i - bpp], b = p[i], upperLeft = p[i - bpp];
                // These are the distances of a + b - upperLeft from a, b and upperLeft. With a =
                // 100, b = 110 and upperLeft = 100 they are 10, 0 and 10, so b is predicted. Ties
                // must go to a, then b, then upperLeft, because a decoder repeats the same choice.
                const int pa = std::abs(b - upperLeft);
                const int pb = std::abs(a - upperLeft);
                const int pc = std::abs(a + b - 2 * upperLeft);
                const int predicted = pa <= pb && pa <= pc ? a : (pb <= pc ? b : upperLeft);
                out[i] = std::uint8_t(c[i] - predicted);
            }
        }
        out += stride;
        // The row just filtered becomes the row above for the next turn, without a copy.
        std::swap(previous, current);
    }
}

struct Part
{
    // Rows from first up to, but not including, last.
    int first = 0, last = 0;
    std::vector<std::uint8_t> chunk; // the part's IDAT chunk, whole
    // 1 is the Adler-32 value of empty data, the start value for every checksum here.
    uLong adler = 1;
    uLong rawSize = 0;
    bool ok = false;
};

// Filters and deflates one part as a raw deflate stream that ends at a byte-aligned flush
// point (or, for the last part, the final block), wrapped in its IDAT chunk.
void encodePart(const QImage &image, bool alpha, bool firstPart, bool lastPart, Part &part)
{
    // One extra byte per row for the filter type.
    const std::size_t stride = 1 + std::size_t(image.width()) * (alpha ? 4 : 3);
    const std::size_t rawSize = stride * std::size_t(part.last - part.first);
    std::vector<std::uint8_t> raw(rawSize);
    filterRows(image, alpha, part.first, part.last, raw.data());
    // Taken over the filtered bytes before compression, as zlib defines it, and started afresh so
    // that the parts can be summed in parallel and combined later.
    part.adler = adler32(1, raw.data(), uInt(rawSize));
    part.rawSize = uLong(rawSize);

    z_stream z {};
    // Negative window bits give raw deflate without a zlib header or trailer; otherwise each part
    // would carry its own and the joined stream would be invalid. Z_RLE limits matches to distance
    // one, so no part refers back to bytes of the one before.
    if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_RLE) != Z_OK)
        return;
    const std::size_t bound = deflateBound(&z, uLong(rawSize)) + 16;
    std::vector<std::uint8_t> &out = part.chunk;
    // Room for length and type (8), the zlib header (2), the data and the CRC (4).
    out.resize(8 + 2 + bound + 4);
    std::size_t at = 8;
    if (firstPart) {
        out[at++] = 0x78; // deflate, 32 KB window
        out[at++] = 0x01; // fastest-class level, no dictionary; (0x7801 % 31 == 0)
    }
    z.next_in = raw.data();
    z.avail_in = uInt(rawSize);
    z.next_out = out.data() + at;
    z.avail_out = uInt(out.size() - at - 4);
    // Only the last part may set the final-block bit, since a decoder stops there. The sync flush
    // ends the other parts on a byte boundary, so the next part's bytes can follow directly.
    const int result = deflate(&z, lastPart ? Z_FINISH : Z_SYNC_FLUSH);
    const bool done = lastPart ? result == Z_STREAM_END : (result == Z_OK && z.avail_in == 0);
    at = std::size_t(z.next_out - out.data());
    deflateEnd(&z);
    if (!done)
        return;
    // The length is known only now, so the chunk's head is filled in afterwards. It counts the
    // zlib header where present, but not the 8 bytes of length and type.
    const std::uint32_t size = std::uint32_t(at - 8);
    out[0] = std::uint8_t(size >> 24);
    out[1] = std::uint8_t(size >> 16);
    out[2] = std::uint8_t(size >> 8);
    out[3] = std::uint8_t(size);
    std::memcpy(out.data() + 4, "IDAT", 4);
    const std::uint32_t crc = std::uint32_t(crc32(0, out.data() + 4, uInt(size + 4)));
    // Cut the unused room first, so that the CRC lands right behind the data.
    out.resize(at);
    put32(out, crc);
    part.ok = true;
}

} // namespace

QByteArray encode(const QImage &source, int threads)
{
    if (source.isNull())
        return {};
    const bool alpha = source.hasAlphaChannel();
    // The filters read 32-bit pixels, and PNG wants colours not multiplied by alpha, which these
    // formats provide.
    const QImage image
        = source.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull())
        return {};
    const int height = image.height();
    if (threads <= 0)
        threads = usableCores();
    // Parts of at least 64 rows; a few per thread even out uneven content.
    const int partCount = std::clamp(height / 64, 1, std::max(1, threads) * 2);
    std::vector<Part> parts(static_cast<std::size_t>(partCount));
    // Each part ends where the next begins, so no row is lost or doubled: 1080 rows in 16 parts
    // give 0 to 67, 67 to 135 and so on. The 64-bit product keeps large heights from overflowing.
    for (int i = 0; i < partCount; ++i) {
        parts[std::size_t(i)].first = int(std::int64_t(height) * i / partCount);
        parts[std::size_t(i)].last = int(std::int64_t(height) * (i + 1) / partCount);
    }
    const auto run = [&](int i) {
        encodePart(image, alpha, i == 0, i == partCount - 1, parts[std::size_t(i)]);
    };
    const int workers = std::min(std::max(1, threads), partCount);
    if (workers == 1) {
        for (int i = 0; i < partCount; ++i)
            run(i);
    } else {
        std::vector<std::thread> pool;
        // The threads draw part numbers from this counter, so each part is encoded once and its
        // Part is written by one thread only.
        std::atomic<int> next {0};
        const auto work = [&] {
            for (int i; (i = next.fetch_add(1)) < partCount;)
                run(i);
        };
        for (int t = 1; t < workers; ++t)
            pool.emplace_back(work);
        // The calling thread takes its share too, which is why the pool holds one thread fewer
        // than workers.
        work();
        for (std::thread &t : pool)
            t.join();
    }

    std::vector<std::uint8_t> out;
    // Covers everything besides the parts: signature 8, IHDR 25, checksum chunk 16 and IEND 12
    // make 61 bytes.
    std::size_t total = 64;
    for (const Part &part : parts) {
        if (!part.ok)
            return {};
        total += part.chunk.size();
    }
    out.reserve(total);
    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    out.insert(out.end(), signature, signature + 8);
    std::uint8_t header[13];
    const auto be32 = [](std::uint8_t *p, std::uint32_t v) {
        p[0] = std::uint8_t(v >> 24);
        p[1] = std::uint8_t(v >> 16);
        p[2] = std::uint8_t(v >> 8);
        p[3] = std::uint8_t(v);
    };
    be32(header, std::uint32_t(image.width()));
    be32(header + 4, std::uint32_t(height));
    header[8] = 8; // bits per sample
    header[9] = alpha ? 6 : 2; // RGBA or RGB
    header[10] = header[11] = header[12] = 0; // deflate, adaptive filters, no interlace
    putChunk(out, "IHDR", header, sizeof header);
    uLong adler = 1;
    for (const Part &part : parts) {
        out.insert(out.end(), part.chunk.begin(), part.chunk.end());
        // The combination depends on order and on the raw length of the part being added, so this
        // must follow the image order.
        adler = adler32_combine(adler, part.adler, z_off_t(part.rawSize));
    }
    std::uint8_t trailer[4];
    be32(trailer, std::uint32_t(adler));
    putChunk(out, "IDAT", trailer, 4); // the zlib stream's check value ends it
    putChunk(out, "IEND", nullptr, 0);
    return QByteArray(reinterpret_cast<const char *>(out.data()), qsizetype(out.size()));
}

bool write(const QImage &image, const QString &path, QString *error, int threads)
{
    const QByteArray png = encode(image, threads);
    if (png.isEmpty()) {
        if (error)
            *error = QStringLiteral("cannot encode a %1 x %2 picture")
                         .arg(image.width())
                         .arg(image.height());
        return false;
    }
    QSaveFile file(path);
    // The order matters: commit is reached only after a complete write, and until then QSaveFile
    // leaves an existing file at the path untouched.
    if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace PngWriter
