/*
 * Shows a video's pictures on a slide canvas in step with a media clock and plays its sound
 * through the audio engine. Open() sets up a Decoder, and present() then asks it for the picture
 * that belongs to the clock's position, so frames are decoded only as far as that time needs.
 * Sound runs beside this as a stream of its own, which Play() starts and Pause(), Resume() and
 * Close() keep in line with the clock. Either part may be absent: the clock runs on without a
 * decoder or a sound stream.
 */
#include "export/VideoSlidePlayer.h"

#include "player/SlideCanvas.h"
#include "sound/AudioEngine.h"
#include "sound/Sound.h"

#include <QFile>

#include <algorithm>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace {

// The players that exist now, entered by the constructor and removed by the destructor. There is
// no lock, so players must be made, destroyed and presented on one thread.
std::vector<VideoSlidePlayer *> livePlayers;

} // namespace

// Decodes one video stream forward, frame by frame.
struct VideoSlidePlayer::Decoder
{
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    SwsContext *sws = nullptr;
    int stream = -1;
    AVRational timeBase {1, 1000};
    bool ended = false;
    QImage current; // the last frame decoded
    std::int64_t currentMs = -1; // its time
    QImage pending; // decoded ahead: the first frame past the asked time
    // Negative while nothing is held in 'pending'; at() then decodes the next frame.
    std::int64_t pendingMs = -1;

