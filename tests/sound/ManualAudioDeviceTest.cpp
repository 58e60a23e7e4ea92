// The clock-driven output: what it renders by clock time, and the sound track taken piece by piece.

#include "sound/ManualAudioDevice.h"
#include "base/ManualClock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

// take() hands over what was rendered since the last take, continuing where it left off, and
// keeps nothing once it has been taken.
TEST(ManualAudioDevice, TakeHandsOverTheTrackInPiecesAndKeepsNothing)
{
    ManualClock clock {1000};
    Clock *previous = Clock::install(&clock);
    ManualAudioDevice device;
    EXPECT_EQ(device.openedAt(), -1);
    device.setRecording(true);
    std::int16_t next = 0; // each frame's left sample is its number, the right its negation
    ASSERT_TRUE(device.open({8000, 2, 256}, [&](std::int16_t *out, int frames) {
        for (int i = 0; i < frames; ++i, ++next) {
            out[2 * i] = next;
            out[2 * i + 1] = std::int16_t(-next);
        }
    }));
    EXPECT_EQ(device.openedAt(), 1000);

    struct Step
    {
        std::int64_t advance; // ms
        std::int64_t frames; // expected in this take
    };
    const Step steps[] = {{0, 0}, {250, 2000}, {1, 8}, {2000, 16000}, {0, 0}};
    std::int64_t first = 0;
    for (const Step &step : steps) {
        clock.advance(step.advance);
        std::vector<std::int16_t> taken {7}; // appended to what is there
        device.take(taken);
        ASSERT_EQ(std::int64_t(taken.size()), 1 + 2 * step.frames) << step.advance;
        EXPECT_EQ(taken[0], 7);
        for (std::int64_t f = 0; f < step.frames; ++f) {
            ASSERT_EQ(taken[std::size_t(1 + 2 * f)], std::int16_t(first + f));
            ASSERT_EQ(taken[std::size_t(2 + 2 * f)], std::int16_t(-(first + f)));
        }
        first += step.frames;
        EXPECT_TRUE(device.recording().empty());
        EXPECT_EQ(device.frames(), first);
    }
    device.close();
    Clock::install(previous);
}
