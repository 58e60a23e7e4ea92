#pragma once

#include "sound/AudioDevice.h"

#include <cstdint>
#include <mutex>
#include <vector>

// The export's audio output: plays by the installed Clock as the test output does (by clock
// time t it has rendered exactly (t - opened) * rate / 1000 frames, at the latest when the
// engine next does something or take() is called), but keeps only what has not been taken yet,
// so memory stays flat however long the show is.
class StreamAudioDevice : public AudioDevice
{
public:
    StreamAudioDevice() = default;
    ~StreamAudioDevice() override = default;

    bool probe() override { return true; }
    bool open(const Format &format, Render render) override;
    void close() override;
    bool isOpen() const override;
    void catchUp() override;
    bool waitsForData() const override { return true; }

    // Clock time at which the device was opened (-1 before), and its channel count.
    std::int64_t openedAt() const;
    int channels() const;
    // Frames rendered since open.
    std::int64_t frames() const;
    // Catches up with the clock and moves what was rendered since the last take (interleaved)
    // to the end of 'out'.
    void take(std::vector<std::int16_t> &out);

private:
    void catchUpLocked();

    mutable std::mutex m_mutex;
    bool m_open = false;
    Format m_format;
    Render m_render;
    std::int64_t m_openedAt = -1;
    std::int64_t m_rendered = 0;
    std::vector<std::int16_t> m_pending;
};
