#pragma once

#include "player/MediaPlayer.h"

#include <QImage>
#include <QObject>
#include <QPointer>

struct mpv_handle;
struct mpv_render_context;
class SlideCanvasWidget;

// Plays videos with libmpv's software renderer: frames are rendered into an image at the slide's
// rectangle and painted over the show window's canvas.
class MpvMediaPlayer : public QObject, public TMediaPlayer
{
    Q_OBJECT
public:
    MpvMediaPlayer();
    ~MpvMediaPlayer() override;

    bool Open() override;
    void SetDisplayRect(const QRect &rect) override;
    void Play() override;
    void Pause() override;
    void Resume() override;
    void Close() override;
    Mode mode() const override { return m_mode; }

    // Whether libmpv can be used here (checked once).
    static bool available();
    // Frames rendered since Open, for tests.
    int framesRendered() const { return m_frames; }

private:
    void handleEvents();
    void renderFrame();
    void setPaused(bool paused);

    mpv_handle *m_mpv = nullptr;
    mpv_render_context *m_render = nullptr;
    Mode m_mode = mpNotReady;
    QRect m_rect;
    QImage m_frame;
    int m_frames = 0;
    bool m_renderQueued = false;
};
