/*
 * Loads a picture file into a TPicture, picking the decoder by content first, then by extension
 * plus a plausibility test, and last by extension alone. LoadPicture finds the file, reads it
 * whole, obtains a Claim and runs its decoder through readClaimed; a video goes to
 * LoadAviFirstFrame, which fetches one frame through FFmpeg. Decoders share one signature and
 * report failure by returning false with a text. Status and message of the current load are kept
 * in file-wide variables, so a new load replaces the result that LoaderStatus and LoaderMessage
 * return.
 */
#include "render/LoadPictureUnit.h"

#include "base/AppName.h"
#include "base/Error.h"
#include "base/Paths.h"
#include "lazyload/LazyLibraries.h"
#include "render/AutodeskReader.h"
#include "render/MagickSupport.h"
#include "render/PaletteReaders.h"
#include "render/PictureFileTypes.h"
#include "render/RlaReader.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <turbojpeg.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// The loader's state of the current load.
TLoadStatus loaderStatus = lsNotLoaded;
QString loaderMessage;

const QString ApplicationTitle = AppName::title();

bool withinBounds(qint64 width, qint64 height)
{
    return pictureWithinBounds(width, height);
}

QString tooLargeMessage(qint64 width, qint64 height)
{
    return pictureTooLargeMessage(width, height);
}

// Serves both as the start of the message and as the mark by which isPictureTooLargeMessage
// recognises it, so a change here keeps the two in step.
const QString TooLargeText = QStringLiteral("Picture too large (");

// What a decoder is given: the file's bytes, its path (a CUT file's palette lies beside it), the
// box it is shown in and the ImageMagick coder its format names.
struct DecodeInput
{
    // References, not copies: readClaimed builds this struct as a temporary for a single decoder
    // call, and a decoder must not keep it.
    const QByteArray &bytes;
    const QString &path;
    QSize box;
    const char *magick;
};
// Decodes into 'image'; 'sourceSize' is set when the picture was decoded smaller than it is.
using Decode = bool (*)(const DecodeInput &in, QImage &image, QSize &sourceSize, QString &error);

bool decodeJpeg(const DecodeInput &in, QImage &image, QSize &sourceSize, QString &error);
bool decodePng(const DecodeInput &in, QImage &image, QSize &sourceSize, QString &error);
bool decodeAutodesk(const DecodeInput &in, QImage &image, QSize &sourceSize, QString &error);
bool decodeRla(const DecodeInput &in, QImage &image, QSize &sourceSize, QString &error);
bool decodeIndexedPsd(const DecodeInput &in, QImage &image, QSize &sourceSize, QString &error);
bool decodePlanarPcx(const DecodeInput &in, QImage &image, QSize &sourceSize, QString &error);
bool decodeCut(const DecodeInput &in, QImage &image, QSize &sourceSize, QString &error);
bool decodeMagick(const DecodeInput &in, QImage &image, QSize &sourceSize, QString &error);

// The decoder that takes a file (none: no format claimed it), with its ImageMagick coder.
struct Claim
{
    // Null means unclaimed, which sends LoadPicture on to its next way of finding a reader.
    Decode decode = nullptr;
    const char *magick = nullptr;
    TGraphicKind kind = TGraphicKind::Bitmap;
};

// Reads a little-endian word: the bytes 19 91 give 0x9119. There is no range check, so callers
// must first make sure that at + 1 lies inside the array.
std::uint16_t le16(const QByteArray &b, qsizetype at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at])
                                      | static_cast<unsigned char>(b[at + 1]) << 8);
}

std::uint16_t be16(const QByteArray &b, qsizetype at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) << 8
                                      | static_cast<unsigned char>(b[at + 1]));
}

unsigned char byteAt(const QByteArray &b, qsizetype at)
{
    return static_cast<unsigned char>(b[at]);
}

// A Targa header that makes sense: Targa files carry no signature.
bool looksLikeTarga(const QByteArray &b)
{
    // Has to come first, since the reads below reach byte 16.
    if (b.size() < 18)
        return false;
    const unsigned colorMapType = byteAt(b, 1);
    const unsigned imageType = byteAt(b, 2);
    const unsigned depth = byteAt(b, 16);
    if (colorMapType > 1)
        return false;
    if (imageType != 1 && imageType != 2 && imageType != 3 && imageType != 9 && imageType != 10
        && imageType != 11)
        return false;
    if (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32)
        return false;
    // A colour-mapped image, plain (1) or run-length coded (9), is useless without its colour map.
    if ((imageType == 1 || imageType == 9) && colorMapType != 1)
        return false;
    return le16(b, 12) > 0 && le16(b, 14) > 0;
}

