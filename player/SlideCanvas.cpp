#include "player/SlideCanvas.h"

#include <QPainter>

SlideCanvasWidget::SlideCanvasWidget(QWidget *parent)
    : QWidget(parent)
{
    // Nothing is erased between slides: the canvas always covers the widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
}

QSize SlideCanvasWidget::size() const
{
    const qreal ratio = devicePixelRatioF();
    return QSize(qRound(width() * ratio), qRound(height() * ratio));
}

void SlideCanvasWidget::drawPicture(const QImage &image, QPoint at)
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

void SlideCanvasWidget::presentFrame(const QImage &frame)
{
    // Painted at once from the effect's own buffer, which it reuses for the next frame; a
    // repaint asked for meanwhile shows the canvas until the next frame comes.
    m_presenting = &frame;
    repaint();
    if (onPresented)
        onPresented();
    m_presenting = nullptr;
}

void SlideCanvasWidget::presentPicture()
{
    repaint();
    if (onPresented)
        onPresented();
}

void SlideCanvasWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QImage &image = m_presenting ? *m_presenting : m_canvas;
    if (image.isNull()) {
        p.fillRect(rect(), Qt::black);
        return;
    }
    // The image is in device pixels: one image pixel to one screen pixel, without a copy.
    p.drawImage(QRectF(0, 0, width(), height()), image);
    if (!m_overlay.isNull()) {
        const qreal ratio = devicePixelRatioF();
        const QRectF target(m_overlayRect.x() / ratio,
                            m_overlayRect.y() / ratio,
                            m_overlayRect.width() / ratio,
                            m_overlayRect.height() / ratio);
        p.drawImage(target, m_overlay);
    }
}

void SlideCanvasWidget::setOverlay(const QImage &frame, const QRect &rect)
{
    m_overlay = frame;
    m_overlayRect = rect;
    update();
}
