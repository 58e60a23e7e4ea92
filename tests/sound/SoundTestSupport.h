#pragma once

#include "base/ManualClock.h"
#include "sound/AudioEngine.h"
#include "sound/ManualAudioDevice.h"
#include "sound/Sound.h"

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace SoundTest {

// The level every test file is written at: full scale 16000 on both sides.
constexpr int kLevel = 16000;
constexpr int kRate = 44100;

// Writes a 16-bit PCM WAV of 'ms' milliseconds at 'rate' Hz with 'channels' channels. Each
// sample is value(frame) (kLevel when none is given).
void writeWav(const QString &path,
              int ms,
              int rate = kRate,
              int channels = 2,
              const std::function<int(std::int64_t)> &value = {});

// The volume a sample of a kLevel file was played at.
int volumeOf(std::int16_t sample);

// (time in ms since the device opened, volume) at every change of the played volume of a
// kLevel file from frame 'from' on; the first entry is the volume at 'from'.
std::vector<std::pair<std::int64_t, int>> volumeChanges(ManualAudioDevice &device,
                                                        std::int64_t from = 0);

// The manual clock, a test output, the built-in library loaded and its output started.
class SoundFixture : public ::testing::Test
{
protected:
    SoundFixture();
    ~SoundFixture() override;

    // A file of kLevel samples in the temporary folder.
    QString constantFile(const QString &name, int ms);
    // Time since the device opened.
    std::int64_t elapsed() const { return clock.now() - device->openedAt(); }

    ManualClock clock {5000};
    Clock *previousClock;
    std::shared_ptr<ManualAudioDevice> device = std::make_shared<ManualAudioDevice>();
    QTemporaryDir dir;
};

} // namespace SoundTest