// Whether 'b' holds 'magic' at 'at'; every byte of the signature counts, NULs included.
template<std::size_t N>
bool hasSignature(const QByteArray &b, const char (&magic)[N], qsizetype at = 0)
{
    // N counts the NUL the compiler appends, so one is taken off: "II*\0" is an array of 5 and
    // compares 4 bytes, the written NUL among them.
    constexpr qsizetype n = qsizetype(N) - 1;
    return b.size() >= at + n && std::memcmp(b.constData() + at, magic, size_t(n)) == 0;
}

bool looksLikePcx(const QByteArray &b)
{
    // The size test guards the byte reads after it, and the narrow ranges make up for a signature
    // that is just one byte long.
    return b.size() >= 128 && byteAt(b, 0) == 0x0A && byteAt(b, 1) <= 5 && byteAt(b, 1) != 1
        && byteAt(b, 2) <= 1
        && (byteAt(b, 3) == 1 || byteAt(b, 3) == 2 || byteAt(b, 3) == 4 || byteAt(b, 3) == 8);
}

// A format that claims a file by its content, independent of the name.
struct ContentFormat
{
    // Called with whatever a file holds, even nothing, so each sniff has to check the size before
    // it reads.
    bool (*sniff)(const QByteArray &b);
    Claim claim;
};

// Tried in this order; the first whose sniff holds takes the file.
const ContentFormat contentFormats[] = {
    {[](const QByteArray &b) {
         return b.size() >= 3 && byteAt(b, 0) == 0xFF && byteAt(b, 1) == 0xD8
             && byteAt(b, 2) == 0xFF;
     },
     {decodeJpeg}},
    {[](const QByteArray &b) { return hasSignature(b, "\x89PNG\r\n\x1a\n"); }, {decodePng}},
    {[](const QByteArray &b) { return b.size() >= 32 && le16(b, 0) == 0x9119; }, {decodeAutodesk}},
    {RlaReader::claims, {decodeRla}},
    {[](const QByteArray &b) { return hasSignature(b, "GIF87a") || hasSignature(b, "GIF89a"); },
     {decodeMagick, "GIF"}},
    {[](const QByteArray &b) { return hasSignature(b, "II*\0") || hasSignature(b, "MM\0*"); },
     {decodeMagick, "TIFF"}},
    {PaletteReaders::isIndexedPsd, {decodeIndexedPsd}},
    {[](const QByteArray &b) { return hasSignature(b, "8BPS"); }, {decodeMagick, "PSD"}},
    {[](const QByteArray &b) { return b.size() >= 4 && be16(b, 0) == 0x01DA; },
     {decodeMagick, "SGI"}},
    {[](const QByteArray &b) { return looksLikePcx(b) && PaletteReaders::isPlanarPcx(b); },
     {decodePlanarPcx, "PCX"}},
    {looksLikePcx, {decodeMagick, "PCX"}},
    {[](const QByteArray &b) {
         // A digit and white space must follow the P: "P6\n" matches, "P65" and "P7\n" do not.
         return b.size() >= 3 && b[0] == 'P' && b[1] >= '1' && b[1] <= '6'
             && QChar(QLatin1Char(b[2])).isSpace();
     },
     {decodeMagick, "PNM"}},
    {[](const QByteArray &b) { return hasSignature(b, "PCD_IPI", 2048); }, {decodeMagick, "PCD"}},
};

Claim claimByContent(const QByteArray &b)
{
    // The order settles overlaps: a planar PCX also passes looksLikePcx, and an indexed PSD also
    // starts with 8BPS, so the special readers must stand before the general ImageMagick entries.
    for (const ContentFormat &format : contentFormats)
        if (format.sniff(b))
            return format.claim;
    return {};
}

