#pragma once

#include "sound/AudioDevice.h"

#include <cstdint>
#include <mutex>
#include <vector>

// The output that plays by the installed Clock (a ManualClock in tests, simulations and the
// export). By clock time t it has consumed exactly (t - opened) * rate / 1000 frames, rendered at
// the latest when the engine next does something or when the recording is read. While recording
// is on it keeps every frame it is given, so a test can tell at which sample a sound started,
// changed volume, paused or ended, and the export takes the sound track piece by piece (take()
// forgets what it hands over, so memory stays flat however long the show is). Recording is off
// unless turned on, so a long run on the manual clock (a simulated show) keeps no audio at all.
class ManualAudioDevice : public AudioDevice
{
public:
    ManualAudioDevice();
    ~ManualAudioDevice() override;

    bool probe() override { return m_available; }
    bool open(const Format &format, Render render) override;
    void close() override;
    bool isOpen() const override;
    void catchUp() override;
    bool waitsForData() const override { return true; }

    // Makes probe() and open() fail, as when no output can be opened.
    void setAvailable(bool available) { m_available = available; }
    // On: starts a new recording, keeping every frame rendered from now on. Off: frames are
    // rendered and dropped; what was recorded stays readable.
    void setRecording(bool on);

    // Clock time at which the device was opened (-1 before), and its format.
    std::int64_t openedAt() const;
    Format format() const;
    // Frames consumed so far (after catching up with the clock).
    std::int64_t frames();
    // One sample of the recording; 0 outside it.
    std::int16_t sample(std::int64_t frame, int channel = 0);
    // The whole recording, interleaved.
    std::vector<std::int16_t> recording();
    // The first frame at or after 'from' whose left sample is (or is not, when 'nonZero' is
    // false) non-zero; -1 when there is none.
    std::int64_t findFrame(std::int64_t from, bool nonZero);
    // The frame played at clock time t.
    std::int64_t frameAt(std::int64_t t) const;
    // Forgets the recording kept so far (frames keep counting).
    void clearRecording();
    // Catches up with the clock and moves the recording kept so far (interleaved) to the end of
    // 'out'; the recording goes on from there.
    void take(std::vector<std::int16_t> &out);

private:
    void catchUpLocked();

    mutable std::mutex m_mutex;
    bool m_available = true;
    bool m_open = false;
    Format m_format;
    Render m_render;
    std::int64_t m_openedAt = -1;
    std::int64_t m_consumed = 0; // frames rendered since open
    std::int64_t m_firstKept = 0; // frame index of m_kept[0]
    std::vector<std::int16_t> m_kept;
    bool m_recording = false;
    std::vector<std::int16_t> m_scratch; // one piece, rendered and dropped when not recording
};
