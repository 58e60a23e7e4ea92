#pragma once

#include "player/MediaPlayer.h"

#include <QImage>

#include <memory>

// The media player of video slides in an export: timed by the Clock as the clock player is,
// showing the video's frame at the play position over the slide's rectangle whenever the export
// takes a frame (decoded frame by frame with FFmpeg, never skipped ahead by a real clock), and
// playing the video's sound on the mixer beside the slide sounds.
class VideoSlidePlayer : public ClockMediaPlayer
{
public:
    VideoSlidePlayer();
    ~VideoSlidePlayer() override;

    bool Open() override;
    void SetDisplayRect(const QRect &rect) override { m_rect = rect; }
    void Play() override;
    void Pause() override;
    void Resume() override;
    void Close() override;

    // Makes this player, for a show window's EngineSettings.
    static TMediaPlayer::Factory factory();
    // Shows the frame at the play position of every open player on its display.
    static void presentAll();

    // The frame at 'ms' into the video (the last frame before it); null when none can be read.
    QImage frameAt(std::int64_t ms);

private:
    void present();
    struct Decoder;
    void stopSound();
    std::unique_ptr<Decoder> m_decoder;
    bool m_shown = false;
    QRect m_rect;
    // The video's sound on the mixer (0 / -1: none).
    int m_stream = 0;
    int m_channel = -1;
};