// Formats without a signature are tried only when the name says that format.
Claim claimByNamedFormat(const QByteArray &b, std::uint8_t index)
{
    // A case whose test fails ends in the empty claim, and LoadPicture goes on to claimByIndex.
    switch (index) {
    case 8: // tga
    case 37: // vst
    case 38: // icb
    case 39: // vda
    case 40: // win
        if (looksLikeTarga(b))
            return {decodeMagick, "TGA"};
        break;
    case 13: // cut: width, height, a reserved zero word, then run-length lines
        // The three words take bytes 0 to 5; asking for more than 6 bytes ensures that something
        // follows them.
        if (b.size() > 6 && le16(b, 0) > 0 && le16(b, 2) > 0 && le16(b, 4) == 0)
            return {decodeCut};
        break;
    case ptFax: // raw Group 3 fax lines, 1728 pixels wide
        // Raw fax lines offer nothing to test, so the extension and a non-empty file have to do.
        if (!b.isEmpty())
            return {decodeMagick, "FAX"};
        break;
    default:
        break;
    }
    return {};
}

// The reader chosen by the extension's index when no format claimed the content.
Claim claimByIndex(std::uint8_t index)
{
    // The one place that gives a kind other than Bitmap. A .jpg lands here when its first bytes
    // are not FF D8 FF; decodeJpeg then supplies the library's error text.
    switch (index) {
    case ptBmp:
        return {decodeMagick, "BMP", TGraphicKind::Bitmap};
    case ptWmf:
        return {decodeMagick, "WMF", TGraphicKind::Metafile};
    case ptIco:
        return {decodeMagick, "ICO", TGraphicKind::Icon};
    case ptJpg:
        return {decodeJpeg};
    default:
        return {};
    }
}

// The smallest DCT scale not below Box, never above full size.
tjscalingfactor jpegScale(int width, int height, QSize box)
{
    // Full size is the answer when there is no box, when the library lists no factors, or when no
    // smaller scale still covers the box.
    tjscalingfactor best {1, 1};
    if (box.isEmpty())
        return best;
    int count = 0;
    const tjscalingfactor *factors = tjGetScalingFactors(&count);
    qint64 bestArea = qint64(width) * height;
    for (int i = 0; factors && i < count; ++i) {
        const tjscalingfactor f = factors[i];
        // Factors above 1 would enlarge the picture and waste memory.
        if (f.num > f.denom)
            continue;
        const int w = TJSCALED(width, f);
        const int h = TJSCALED(height, f);
        // The smallest area that still covers the box wins, whatever the order of the list. For
        // 4000 x 3000 and a box of 900 x 700, 1/4 gives 1000 x 750 and is taken, while 1/8 gives
        // 500 x 375 and is too small.
        if (w >= box.width() && h >= box.height() && qint64(w) * h < bestArea) {
            best = f;
            bestArea = qint64(w) * h;
        }
    }
    return best;
}

enum class JpegResult { Ok, Failed, UseMagick };

JpegResult
readJpeg(const QByteArray &bytes, QSize box, QImage &out, QSize &sourceSize, QString &error)
{
    std::string missing;
    // The library is loaded on demand, so this has to succeed before the first tj call.
    if (!LazyLibraries::load("turbojpeg", missing)) {
        error = QString::fromStdString(missing);
        return JpegResult::Failed;
    }
    tjhandle handle = tjInitDecompress();
    if (!handle) {
        error = QString::fromLocal8Bit(tjGetErrorStr2(nullptr));
        return JpegResult::Failed;
    }
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    const auto size = static_cast<unsigned long>(bytes.size());
    // Starting as Failed lets an error branch set just its text. No branch below returns early, so
    // all of them reach tjDestroy, which frees the handle.
    JpegResult result = JpegResult::Failed;
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(handle, data, size, &width, &height, &subsampling, &colorspace) != 0) {
        error = QString::fromLocal8Bit(tjGetErrorStr2(handle));
    } else if (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK) {
        // Adobe CMYK needs a colour transform: ImageMagick does that.
        result = JpegResult::UseMagick;
    } else if (const tjscalingfactor scale = jpegScale(width, height, box);
               !withinBounds(TJSCALED(width, scale), TJSCALED(height, scale))) {
        // The bound is on what is decoded: a large JPEG shrinks by its DCT scale to its box.
        error = tooLargeMessage(width, height);
    } else {
        // The full size is reported even when fewer pixels are decoded, so the picture's true
        // dimensions are not lost.
        sourceSize = QSize(width, height);
        const int w = TJSCALED(width, scale);
        const int h = TJSCALED(height, scale);
        // RGB32 lies in memory as B, G, R and a filler byte on little-endian machines, which is
        // what TJPF_BGRX writes. The flag LIMITSCANS makes the library give up on a progressive
        // file with an excessive number of scans.
        QImage image(w, h, QImage::Format_RGB32);
        if (image.isNull()) {
            error = QStringLiteral("Out of memory");
        } else if (tjDecompress2(handle,
                                 data,
                                 size,
                                 image.bits(),
                                 w,
                                 static_cast<int>(image.bytesPerLine()),
                                 h,
                                 TJPF_BGRX,
                                 TJFLAG_LIMITSCANS)
                       != 0
                   && tjGetErrorCode(handle) != TJERR_WARNING) {
            error = QString::fromLocal8Bit(tjGetErrorStr2(handle));
        } else {
            // A warning (for instance a truncated file) still leaves a usable picture.
            out = std::move(image);
            result = JpegResult::Ok;
        }
    }
    tjDestroy(handle);
    return result;
}

