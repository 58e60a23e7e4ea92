/*
 * Renders sound on demand instead of in real time: a catch-up works out how many frames the clock
 * calls for since open(), asks the render callback for those still lacking, and queues them until
 * take() moves them out. The mutex guards the state and stays locked during the callback, so the
 * callback must not call back into this device.
 */
#include "export/StreamAudioDevice.h"

#include "base/Clock.h"

#include <algorithm>

bool StreamAudioDevice::open(const Format &format, Render render)
{
    std::lock_guard lock(m_mutex);
    m_format = format;
    m_render = std::move(render);
    m_openedAt = Clock::instance().now();
    m_rendered = 0;
    m_pending.clear();
    m_open = true;
    return true;
}

void StreamAudioDevice::close()
{
    std::lock_guard lock(m_mutex);
    // Renders up to the moment of closing before the callback is dropped; what is queued stays
    // there for a later take().
    catchUpLocked();
    m_open = false;
    m_render = nullptr;
}

bool StreamAudioDevice::isOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_open;
}

void StreamAudioDevice::catchUp()
{
    std::lock_guard lock(m_mutex);
    catchUpLocked();
}

void StreamAudioDevice::catchUpLocked()
{
    if (!m_open || !m_render)
        return;
    const std::int64_t elapsed = Clock::instance().now() - m_openedAt;
    // Worked out from the total elapsed time, so rounding does not add up: at 48000 Hz, 33 ms
    // makes 1584 frames due and 100 ms makes 4800.
    const std::int64_t due = elapsed <= 0 ? 0 : elapsed * m_format.rate / 1000;
    if (due <= m_rendered)
        return;
    const auto channels = static_cast<size_t>(m_format.channels);
    std::int64_t left = due - m_rendered;
    while (left > 0) {
        // In device-sized pieces, as a real output asks for them.
        const int piece = static_cast<int>(std::min<std::int64_t>(left, 4096));
        const size_t at = m_pending.size();
        m_pending.resize(at + static_cast<size_t>(piece) * channels);
        m_render(m_pending.data() + at, piece);
        left -= piece;
    }
    m_rendered = due;
}

std::int64_t StreamAudioDevice::openedAt() const
{
    std::lock_guard lock(m_mutex);
    return m_openedAt;
}

int StreamAudioDevice::channels() const
{
    std::lock_guard lock(m_mutex);
    return m_format.channels;
}

std::int64_t StreamAudioDevice::frames() const
{
    std::lock_guard lock(m_mutex);
    return m_rendered;
}

void StreamAudioDevice::take(std::vector<std::int16_t> &out)
{
    std::lock_guard lock(m_mutex);
    catchUpLocked();
    out.insert(out.end(), m_pending.begin(), m_pending.end());
    m_pending.clear();
}
