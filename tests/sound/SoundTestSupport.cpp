/*
 * Supports the sound tests by writing constant-level WAV files and reading back the volume they
 * were played at. The fixture installs a manual clock and hands the engine a recording device.
 * writeWav puts kLevel samples on disk, the engine plays them into that device, and volumeChanges
 * turns the recording into times and volumes. The last step only makes sense for files written at
 * kLevel, because volumeOf divides by it.
 */
#include "SoundTestSupport.h"

#include <QCoreApplication>
#include <QFile>

#include <cmath>

namespace SoundTest {

namespace {
void put16(QByteArray &b, int v)
{
    b.append(static_cast<char>(v & 0xff));
    b.append(static_cast<char>((v >> 8) & 0xff));
}
void put32(QByteArray &b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.append(static_cast<char>((v >> (8 * i)) & 0xff));
}
} // namespace

void writeWav(const QString &path,
              int ms,
              int rate,
              int channels,
              const std::function<int(std::int64_t)> &value)
{
    // The product is taken in 64 bits so that it cannot overflow; 10 ms at 44100 Hz gives 441
    // frames.
    const std::int64_t frames = static_cast<std::int64_t>(ms) * rate / 1000;
    const auto dataBytes = static_cast<std::uint32_t>(frames * channels * 2);
    QByteArray b;
    b.append("RIFF");
    // The RIFF size leaves out its own 8 bytes: 36 more header bytes, then the samples.
    put32(b, 36 + dataBytes);
    b.append("WAVEfmt ");
    put32(b, 16);
    put16(b, 1);
    put16(b, channels);
    put32(b, static_cast<std::uint32_t>(rate));
    put32(b, static_cast<std::uint32_t>(rate * channels * 2));
    put16(b, channels * 2);
    put16(b, 16);
    b.append("data");
    put32(b, dataBytes);
    b.reserve(b.size() + static_cast<qsizetype>(dataBytes));
    for (std::int64_t f = 0; f < frames; ++f) {
        const int v = value ? value(f) : kLevel;
        for (int c = 0; c < channels; ++c)
            put16(b, v);
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(b);
}

int volumeOf(std::int16_t sample)
{
    // Halves round away from zero: 8000 gives 127.5, so 128.
    return static_cast<int>(std::lround(sample * 255.0 / kLevel));
}

std::vector<std::pair<std::int64_t, int>> volumeChanges(ManualAudioDevice &device,
                                                        std::int64_t from)
{
    const std::vector<std::int16_t> played = device.recording();
    const int rate = device.format().rate;
    std::vector<std::pair<std::int64_t, int>> changes;
    int last = -1;
    for (std::int64_t f = from; f < static_cast<std::int64_t>(played.size() / 2); ++f) {
        const int v = volumeOf(played[static_cast<size_t>(f * 2)]);
        if (v != last) {
            // Report the ms at which this frame plays (frames begin at exact ms steps here).
            changes.emplace_back((f * 1000 + rate - 1) / rate, v);
            last = v;
        }
    }
    return changes;
}

SoundFixture::SoundFixture()
    : previousClock(Clock::install(&clock))
{
    device->setRecording(true); // the tests read what was played
    // The lambda holds a shared pointer to the device the tests read from.
    AudioEngine::setDeviceFactory([d = device] { return d; });
    EXPECT_TRUE(LoadSoundLibrary(QStringLiteral("/nowhere/fmod.dll"), true));
    InitSound();
    EXPECT_TRUE(SoundInitialised);
}

SoundFixture::~SoundFixture()
{
    CloseSound();
    UnloadSoundLibrary();
    TSoundThread::reap();
    QCoreApplication::sendPostedEvents();
    AudioEngine::setDeviceFactory(nullptr);
    // The clock member dies right after this body, so it must not stay installed.
    Clock::install(previousClock);
}

QString SoundFixture::constantFile(const QString &name, int ms)
{
    const QString path = dir.filePath(name);
    writeWav(path, ms);
    return path;
}

} // namespace SoundTest
