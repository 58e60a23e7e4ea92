/*
 * Chooses the player for a video slide and implements the one that only keeps time. Open reads the
 * length through FFmpeg, Play and Resume start a single-shot timer for the part still to run, and
 * its timeout reports the end through OnNotify. Pause saves the time played in m_position, where
 * Resume picks it up. Play has no effect until Open has succeeded.
 */
#include "player/MediaPlayer.h"

#include "base/Clock.h"
#include "lazyload/LazyLibraries.h"
#include "player/MpvMediaPlayer.h"

#include <QFile>

extern "C" {
#include <libavformat/avformat.h>
}

TMediaPlayer::~TMediaPlayer() = default;

std::unique_ptr<TMediaPlayer> TMediaPlayer::create(const Factory &factory)
{
    if (factory)
        return factory();
    // Videos play for real on the real clock; a manual clock times them by their length.
    if (dynamic_cast<RealClock *>(&Clock::instance()) && MpvMediaPlayer::available())
        return std::make_unique<MpvMediaPlayer>();
    return std::make_unique<ClockMediaPlayer>();
}

ClockMediaPlayer::ClockMediaPlayer()
    : m_timer(Clock::instance().createTimer())
{
    m_timer->setSingleShot(true);
    QObject::connect(m_timer.get(), &Timer::timeout, [this] {
        // The mode changes before the call, so OnNotify already finds the player stopped.
        m_mode = mpStopped;
        if (Notify && OnNotify)
            OnNotify();
    });
}

ClockMediaPlayer::~ClockMediaPlayer() = default;

std::int64_t ClockMediaPlayer::videoLength(const QString &fileName)
{
    if (!LazyLibraries::require({"avutil", "avcodec", "avformat"}))
        return -1;
    AVFormatContext *context = nullptr;
    const QByteArray path = QFile::encodeName(fileName);
    if (avformat_open_input(&context, path.constData(), nullptr, nullptr) < 0)
        return -1;
    std::int64_t length = -1;
    // The duration is in microseconds: 2,500,000 divided by 1000 gives 2500 ms. An unknown
    // duration leaves -1, which makes Open fail.
    if (avformat_find_stream_info(context, nullptr) >= 0 && context->duration != AV_NOPTS_VALUE)
        length = context->duration / (AV_TIME_BASE / 1000);
    avformat_close_input(&context);
    return length;
}

bool ClockMediaPlayer::Open()
{
    Close();
    const std::int64_t length = videoLength(FileName);
    if (length < 0)
        return false;
    // On the real clock this player stands in for libmpv: the viewer is told once that videos
    // show their first frame only.
    if (dynamic_cast<RealClock *>(&Clock::instance()))
        LazyLibraries::require({"mpv"});
    m_length = length;
    m_position = 0;
    m_mode = mpStopped;
    return true;
}

void ClockMediaPlayer::arm()
{
    m_startedAt = Clock::instance().now();
    m_mode = mpPlaying;
    // Paused at 4000 of 10000 ms, the timer gets 6000. A position past the length gives 0, and the
    // cap keeps the cast within int.
    const std::int64_t left = std::max<std::int64_t>(m_length - m_position, 0);
    m_timer->start(static_cast<int>(std::min<std::int64_t>(left, 1 << 30)));
}

std::int64_t ClockMediaPlayer::position() const
{
    if (m_mode == mpPlaying)
        return std::min(m_length, m_position + Clock::instance().now() - m_startedAt);
    return m_position;
}

void ClockMediaPlayer::Play()
{
    if (m_mode == mpNotReady)
        return;
    m_position = 0;
    arm();
}

void ClockMediaPlayer::Pause()
{
    if (m_mode != mpPlaying)
        return;
    m_timer->stop();
    // arm() overwrites m_startedAt on Resume, so the stretch just played must be added here.
    m_position += Clock::instance().now() - m_startedAt;
    m_mode = mpPaused;
}

void ClockMediaPlayer::Resume()
{
    if (m_mode == mpPaused)
        arm();
}

void ClockMediaPlayer::Close()
{
    // A timer left running would report the end of a video that is already closed.
    m_timer->stop();
    m_mode = mpNotReady;
    m_length = 0;
    m_position = 0;
}