// Whether the chunks of a PNG run up to its end chunk. The PNG library writes a line to
// standard error when it runs out of data, and the read fails then all the same.
bool pngReachesItsEnd(const QByteArray &bytes)
{
    // Walks from chunk to chunk without decoding. A length that points past the end of the data
    // ends the loop and gives false.
    qsizetype at = 8; // the signature
    while (at + 8 <= bytes.size()) {
        const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData() + at);
        const std::uint32_t length = std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16
            | std::uint32_t(p[2]) << 8 | p[3];
        if (std::memcmp(p + 4, "IEND", 4) == 0)
            return true;
        if (length > 0x7fffffffu)
            return false;
        // Length, type and checksum take 4 bytes each, on top of the data: the 13-byte header
        // chunk at 8 puts the next chunk at 8 + 12 + 13 = 33.
        at += 12 + qsizetype(length);
    }
    return false;
}

bool readPng(const QByteArray &bytes, QImage &out, QString &error)
{
    static std::once_flag once;
    // The limit holds for the whole process and is counted in megabytes, hence set once: four
    // bytes a pixel for the largest picture allowed, plus 64 to spare.
    std::call_once(once,
                   [] { QImageReader::setAllocationLimit(int(MaxPicturePixels * 4 >> 20) + 64); });
    // The size from the header chunk, which comes first: the reader cannot tell it when a later
    // chunk is damaged.
    if (bytes.size() >= 24 && bytes.mid(12, 4) == "IHDR") {
        const auto be32
            = [&](qsizetype at) { return qint64(be16(bytes, at)) << 16 | be16(bytes, at + 2); };
        // Width and height follow the 8 signature bytes and the chunk's length and type. A zero
        // side is not a matter of being too large and is left to the reader.
        const qint64 width = be32(16), height = be32(20);
        if (width > 0 && height > 0 && !withinBounds(width, height)) {
            error = tooLargeMessage(width, height);
            return false;
        }
    }
    if (!pngReachesItsEnd(bytes)) {
        error = QStringLiteral("Unable to read image data");
        return false;
    }
    // QBuffer wants a non-const array. QByteArray shares its data implicitly, so this costs no
    // second copy of the file.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    if (size.isValid() && !withinBounds(size.width(), size.height())) {
        error = tooLargeMessage(size.width(), size.height());
        return false;
    }
    QImage image = reader.read();
    if (image.isNull()) {
        error = reader.errorString();
        return false;
    }
    // Palette, grey and 16-bit pictures all become one of two 32-bit formats, so later code has
    // fewer cases to handle. A failed conversion yields a null image and so false.
    out = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                        : QImage::Format_RGB32);
    return !out.isNull();
}

