#include "render/MagickSupport.h"

#include "lazyload/LazyLibraries.h"
#include "render/LoadPictureUnit.h"

#include <magick/MagickCore.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace MagickSupport {

namespace {

// No delegate programs, no indirect reads, no coders that reach outside the file.
const char *const Policy = R"(<policymap>
  <policy domain="delegate" rights="none" pattern="*"/>
  <policy domain="path" rights="none" pattern="@*"/>
  <policy domain="coder" rights="none" pattern="{URL,HTTP,HTTPS,FTP,MSL,MVG,TEXT,SHOW,WIN,PLT,EPHEMERAL}"/>
</policymap>)";

std::once_flag initialised;

void initialise()
{
    MagickCoreGenesis(nullptr, MagickFalse);
    ExceptionInfo *exception = AcquireExceptionInfo();
    SetMagickSecurityPolicy(Policy, exception);
    DestroyExceptionInfo(exception);

    SetMagickResourceLimit(WidthResource, MaxPictureSide);
    SetMagickResourceLimit(HeightResource, MaxPictureSide);
    SetMagickResourceLimit(AreaResource, static_cast<MagickSizeType>(MaxPicturePixels));
    SetMagickResourceLimit(MemoryResource, MagickSizeType(1) << 30);
    SetMagickResourceLimit(MapResource, MagickSizeType(1) << 30);
    SetMagickResourceLimit(DiskResource, MagickSizeType(1) << 30);
    SetMagickResourceLimit(ListLengthResource, 4096);
}

bool withinBounds(size_t width, size_t height)
{
    return pictureWithinBounds(qint64(width), qint64(height));
}

// Reads with 'info' (ping when 'ping'); the exception's error, if any, in 'error'. A warning
// after a usable read is kept as success. Only the first frame is kept.
Image *readBlob(const ImageInfo *info, const QByteArray &bytes, bool ping, QString &error)
{
    ExceptionInfo *exception = AcquireExceptionInfo();
    Image *image = ping ? PingBlob(info, bytes.constData(), size_t(bytes.size()), exception)
                        : BlobToImage(info, bytes.constData(), size_t(bytes.size()), exception);
    if (exception->severity >= ErrorException || !image) {
        error = exception->severity != UndefinedException && exception->reason
            ? QString::fromLocal8Bit(exception->reason)
            : QStringLiteral("No picture was read");
        if (exception->severity != UndefinedException && exception->description)
            error += QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(exception->description));
        if (image)
            DestroyImageList(image);
        image = nullptr;
    } else if (image->next) {
        Image *rest = image->next;
        image->next = nullptr;
        rest->previous = nullptr;
        DestroyImageList(rest);
    }
    DestroyExceptionInfo(exception);
    return image;
}

struct ImageInfoDeleter
{
    void operator()(ImageInfo *info) const { DestroyImageInfo(info); }
};
struct ImageDeleter
{
    void operator()(Image *image) const { DestroyImage(image); }
};

} // namespace

bool read(const QByteArray &bytes, const char *format, QImage &out, QString &error)
{
    // Without the library the picture stays unread; the message is printed once.
    std::string loadError;
    if (!LazyLibraries::require({"MagickCore"})) {
        LazyLibraries::load("MagickCore", loadError);
        error = QString::fromStdString(loadError);
        return false;
    }
    std::call_once(initialised, initialise);

    std::unique_ptr<ImageInfo, ImageInfoDeleter> info(CloneImageInfo(nullptr));
    if (!info) {
        error = QStringLiteral("Out of memory");
        return false;
    }
    // "TGA:" names the coder, as for a file name with that prefix.
    std::snprintf(info->filename, sizeof info->filename, "%s:", format);
    {
        ExceptionInfo *exception = AcquireExceptionInfo();
        SetImageInfo(info.get(), 1, exception);
        DestroyExceptionInfo(exception);
    }
    if (info->magick[0] == '\0') {
        error = QStringLiteral("Unrecognized picture format %1").arg(QLatin1String(format));
        return false;
    }
    // Raw Group 3 fax carries no size: its lines are 1728 pixels wide.
    if (std::strcmp(format, "FAX") == 0)
        CloneString(&info->size, "1728");
    // Metafiles are sized for a 96-dpi screen, the resolution shows are designed at.
    if (std::strcmp(format, "WMF") == 0)
        CloneString(&info->density, "96x96");
    if (std::strcmp(format, "PCD") != 0) { // Photo-CD: the default scene is the 768 x 512 one
        info->scene = 0;
        info->number_scenes = 1;
    }

    // Look at the header first: a picture beyond the bounds is refused unread.
    {
        const std::unique_ptr<Image, ImageDeleter> probe(readBlob(info.get(), bytes, true, error));
        if (!probe)
            return false;
        if (!withinBounds(probe->columns, probe->rows)) {
            error = pictureTooLargeMessage(qint64(probe->columns), qint64(probe->rows));
            return false;
        }
    }

    std::unique_ptr<Image, ImageDeleter> image(readBlob(info.get(), bytes, false, error));
    if (!image)
        return false;
    ExceptionInfo *exception = AcquireExceptionInfo();
    // ImageMagick keeps a bottom-up Targa's rows as stored and only notes the origin.
    if (std::strcmp(format, "TGA") == 0) {
        if (Image *oriented = AutoOrientImage(image.get(), image->orientation, exception))
            image.reset(oriented);
    }
    // CMYK, and the Photo-CD's YCC, are turned into RGB: the pixels are read as RGB below.
    if (image->colorspace == CMYKColorspace || image->colorspace == YCCColorspace)
        TransformImageColorspace(image.get(), sRGBColorspace);
    const size_t w = image->columns;
    const size_t h = image->rows;
    bool ok = false;
    if (!withinBounds(w, h)) {
        error = pictureTooLargeMessage(qint64(w), qint64(h));
    } else {
        const bool alpha = image->matte != MagickFalse;
        QImage result(int(w), int(h), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        if (result.isNull()) {
            error = QStringLiteral("Out of memory");
        } else if (!ExportImagePixels(
                       image.get(), 0, 0, w, h, "BGRA", CharPixel, result.bits(), exception)) {
            error = exception->reason ? QString::fromLocal8Bit(exception->reason)
                                      : QStringLiteral("Unknown error");
        } else {
            out = std::move(result);
            ok = true;
        }
    }
    DestroyExceptionInfo(exception);
    return ok;
}

} // namespace MagickSupport