    // Each of these calls accepts a null pointer, so a Decoder whose open() stopped halfway is
    // freed the same way.
    ~Decoder()
    {
        sws_freeContext(sws);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    bool open(const QString &fileName)
    {
        const QByteArray path = QFile::encodeName(fileName);
        if (avformat_open_input(&format, path.constData(), nullptr, nullptr) < 0)
            return false;
        if (avformat_find_stream_info(format, nullptr) < 0)
            return false;
        const AVCodec *decoder = nullptr;
        stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        if (stream < 0 || !decoder)
            return false;
        codec = avcodec_alloc_context3(decoder);
        frame = av_frame_alloc();
        packet = av_packet_alloc();
        if (!codec || !frame || !packet)
            return false;
        if (avcodec_parameters_to_context(codec, format->streams[stream]->codecpar) < 0)
            return false;
        // Must be set before avcodec_open2(), which reads it.
        codec->thread_count = 1;
        timeBase = format->streams[stream]->time_base;
        return avcodec_open2(codec, decoder, nullptr) >= 0;
    }

    // The next frame as an image with its time, or false at the end.
    bool next(QImage &image, std::int64_t &ms)
    {
        while (!ended) {
            const int rc = avcodec_receive_frame(codec, frame);
            if (rc >= 0) {
                const std::int64_t pts = frame->best_effort_timestamp;
                // Stream ticks become milliseconds: with a time base of 1/90000, a stamp of 180000
                // gives 2000. A frame without a stamp is put 1 ms after the current one, so time
                // still moves forward.
                ms = pts == AV_NOPTS_VALUE ? currentMs + 1
                                           : av_rescale_q(pts, timeBase, AVRational {1, 1000});
                image = convert();
                av_frame_unref(frame);
                return !image.isNull();
            }
            if (rc == AVERROR_EOF) {
                ended = true;
                break;
            }
            if (rc != AVERROR(EAGAIN))
                return false;
            // More input.
            const int read = av_read_frame(format, packet);
            if (read < 0) {
                // The null packet starts draining: the codec hands out the frames it still holds,
                // then reports AVERROR_EOF, which sets 'ended'.
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            if (packet->stream_index == stream)
                avcodec_send_packet(codec, packet);
            // The packet's data is released whether it was sent or belonged to another stream; the
            // packet itself is used again for the next read.
            av_packet_unref(packet);
        }
        return false;
    }

    QImage convert()
    {
        // A new image for each frame, because 'current' and 'pending' are held at the same time
        // and must not share pixels.
        QImage image(frame->width, frame->height, QImage::Format_RGB32);
        if (image.isNull())
            return image;
        // Reuses the context while size and pixel format stay the same and replaces it when they
        // change in mid-stream.
        sws = sws_getCachedContext(sws,
                                   frame->width,
                                   frame->height,
                                   AVPixelFormat(frame->format),
                                   frame->width,
                                   frame->height,
                                   AV_PIX_FMT_BGRA,
                                   SWS_BILINEAR,
                                   nullptr,
                                   nullptr,
                                   nullptr);
        if (!sws)
            return QImage();
        std::uint8_t *out[] = {image.bits()};
        const int stride[] = {static_cast<int>(image.bytesPerLine())};
        sws_scale(sws, frame->data, frame->linesize, 0, frame->height, out, stride);
        return image;
    }

    // The frame shown at 'ms': the last whose time is not after it.
    QImage at(std::int64_t ms)
    {
        if (ms < currentMs) // never asked for here: the clock only runs forward
            return current;
        // With frames at 0, 40 and 80 ms, at(50) takes 0 and then 40 as current, finds 80 too
        // late, keeps it pending and returns 40. A later at(70) returns 40 again without decoding.
        // The first frame is taken even if its time is after 'ms', so there is a picture from the
        // start; after the end the last one stays.
        for (;;) {
            if (pendingMs < 0 && !next(pending, pendingMs))
                return current;
            if (pendingMs > ms && !current.isNull())
                return current;
            current = pending;
            currentMs = pendingMs;
            pending = QImage();
            pendingMs = -1;
        }
    }
};

VideoSlidePlayer::VideoSlidePlayer()
{
    livePlayers.push_back(this);
}

VideoSlidePlayer::~VideoSlidePlayer()
{
    stopSound();
    std::erase(livePlayers, this);
}

TMediaPlayer::Factory VideoSlidePlayer::factory()
{
    return [] { return std::make_unique<VideoSlidePlayer>(); };
}

void VideoSlidePlayer::presentAll()
{
    // present() must not create or destroy a player, as that would change the list during this
    // loop.
    for (VideoSlidePlayer *player : livePlayers)
        player->present();
}

bool VideoSlidePlayer::Open()
{
    if (!ClockMediaPlayer::Open())
        return false;
    m_decoder = std::make_unique<Decoder>();
    if (!m_decoder->open(FileName))
        m_decoder.reset(); // timed by its length all the same; the first frame stays
    return true;
}

void VideoSlidePlayer::Play()
{
    ClockMediaPlayer::Play();
    // Ends the sound of an earlier Play() first, since the ids of its stream and channel are
    // overwritten below.
    stopSound();
    if (mode() != mpPlaying)
        return;
    std::shared_ptr<AudioEngine> engine = soundLibrary();
    if (!engine || !SoundInitialised)
        return;
    // A video without sound opens no stream.
    m_stream = engine->streamOpen(FileName, AudioEngine::ModeNormal);
    if (m_stream != 0)
        m_channel = engine->streamPlayEx(-1, m_stream, false);
}

void VideoSlidePlayer::Pause()
{
    ClockMediaPlayer::Pause();
    // The channel is -1 when no sound was started; then only the clock pauses.
    if (std::shared_ptr<AudioEngine> engine = soundLibrary(); engine && m_channel >= 0)
        engine->setPaused(m_channel, true);
}

void VideoSlidePlayer::Resume()
{
    ClockMediaPlayer::Resume();
    if (std::shared_ptr<AudioEngine> engine = soundLibrary(); engine && m_channel >= 0)
        engine->setPaused(m_channel, false);
}

void VideoSlidePlayer::stopSound()
{
    if (std::shared_ptr<AudioEngine> engine = soundLibrary(); engine && m_stream != 0) {
        engine->streamStop(m_stream);
        engine->streamClose(m_stream);
    }
    // Reset even when the engine is gone, so that a repeated call does nothing and Pause() and
    // Resume() leave the old channel alone.
    m_stream = 0;
    m_channel = -1;
}

void VideoSlidePlayer::Close()
{
    ClockMediaPlayer::Close();
    stopSound();
    m_decoder.reset();
    // Clears the overlay only if this player has set one, so a player that never showed a picture
    // does not wipe another's.
    if (m_shown) {
        if (auto *canvas = qobject_cast<SlideCanvasWidget *>(Display))
            canvas->setOverlay(QImage(), QRect());
        m_shown = false;
    }
}

QImage VideoSlidePlayer::frameAt(std::int64_t ms)
{
    return m_decoder ? m_decoder->at(ms) : QImage();
}

void VideoSlidePlayer::present()
{
    // A paused player is drawn too, with the frame at the position where its clock stands.
    if (mode() != mpPlaying && mode() != mpPaused)
        return;
    auto *canvas = qobject_cast<SlideCanvasWidget *>(Display);
    const QRect rect = m_rect;
    if (!canvas || rect.isEmpty())
        return;
    const QImage image = frameAt(position());
    // Without a decoder or a decoded frame the canvas is left as it is.
    if (image.isNull())
        return;
    // The picture fills the rectangle exactly, without keeping its proportions: 640x480 in a
    // 960x540 rectangle is stretched to 960x540. A frame that already fits skips the scaling.
    canvas->setOverlay(
        image.size() == rect.size()
            ? image
            : image.scaled(rect.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
        rect);
    m_shown = true;
}
