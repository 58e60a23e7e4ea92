#include "player/MpvMediaPlayer.h"

#include "lazyload/LazyLibraries.h"
#include "player/SlideCanvas.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>

#include <mpv/client.h>
#include <mpv/render.h>

#include <clocale>
#include <string>

namespace {

void setOption(mpv_handle *mpv, const char *name, const char *value)
{
    mpv_set_option_string(mpv, name, value);
}

} // namespace

MpvMediaPlayer::MpvMediaPlayer() = default;

MpvMediaPlayer::~MpvMediaPlayer()
{
    Close();
}

bool MpvMediaPlayer::available()
{
    static const bool ok = [] {
        // Quietly: a show without videos needs no word about a missing libmpv (the clock's
        // player says it when a video is opened without it).
        std::string error;
        if (!LazyLibraries::load("mpv", error))
            return false;
        // libmpv insists on the C locale for numbers.
        std::setlocale(LC_NUMERIC, "C");
        mpv_handle *mpv = mpv_create();
        if (!mpv)
            return false;
        const bool initialised = mpv_initialize(mpv) >= 0;
        mpv_terminate_destroy(mpv);
        return initialised;
    }();
    return ok;
}

bool MpvMediaPlayer::Open()
{
    Close();
    // libmpv opens a file asynchronously and would report a missing or damaged one only later:
    // a file FFmpeg cannot read as a video does not open, as on the manual clock.
    if (ClockMediaPlayer::videoLength(FileName) < 0)
        return false;
    std::setlocale(LC_NUMERIC, "C");
    m_mpv = mpv_create();
    if (!m_mpv)
        return false;
    setOption(m_mpv, "vo", "libmpv");
    setOption(m_mpv, "terminal", "no");
    setOption(m_mpv, "input-default-bindings", "no");
    setOption(m_mpv, "osc", "no");
    setOption(m_mpv, "keep-open", "yes"); // the last frame stays until the slide ends
    setOption(m_mpv, "pause", "yes");
    // Frames are painted when they are rendered; mpv need not wait for their display time.
    setOption(m_mpv, "video-timing-offset", "0");
    const QByteArray audio = qgetenv("LUMIVUE_VIDEO_AO");
    if (!audio.isEmpty())
        setOption(m_mpv, "ao", audio.constData());
    if (mpv_initialize(m_mpv) < 0) {
        Close();
        return false;
    }
    mpv_observe_property(m_mpv, 0, "eof-reached", MPV_FORMAT_FLAG);
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(MPV_RENDER_API_TYPE_SW)},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (mpv_render_context_create(&m_render, m_mpv, params) < 0) {
        Close();
        return false;
    }
    // Both callbacks come from libmpv's threads: hand the work to the GUI thread.
    mpv_set_wakeup_callback(
        m_mpv,
        [](void *self) {
            QMetaObject::invokeMethod(static_cast<MpvMediaPlayer *>(self),
                                      &MpvMediaPlayer::handleEvents,
                                      Qt::QueuedConnection);
        },
        this);
    mpv_render_context_set_update_callback(
        m_render,
        [](void *self) {
            auto *player = static_cast<MpvMediaPlayer *>(self);
            QMetaObject::invokeMethod(player, &MpvMediaPlayer::renderFrame, Qt::QueuedConnection);
        },
        this);
    const QByteArray path = QFile::encodeName(FileName);
    const char *command[] = {"loadfile", path.constData(), nullptr};
    if (mpv_command(m_mpv, command) < 0) {
        Close();
        return false;
    }
    m_frames = 0;
    m_mode = mpStopped;
    return true;
}

void MpvMediaPlayer::SetDisplayRect(const QRect &rect)
{
    m_rect = rect;
}

void MpvMediaPlayer::setPaused(bool paused)
{
    if (!m_mpv)
        return;
    int flag = paused ? 1 : 0;
    mpv_set_property(m_mpv, "pause", MPV_FORMAT_FLAG, &flag);
}

void MpvMediaPlayer::Play()
{
    if (m_mode == mpNotReady)
        return;
    m_mode = mpPlaying;
    setPaused(false);
}

void MpvMediaPlayer::Pause()
{
    if (m_mode != mpPlaying)
        return;
    setPaused(true);
    m_mode = mpPaused;
}

void MpvMediaPlayer::Resume()
{
    if (m_mode != mpPaused)
        return;
    m_mode = mpPlaying;
    setPaused(false);
}

void MpvMediaPlayer::Close()
{
    if (m_render) {
        mpv_render_context_set_update_callback(m_render, nullptr, nullptr);
        mpv_render_context_free(m_render);
        m_render = nullptr;
    }
    if (m_mpv) {
        mpv_set_wakeup_callback(m_mpv, nullptr, nullptr);
        mpv_terminate_destroy(m_mpv);
        m_mpv = nullptr;
    }
    if (auto *canvas = qobject_cast<SlideCanvasWidget *>(Display))
        canvas->setOverlay(QImage(), QRect());
    m_mode = mpNotReady;
    m_frame = QImage();
}

void MpvMediaPlayer::handleEvents()
{
    while (m_mpv) {
        mpv_event *event = mpv_wait_event(m_mpv, 0);
        if (!event || event->event_id == MPV_EVENT_NONE)
            return;
        // keep-open holds the last frame: the end of the video is "eof-reached"; a file that
        // cannot be played ends it too.
        bool ended = event->event_id == MPV_EVENT_END_FILE;
        if (event->event_id == MPV_EVENT_PROPERTY_CHANGE) {
            const auto *property = static_cast<const mpv_event_property *>(event->data);
            ended = property->format == MPV_FORMAT_FLAG
                && *static_cast<const int *>(property->data) != 0;
        }
        if (ended && m_mode == mpPlaying) {
            m_mode = mpStopped;
            if (Notify && OnNotify)
                OnNotify();
            return;
        }
    }
}

void MpvMediaPlayer::renderFrame()
{
    if (!m_render)
        return;
    if (!(mpv_render_context_update(m_render) & MPV_RENDER_UPDATE_FRAME))
        return;
    if (m_rect.isEmpty())
        return;
    if (m_frame.size() != m_rect.size())
        m_frame = QImage(m_rect.size(), QImage::Format_RGB32);
    int size[2] = {m_frame.width(), m_frame.height()};
    std::size_t stride = static_cast<std::size_t>(m_frame.bytesPerLine());
    char format[] = "bgr0";
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_SW_SIZE, size},
        {MPV_RENDER_PARAM_SW_FORMAT, format},
        {MPV_RENDER_PARAM_SW_STRIDE, &stride},
        {MPV_RENDER_PARAM_SW_POINTER, m_frame.bits()},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (mpv_render_context_render(m_render, params) < 0)
        return;
    ++m_frames;
    if (auto *canvas = qobject_cast<SlideCanvasWidget *>(Display))
        canvas->setOverlay(m_frame, m_rect);
}
