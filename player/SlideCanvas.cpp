#include "SlideCanvas.h"

#include <QPainter>

TSlideCanvas::TSlideCanvas(QWidget *parent)
    : QWidget(parent)
{
    // Nothing is erased between slides: the canvas always covers the widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
}

QSize TSlideCanvas::size() const
{
    const qreal ratio = devicePixelRatioF();
    return QSize(qRound(width() * ratio), qRound(height() * ratio));
}

void TSlideCanvas::drawPicture(const QImage &image, QPoint at)
{
    const QSize target = size();
    if (m_canvas.size() != target) {
        QImage grown(target, QImage::Format_RGB32);
        grown.fill(Qt::black);
        if (!m_canvas.isNull()) {
            QPainter p(&grown);
            p.drawImage(0, 0, m_canvas);
        }
        m_canvas = grown;
    }
    if (at.isNull() && image.size() == target && image.format() == QImage::Format_RGB32) {
        m_canvas = image;
        return;
    }
    QPainter p(&m_canvas);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(at, image);
}

void TSlideCanvas::presentFrame(const QImage &frame)
{
    // The effect reuses its frame buffer: keep a copy to paint from.
    m_frame = frame.copy();
    m_showingFrame = true;
    repaint();
    if (onPresented)
        onPresented();
}

void TSlideCanvas::presentPicture()
{
    m_showingFrame = false;
    m_frame = QImage();
    repaint();
    if (onPresented)
        onPresented();
}

void TSlideCanvas::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QImage &image = shown();
    if (image.isNull()) {
        p.fillRect(rect(), Qt::black);
        return;
    }
    QImage scaled = image;
    scaled.setDevicePixelRatio(devicePixelRatioF());
    p.drawImage(0, 0, scaled);
    if (!m_overlay.isNull()) {
        const qreal ratio = devicePixelRatioF();
        const QRectF target(m_overlayRect.x() / ratio, m_overlayRect.y() / ratio,
                            m_overlayRect.width() / ratio, m_overlayRect.height() / ratio);
        p.drawImage(target, m_overlay);
    }
}

void TSlideCanvas::setOverlay(const QImage &frame, const QRect &rect)
{
    m_overlay = frame;
    m_overlayRect = rect;
    update();
}
