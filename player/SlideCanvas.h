#pragma once

#include "transitions/ImageControl.h"

#include <QImage>
#include <QWidget>

// The surface every slide is drawn on: the image control the transitions run on, shown by a
// widget that paints either the canvas or the frame of a running transition. The canvas is kept
// in device pixels, so slides are sharp on screens that scale.
class SlideCanvasWidget : public QWidget, public ImageControl
{
    Q_OBJECT
public:
    explicit SlideCanvasWidget(QWidget *parent = nullptr);

    // Device-pixel size of the widget; the size of the composed bitmaps.
    QSize size() const override;
    QImage picture() const override { return m_canvas; }
    void drawPicture(const QImage &image, QPoint at) override;
    void presentFrame(const QImage &frame) override;
    void presentPicture() override;

    // A video frame shown over the canvas at 'rect' (device pixels); a null image removes it.
    void setOverlay(const QImage &frame, const QRect &rect);
    const QImage &overlay() const { return m_overlay; }
    QRect overlayRect() const { return m_overlayRect; }

    // What is on screen under the overlay: the frame being presented (while it is presented and
    // during onPresented), otherwise the canvas.
    const QImage &shown() const { return m_presenting ? *m_presenting : m_canvas; }
    // Whether shown() is a transition's frame, which its effect overwrites for the next one.
    bool presentingFrame() const { return m_presenting != nullptr; }

    // Called whenever the screen changes (frames and pictures), for observers.
    std::function<void()> onPresented;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_canvas;
    const QImage *m_presenting = nullptr; // the frame being presented, during its repaint
    QImage m_overlay;
    QRect m_overlayRect;
};
