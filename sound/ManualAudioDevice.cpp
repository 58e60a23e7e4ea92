/*
 * Renders audio on demand against the Clock: the methods that read or change the recording first
 * render every frame due by now, then work on the result. open() ties frame 0 to the clock time of
 * the call, and catchUpLocked() asks the render callback for what is due since the last call. One
 * mutex guards this state and stays held during the callback, so the callback must not call a
 * locking method of this device. Frame numbers count from open(); m_firstKept maps them to
 * positions in m_kept.
 */
#include "sound/ManualAudioDevice.h"

#include "base/Clock.h"

#include <limits>

ManualAudioDevice::ManualAudioDevice() = default;

ManualAudioDevice::~ManualAudioDevice() = default;

bool ManualAudioDevice::open(const Format &format, Render render)
{
    std::lock_guard lock(m_mutex);
    if (!m_available)
        return false;
    m_format = format;
    m_render = std::move(render);
    m_openedAt = Clock::instance().now();
    m_consumed = 0;
    m_firstKept = 0;
    m_kept.clear();
    m_open = true;
    return true;
}

void ManualAudioDevice::close()
{
    std::lock_guard lock(m_mutex);
    // Must come before the callback is dropped, or the frames due since the last catch-up would
    // never be rendered.
    catchUpLocked();
    m_open = false;
    m_render = nullptr;
}

bool ManualAudioDevice::isOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_open;
}

void ManualAudioDevice::catchUp()
{
    std::lock_guard lock(m_mutex);
    catchUpLocked();
}

void ManualAudioDevice::catchUpLocked()
{
    if (!m_open || !m_render)
        return;
    const std::int64_t due = frameAt(Clock::instance().now());
    // A second call at the same clock time renders nothing, and m_consumed never moves back here.
    if (due <= m_consumed)
        return;
    const auto count = static_cast<size_t>(due - m_consumed);
    const auto channels = static_cast<size_t>(m_format.channels);
    constexpr size_t kPiece = 4096;
    std::int16_t *out = nullptr;
    if (m_recording) {
        const size_t at = m_kept.size();
        // Grow first, then take the pointer: resize() may move the buffer.
        m_kept.resize(at + count * channels);
        out = m_kept.data() + at;
    } else {
        m_scratch.resize(kPiece * channels);
    }
    // Rendered in device-sized pieces, as a real output asks for them.
    size_t done = 0;
    // 10000 due frames become pieces of 4096, 4096 and 1808.
    while (done < count) {
        const size_t piece = std::min(count - done, kPiece);
        m_render(out ? out + done * channels : m_scratch.data(), static_cast<int>(piece));
        done += piece;
    }
    m_consumed = due;
}

void ManualAudioDevice::setRecording(bool on)
{
    std::lock_guard lock(m_mutex);
    // Frames due before the switch are still kept or dropped under the old setting.
    catchUpLocked();
    if (on && !m_recording) {
        m_firstKept = m_consumed;
        m_kept.clear();
    }
    m_recording = on;
}

std::int64_t ManualAudioDevice::openedAt() const
{
    std::lock_guard lock(m_mutex);
    return m_openedAt;
}

AudioDevice::Format ManualAudioDevice::format() const
{
    std::lock_guard lock(m_mutex);
    return m_format;
}

std::int64_t ManualAudioDevice::frameAt(std::int64_t t) const
{
    if (m_openedAt < 0 || t <= m_openedAt || m_format.rate <= 0)
        return 0;
    // elapsed * rate / 1000 without its product: whole seconds, then the milliseconds left,
    // at the end of the range for times no show reaches.
    const std::int64_t elapsed = t - m_openedAt;
    const std::int64_t seconds = elapsed / 1000;
    const std::int64_t rate = m_format.rate;
    // Subtracting one rate leaves room for the part-second added below, which is always less than
    // a full second of frames.
    if (seconds > (std::numeric_limits<std::int64_t>::max() - rate) / rate)
        return std::numeric_limits<std::int64_t>::max();
    // At 44100 Hz, 1234 ms gives 44100 + 234 * 44100 / 1000 = 54419 frames, rounded down.
    return seconds * rate + elapsed % 1000 * rate / 1000;
}

std::int64_t ManualAudioDevice::frames()
{
    std::lock_guard lock(m_mutex);
    catchUpLocked();
    return m_consumed;
}

std::int16_t ManualAudioDevice::sample(std::int64_t frame, int channel)
{
    std::lock_guard lock(m_mutex);
    catchUpLocked();
    // With m_firstKept 1000 and two channels, frame 1002 on channel 1 is index 5.
    const std::int64_t i = (frame - m_firstKept) * m_format.channels + channel;
    if (frame < m_firstKept || i < 0 || i >= static_cast<std::int64_t>(m_kept.size()))
        return 0;
    return m_kept[static_cast<size_t>(i)];
}

std::vector<std::int16_t> ManualAudioDevice::recording()
{
    std::lock_guard lock(m_mutex);
    catchUpLocked();
    return m_kept;
}

std::int64_t ManualAudioDevice::findFrame(std::int64_t from, bool nonZero)
{
    std::lock_guard lock(m_mutex);
    catchUpLocked();
    const std::int64_t count = static_cast<std::int64_t>(m_kept.size()) / m_format.channels;
    // f counts from the start of m_kept, so a start before the recording is clamped to its first
    // frame.
    for (std::int64_t f = std::max(from, m_firstKept) - m_firstKept; f < count; ++f) {
        const bool isNonZero = m_kept[static_cast<size_t>(f * m_format.channels)] != 0;
        if (isNonZero == nonZero)
            return f + m_firstKept;
    }
    return -1;
}

void ManualAudioDevice::clearRecording()
{
    std::lock_guard lock(m_mutex);
    catchUpLocked();
    m_firstKept = m_consumed;
    m_kept.clear();
}

void ManualAudioDevice::take(std::vector<std::int16_t> &out)
{
    std::lock_guard lock(m_mutex);
    catchUpLocked();
    out.insert(out.end(), m_kept.begin(), m_kept.end());
    // Keeps later frame numbers counting from open(): 200 frames taken from a recording starting
    // at 500 make it continue at 700.
    if (m_format.channels > 0)
        m_firstKept += static_cast<std::int64_t>(m_kept.size()) / m_format.channels;
    m_kept.clear();
}
