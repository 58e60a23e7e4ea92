/*
 * Turns canvas images into pictures in the pixel format the video stream takes, either by copying
 * RGB rows or through libswscale. convert() first looks at the image's cache key, and a repeat of
 * the last image gets the same shared picture back; otherwise a new EncodedPicture is allocated,
 * filled while nobody else holds it, and remembered. The swscale context, the last key and the
 * last picture carry over between calls without a lock, so calls on one converter must not
 * overlap.
 */
#include "export/FrameConverter.h"

#include "export/VideoEncoder.h"

#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

EncodedPicture::EncodedPicture(QSize size, int format)
    : m_frame(av_frame_alloc())
    , m_bytes(std::size_t(
          av_image_get_buffer_size(AVPixelFormat(format), size.width(), size.height(), 1)))
{
    if (!m_frame)
        throw ExportError(QStringLiteral("out of memory"));
    m_frame->format = format;
    m_frame->width = size.width();
    m_frame->height = size.height();
    if (av_frame_get_buffer(m_frame, 0) < 0) {
        // The destructor does not run when a constructor throws, so the frame is released by hand
        // first.
        av_frame_free(&m_frame);
        throw ExportError(QStringLiteral("video frame: out of memory"));
    }
}

EncodedPicture::~EncodedPicture()
{
    av_frame_free(&m_frame);
}

FrameConverter::FrameConverter(QSize size, bool lossless)
    : m_size(size)
    , m_lossless(lossless)
{ }

FrameConverter::~FrameConverter()
{
    sws_freeContext(m_sws);
}

std::size_t FrameConverter::pictureBytes(QSize size, bool lossless)
{
    // Alignment 1 means rows without padding: 1920x1080 gives 8294400 bytes as BGR0 and 3110400 as
    // 4:2:0.
    return std::size_t(av_image_get_buffer_size(
        lossless ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_YUV420P, size.width(), size.height(), 1));
}

std::shared_ptr<const EncodedPicture> FrameConverter::convert(const QImage &image)
{
    // A QImage's cache key changes when its pixels are altered, so an equal key stands for equal
    // content; testing m_last first keeps the initial key 0 from matching.
    if (m_last && image.cacheKey() == m_lastKey)
        return m_last;
    auto picture = std::make_shared<EncodedPicture>(
        m_size, m_lossless ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_YUV420P);
    AVFrame *frame = picture->m_frame;

    if (m_lossless) {
        // The frame's own pixels, as they are (QImage::Format_RGB32 is BGR0 in memory).
        QImage rgb = image.convertToFormat(QImage::Format_RGB32);
        if (rgb.size() != m_size)
            rgb = rgb.scaled(m_size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // Row by row, because FFmpeg may pad its lines: linesize can exceed the width times 4.
        for (int y = 0; y < rgb.height(); ++y)
            std::memcpy(frame->data[0] + std::ptrdiff_t(y) * frame->linesize[0],
                        rgb.constScanLine(y),
                        std::size_t(rgb.width()) * 4);
    } else {
        QImage rgb = image;
        if (rgb.format() != QImage::Format_RGB32 && rgb.format() != QImage::Format_ARGB32
            && rgb.format() != QImage::Format_ARGB32_Premultiplied)
            rgb = rgb.convertToFormat(QImage::Format_RGB32);
        m_sws = sws_getCachedContext(m_sws,
                                     rgb.width(),
                                     rgb.height(),
                                     AV_PIX_FMT_BGRA,
                                     m_size.width(),
                                     m_size.height(),
                                     AV_PIX_FMT_YUV420P,
                                     SWS_BICUBIC,
                                     nullptr,
                                     nullptr,
                                     nullptr);
        if (!m_sws)
            throw ExportError(QStringLiteral("cannot convert the frames"));
        // Full-range RGB in, BT.709 limited range out, as the stream is tagged.
        sws_setColorspaceDetails(m_sws,
                                 sws_getCoefficients(SWS_CS_DEFAULT),
                                 1,
                                 sws_getCoefficients(SWS_CS_ITU709),
                                 0,
                                 0,
                                 1 << 16,
                                 1 << 16);
        const std::uint8_t *source[] = {rgb.constBits()};
        const int stride[] = {static_cast<int>(rgb.bytesPerLine())};
        sws_scale(m_sws, source, stride, 0, rgb.height(), frame->data, frame->linesize);
    }
    // Stored after the conversion has succeeded, so a throw leaves the previous key and picture
    // matched.
    m_lastKey = image.cacheKey();
    m_last = picture;
    return picture;
}
