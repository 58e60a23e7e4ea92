/*
 * Keeps an offscreen canvas apart from the shown image, so that drawing changes only the canvas
 * until a present call updates what is shown.
 */
#include "transitions/ImageControl.h"

#include <QPainter>

ImageControl::~ImageControl() = default;

OffscreenImageControl::OffscreenImageControl(QSize size)
    : m_size(size)
{ }

void OffscreenImageControl::drawPicture(const QImage &image, QPoint at)
{
    if (m_size.isEmpty())
        return;
    if (m_canvas.isNull()) {
        if (at.isNull() && image.size() == m_size
            && (image.format() == QImage::Format_RGB32
                || image.format() == QImage::Format_ARGB32_Premultiplied)) {
            // Taking the image over shares its pixels instead of painting them; QImage detaches on
            // a later paint, so the caller's picture stays unchanged.
            m_canvas = image;
            return;
        }
        m_canvas = QImage(m_size, QImage::Format_RGB32);
        m_canvas.fill(Qt::black);
    }
    QPainter painter(&m_canvas);
    painter.drawImage(at, image);
}

void OffscreenImageControl::presentFrame(const QImage &frame)
{
    ++m_frames;
    if (onFrame)
        onFrame(frame);
    if (keepFrames)
        m_shown = frame.copy();
}

void OffscreenImageControl::presentPicture()
{
    m_shown = m_canvas;
}
