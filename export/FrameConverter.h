#pragma once

#include <QImage>
#include <QSize>

#include <cstddef>
#include <memory>

struct AVFrame;
struct SwsContext;

// A frame in the video stream's pixel format, shared by every frame time that shows it: a still
// slide's frames are one picture, converted once and handed over again and again.
class EncodedPicture
{
public:
    // A picture of 'size' in 'format' (an AVPixelFormat); throws ExportError.
    EncodedPicture(QSize size, int format);
    ~EncodedPicture();
    EncodedPicture(const EncodedPicture &) = delete;
    EncodedPicture &operator=(const EncodedPicture &) = delete;

    const AVFrame *frame() const { return m_frame; }
    std::size_t bytes() const { return m_bytes; }

private:
    friend class FrameConverter; // writes the pixels once, before anyone shares the picture
    AVFrame *m_frame;
    std::size_t m_bytes;
};

// Turns canvas frames into the video stream's pictures: BT.709 limited-range 4:2:0 (full-range
// RGB in), or the frames' own RGB for the lossless stream. Frames of another size are scaled.
// One thread uses one converter.
class FrameConverter
{
public:
    FrameConverter(QSize size, bool lossless);
    ~FrameConverter();
    FrameConverter(const FrameConverter &) = delete;
    FrameConverter &operator=(const FrameConverter &) = delete;

    // The picture of 'image'; the one made last when 'image' is the same buffer. Throws
    // ExportError.
    std::shared_ptr<const EncodedPicture> convert(const QImage &image);

    // Bytes of one picture of 'size' in the stream's format (4:2:0, or RGB without loss).
    static std::size_t pictureBytes(QSize size, bool lossless);

private:
    QSize m_size;
    bool m_lossless;
    SwsContext *m_sws = nullptr;
    qint64 m_lastKey = 0;
    std::shared_ptr<const EncodedPicture> m_last;
};
