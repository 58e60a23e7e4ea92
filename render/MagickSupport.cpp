#include "MagickSupport.h"

#include "Error.h"
#include "LoadPictureUnit.h"

#include <Magick++.h>

#include <cstring>
#include <mutex>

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
    Magick::InitializeMagick(nullptr);
    MagickCore::ExceptionInfo *exception = MagickCore::AcquireExceptionInfo();
    MagickCore::SetMagickSecurityPolicy(Policy, exception);
    MagickCore::DestroyExceptionInfo(exception);
    using MagickCore::SetMagickResourceLimit;
    SetMagickResourceLimit(MagickCore::WidthResource, MaxPictureSide);
    SetMagickResourceLimit(MagickCore::HeightResource, MaxPictureSide);
    SetMagickResourceLimit(MagickCore::AreaResource,
                           static_cast<MagickCore::MagickSizeType>(MaxPicturePixels));
    SetMagickResourceLimit(MagickCore::MemoryResource, MagickCore::MagickSizeType(1) << 30);
    SetMagickResourceLimit(MagickCore::MapResource, MagickCore::MagickSizeType(1) << 30);
    SetMagickResourceLimit(MagickCore::DiskResource, MagickCore::MagickSizeType(1) << 30);
    SetMagickResourceLimit(MagickCore::ListLengthResource, 4096);
}

bool withinBounds(size_t width, size_t height)
{
    return PictureWithinBounds(qint64(width), qint64(height));
}

} // namespace

bool read(const QByteArray &bytes, const char *format, QImage &out, QString &error)
{
    std::call_once(initialised, initialise);
    try {
        const Magick::Blob blob(bytes.constData(), static_cast<size_t>(bytes.size()));
        const bool photoCd = std::strcmp(format, "PCD") == 0;
        // Raw Group 3 fax carries no size: its lines are 1728 pixels wide.
        const bool fax = std::strcmp(format, "FAX") == 0;
        const bool targa = std::strcmp(format, "TGA") == 0;
        // Metafiles are sized for a 96-dpi screen, the resolution shows are designed at.
        const bool metafile = std::strcmp(format, "WMF") == 0;

        // Look at the header first: a picture beyond the bounds is refused unread.
        Magick::Image probe;
        probe.quiet(true);
        probe.magick(format);
        if (fax)
            probe.size(Magick::Geometry(1728, 0));
        if (metafile)
            probe.density(Magick::Geometry(96, 96));
        if (!photoCd) {
            probe.subImage(0);
            probe.subRange(1);
        }
        probe.ping(blob);
        if (!withinBounds(probe.columns(), probe.rows())) {
            error = PictureTooLargeMessage(qint64(probe.columns()), qint64(probe.rows()));
            return false;
        }

        Magick::Image image;
        image.quiet(true); // warnings after a usable read are kept as success
        image.magick(format);
        if (fax)
            image.size(Magick::Geometry(1728, 0));
        if (metafile)
            image.density(Magick::Geometry(96, 96));
        if (!photoCd) { // Photo-CD: the default scene is the 768 x 512 one
            image.subImage(0);
            image.subRange(1);
        }
        image.read(blob);
        // ImageMagick keeps a bottom-up Targa's rows as stored and only notes the origin.
        if (targa)
            image.autoOrient();
        // CMYK, and the Photo-CD's YCC, are turned into RGB: the pixels are read as RGB below.
        if (image.colorSpace() == MagickCore::CMYKColorspace
            || image.colorSpace() == MagickCore::YCCColorspace)
            image.colorSpace(MagickCore::sRGBColorspace);
        const size_t w = image.columns();
        const size_t h = image.rows();
        if (!withinBounds(w, h)) {
            error = PictureTooLargeMessage(qint64(w), qint64(h));
            return false;
        }
        const bool alpha = image.matte();
        QImage result(int(w), int(h), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        if (result.isNull()) {
            error = QStringLiteral("Out of memory");
            return false;
        }
        image.write(0, 0, w, h, "BGRA", Magick::CharPixel, result.bits());
        out = std::move(result);
        return true;
    } catch (const Magick::Warning &e) {
        error = Error::textOf(e);
    } catch (const std::exception &e) {
        error = Error::textOf(e);
    } catch (...) {
        error = QStringLiteral("Unknown error");
    }
    return false;
}

} // namespace MagickSupport
