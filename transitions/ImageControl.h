#pragma once

#include <QImage>
#include <QPoint>
#include <QSize>

#include <functional>

// The image control a transition runs on: a canvas that holds the current picture, and a screen
// that shows either that canvas or a frame of a running transition. Drawing on the canvas does
// not show it; the effect decides when the screen changes, so nothing flickers.
//
// The show window's canvas implements it over its widget; OffscreenImageControl serves tests,
// benchmarks and the command line.
class ImageControl
{
public:
    virtual ~ImageControl();

    // The client size (the transition's rectangle is (0, 0) to this size).
    virtual QSize size() const = 0;
    // The picture the canvas holds; a null image while it holds none.
    virtual QImage picture() const = 0;
    // Draws 'image' onto the canvas at 'at' without showing it.
    virtual void drawPicture(const QImage &image, QPoint at) = 0;
    // Shows a frame of a running transition (of size()). The frame's pixels are reused for the
    // next frame after the call returns: paint it now or copy it.
    virtual void presentFrame(const QImage &frame) = 0;
    // Shows the canvas.
    virtual void presentPicture() = 0;

    // Called when an effect has been prepared on the control and when it has been released.
    virtual void transitionStarted() { }
    virtual void transitionEnded() { }
};

// An image control without a window: it keeps the canvas and the last shown image and counts what
// happened, for tests, benchmarks and the command line.
class OffscreenImageControl : public ImageControl
{
public:
    explicit OffscreenImageControl(QSize size);

    QSize size() const override { return m_size; }
    QImage picture() const override { return m_canvas; }
    void drawPicture(const QImage &image, QPoint at) override;
    void presentFrame(const QImage &frame) override;
    void presentPicture() override;
    void transitionStarted() override { ++m_started; }
    void transitionEnded() override { ++m_ended; }

    // What the screen shows now (a copy of the last frame or of the canvas).
    const QImage &shown() const { return m_shown; }
    int framesPresented() const { return m_frames; }
    int transitionsStarted() const { return m_started; }
    int transitionsEnded() const { return m_ended; }

    // Called with every frame as it is presented (before it is kept as shown()).
    std::function<void(const QImage &frame)> onFrame;
    // Whether presented frames are copied into shown() (off for benchmarks).
    bool keepFrames = true;

private:
    QSize m_size;
    QImage m_canvas;
    QImage m_shown;
    int m_frames = 0;
    int m_started = 0;
    int m_ended = 0;
};