// Reads one claimed file. Returns false with 'error' set on failure.
// The Dr. Halo palette beside a CUT file: the same name with the extension .pal, in any case.
QByteArray cutPalette(const QString &path)
{
    const QFileInfo info(path);
    // The complete base name drops just the last extension: a.b.cut looks for a.b.pal.
    const QString pal
        = Paths::findCaseInsensitive(info.completeBaseName() + QStringLiteral(".pal"), info.path());
    QFile file(pal);
    // A palette that is missing, larger than 64 KiB or unreadable gives an empty array, and the
    // CUT reader is still called with it.
    if (pal.isEmpty() || file.size() > (1 << 16) || !file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

bool decodeJpeg(const DecodeInput &in, QImage &image, QSize &sourceSize, QString &error)
{
    switch (readJpeg(in.bytes, in.box, image, sourceSize, error)) {
    case JpegResult::Ok:
        return true;
    case JpegResult::UseMagick:
        // The same bytes are read again, without the box. sourceSize stays unset on this path, so
        // readClaimed takes the size of the decoded image.
        return MagickSupport::read(in.bytes, "JPEG", image, error);
    case JpegResult::Failed:
        break;
    }
    return false;
}

bool decodePng(const DecodeInput &in, QImage &image, QSize &, QString &error)
{
    return readPng(in.bytes, image, error);
}

bool decodeAutodesk(const DecodeInput &in, QImage &image, QSize &, QString &error)
{
    return AutodeskReader::read(in.bytes, image, error);
}

bool decodeRla(const DecodeInput &in, QImage &image, QSize &, QString &error)
{
    return RlaReader::read(in.bytes, image, error);
}

bool decodeIndexedPsd(const DecodeInput &in, QImage &image, QSize &, QString &error)
{
    return PaletteReaders::readIndexedPsd(in.bytes, image, error);
}

bool decodePlanarPcx(const DecodeInput &in, QImage &image, QSize &, QString &error)
{
    return PaletteReaders::readPlanarPcx(in.bytes, image, error);
}

bool decodeCut(const DecodeInput &in, QImage &image, QSize &, QString &error)
{
    return PaletteReaders::readCut(in.bytes, cutPalette(in.path), image, error);
}

bool decodeMagick(const DecodeInput &in, QImage &image, QSize &, QString &error)
{
    // Uses the coder named in the claim, so a new claim with this decoder must name one.
    return MagickSupport::read(in.bytes, in.magick, image, error);
}

bool readClaimed(const Claim &claim,
                 const QString &path,
                 const QByteArray &bytes,
                 QSize box,
                 TPicture &picture,
                 QString &error)
{
    // An unclaimed file counts as success without an image: LoadPicture then reports lsLoaded with
    // a cleared picture, and whoever draws it must also check that there is a graphic.
    if (!claim.decode)
        return true;
    QImage image;
    QSize sourceSize;
    const bool ok = claim.decode({bytes, path, box, claim.magick}, image, sourceSize, error);
    if (!ok)
        return false;
    picture.Kind = claim.kind;
    // For a 4000 x 3000 JPEG decoded at 1/4 this keeps 4000 x 3000, while Image is 1000 x 750. It
    // must come before the move, which empties the local image.
    picture.SourceSize = sourceSize.isValid() ? sourceSize : image.size();
    picture.Image = std::move(image);
    return true;
}

bool readWholeFile(const QString &path, QByteArray &bytes, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    // Tested before the buffer is sized, so a huge file costs no memory.
    if (file.size() > MaxPictureFileSize) {
        error = QStringLiteral("File too large");
        return false;
    }
    // One read into a buffer of the file's size: no growing and copying on the way.
    bytes.resize(file.size());
    qint64 done = 0;
    // A read may deliver less than asked for, so it is repeated. Zero or a negative count ends the
    // loop; the truncation then drops the unfilled rest, and the error test tells a failure from a
    // file that merely got shorter.
    while (done < bytes.size()) {
        const qint64 n = file.read(bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            break;
        done += n;
    }
    bytes.truncate(done);
    if (file.error() != QFileDevice::NoError) {
        error = file.errorString();
        return false;
    }
    bytes += file.readAll(); // a file that grew while it was read
    return true;
}

} // namespace

bool pictureWithinBounds(qint64 width, qint64 height)
{
    // The sides are limited before they are multiplied, so huge values from a damaged header
    // cannot overflow the product.
    return width > 0 && height > 0 && width <= MaxPictureSide && height <= MaxPictureSide
        && width * height <= MaxPicturePixels;
}

QString pictureTooLargeMessage(qint64 width, qint64 height)
{
    return TooLargeText + QStringLiteral("%1 x %2)").arg(width).arg(height);
}

bool isPictureTooLargeMessage(const QString &message)
{
    return message.startsWith(TooLargeText);
}

// Picture keeps its former content when the file is not found or its type is not loadable; it is
// cleared once the bytes are read, and again on a failed read or decode. An empty Box asks for
// full size.
TLoadStatus LoadPicture(const QString &FileName, TPicture &Picture, QString &Message, QSize Box)
{
    loaderMessage.clear();
    loaderStatus = lsNotLoaded;
    Message.clear();

    const QString path = Paths::findCaseInsensitive(FileName);
    if (path.isEmpty() || !Paths::isRegularFile(path)) {
        // A device, FIFO or /proc file is refused by name: reading it would never end.
        Message = QStringLiteral("File ") + FileName
            + (Paths::isSpecialFile(path) ? QStringLiteral(" is not a regular file.")
                                          : QStringLiteral(" is not available."));
        loaderMessage = Message;
        loaderStatus = lsFailed;
        return loaderStatus;
    }
    std::uint8_t index = 0;
    // Without an index the result is lsNotLoaded and an empty message, unlike the failure with a
    // text for an indexed type that cannot be loaded.
    if (!GetPictureFileType(FileName, index))
        return loaderStatus;

    if (LoadablePictureTypes.test(index)) {
        try {
            QByteArray bytes;
            QString error;
            Claim claim;
            bool ok = readWholeFile(path, bytes, error);
            if (ok) {
                // Content outranks the name: a PNG file called photo.bmp is decoded as PNG. The
                // extension matters just for files that no sniff takes.
                claim = claimByContent(bytes);
                if (!claim.decode)
                    claim = claimByNamedFormat(bytes, index);
                if (!claim.decode)
                    claim = claimByIndex(index);
                // Needed before decoding, because an unclaimed file succeeds without touching
                // Picture and would otherwise show the image of an earlier load.
                Picture.clear();
                ok = readClaimed(claim, path, bytes, Box, Picture, error);
            }
            if (ok) {
                loaderStatus = lsLoaded;
            } else {
                Picture.clear();
                loaderStatus = lsFailed;
                loaderMessage = error;
            }
        } catch (const std::exception &e) {
            // Exceptions from reading or decoding end here as a failed load with a text, so
            // callers need to look at nothing but the status.
            Picture.clear();
            loaderStatus = lsFailed;
            loaderMessage = Error::textOf(e);
        } catch (...) {
            Picture.clear();
            loaderStatus = lsFailed;
            loaderMessage = QStringLiteral("Unknown error");
        }
    } else if (index == ptAvi) {
        // This function sets loaderMessage itself, and the assignment at the end passes it on. A
        // video that cannot be opened gives lsNotLoaded, not lsFailed.
        loaderStatus = LoadAviFirstFrame(path, Picture);
    } else {
        loaderMessage
            = ApplicationTitle + QStringLiteral(" does not recognize the format of ") + FileName;
        loaderStatus = lsFailed;
    }
    Message = loaderMessage;
    return loaderStatus;
}

TLoadStatus LoadSlidePicture(const TSlide &, const QString &FileName, TPicture &Picture, QSize Box)
{
    QString message;
    const TLoadStatus status = LoadPicture(FileName, Picture, message, Box);
    // Just the size limit is reported on standard error. The text of other failures is not passed
    // back, but LoaderMessage still returns it.
    if (status == lsFailed && isPictureTooLargeMessage(message))
        std::fprintf(stderr,
                     "lumivue: %s is left out: %s; at most %d pixels a side and %lld in all\n",
                     FileName.toLocal8Bit().constData(),
                     message.toLocal8Bit().constData(),
                     MaxPictureSide,
                     static_cast<long long>(MaxPicturePixels));
    return status;
}

TLoadStatus LoaderStatus()
{
    return loaderStatus;
}

QString LoaderMessage()
{
    return loaderMessage;
}

namespace {

// Everything the first-frame read opens, released whichever step failed.
struct AviReader
{
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    SwsContext *scaler = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;

    // The release functions accept null, so this works after any step that failed. They belong to
    // FFmpeg, so an AviReader may be created only once the libraries are loaded.
    ~AviReader()
    {
        av_packet_free(&packet);
        av_frame_free(&frame);
        sws_freeContext(scaler);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    // Decodes until the first frame comes out: position 0 of the stream. A frame that cannot
    // be fetched gives false.
    bool firstFrame(int stream)
    {
        while (av_read_frame(format, packet) >= 0) {
            const bool ours = packet->stream_index == stream;
            const int sent = ours ? avcodec_send_packet(codec, packet) : 0;
            // Released before the loop can continue, so skipped packets do not leak; the decoder
            // holds its own reference to the data it needs.
            av_packet_unref(packet);
            if (!ours || sent < 0)
                continue;
            // A decoder may want several packets before it yields a picture; until then the loop
            // feeds it the next one.
            if (avcodec_receive_frame(codec, frame) == 0)
                return true;
        }
        // Drain what the decoder still holds.
        avcodec_send_packet(codec, nullptr);
        // The null packet tells the decoder that no more data comes, so a short video whose single
        // frame was held back is still delivered here.
        return avcodec_receive_frame(codec, frame) == 0;
    }
};

} // namespace

TLoadStatus LoadAviFirstFrame(const QString &FileName, TPicture &Picture)
{
    loaderMessage.clear();
    TLoadStatus status = lsNotLoaded;
    QString path = Paths::findCaseInsensitive(FileName);
    if (path.isEmpty())
        path = FileName;
    // Every failure leaves Picture as it was and gives lsNotLoaded; the AviReader's destructor
    // frees what was opened by then.
    const auto fail = [&](const char *message) {
        loaderMessage = QString::fromLatin1(message);
        return lsNotLoaded;
    };

    // Without FFmpeg the video has no picture; the message is printed once.
    std::string loadError;
    // avutil comes first, as the other three build on it. load is called after a refused require
    // to obtain the error text.
    for (const char *library : {"avutil", "avcodec", "avformat", "swscale"}) {
        if (!LazyLibraries::require({library})) {
            LazyLibraries::load(library, loadError);
            loaderMessage = QString::fromStdString(loadError);
            return lsNotLoaded;
        }
    }

    AviReader avi;
    avi.format = avformat_alloc_context();
    avi.frame = av_frame_alloc();
    avi.packet = av_packet_alloc();
    if (!avi.format || !avi.frame || !avi.packet)
        return fail("Your system does not support AVI files");
    // Applies to the whole process: FFmpeg would otherwise print its own messages on standard
    // error.
    av_log_set_level(AV_LOG_QUIET);
    if (avformat_open_input(&avi.format, QFile::encodeName(path).constData(), nullptr, nullptr) != 0
        || avformat_find_stream_info(avi.format, nullptr) < 0)
        return fail("Unable to open file");

    const AVCodec *decoder = nullptr;
    const int stream = av_find_best_stream(avi.format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (stream < 0)
        return fail("Audio file--unsupported");
    const AVCodecParameters *parameters = avi.format->streams[stream]->codecpar;
    if (!decoder || !(avi.codec = avcodec_alloc_context3(decoder))
        || avcodec_parameters_to_context(avi.codec, parameters) < 0
        || avcodec_open2(avi.codec, decoder, nullptr) < 0)
        return fail("Error on frame open");
    // Checked before any frame is decoded or the image is allocated.
    if (!withinBounds(parameters->width, parameters->height))
        return fail("Error on frame open");

    // The frame at position 0, at the video's size. A frame that cannot be fetched leaves an
    // empty bitmap, which still counts as loaded.
    QImage image;
    if (avi.firstFrame(stream) && avi.frame->width > 0 && avi.frame->height > 0) {
        const int w = parameters->width;
        const int h = parameters->height;
        // The source size comes from the decoded frame and the target size from the stream's
        // parameters, so a frame that differs is scaled to the stated video size.
        avi.scaler = sws_getContext(avi.frame->width,
                                    avi.frame->height,
                                    static_cast<AVPixelFormat>(avi.frame->format),
                                    w,
                                    h,
                                    AV_PIX_FMT_BGR0,
                                    SWS_BICUBIC,
                                    nullptr,
                                    nullptr,
                                    nullptr);
        if (!avi.scaler)
            return fail("Unable to open a DIB for drawing");
        image = QImage(w, h, QImage::Format_RGB32);
        if (image.isNull())
            return fail("Error on AVIBegin");
        // BGR0 is a packed format with a single plane that matches RGB32 on little-endian
        // machines, so the other three entries stay empty.
        uint8_t *planes[4] = {image.bits(), nullptr, nullptr, nullptr};
        int strides[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};
        sws_scale(avi.scaler,
                  avi.frame->data,
                  avi.frame->linesize,
                  0,
                  avi.frame->height,
                  planes,
                  strides);
    }
    status = lsLoaded;
    // Cleared no earlier than here, when nothing can fail any more. Without a frame, image is null
    // and the picture ends up loaded but empty.
    Picture.clear();
    Picture.Kind = TGraphicKind::Bitmap;
    Picture.SourceSize = image.size();
    Picture.Image = std::move(image);
    return status;
}
