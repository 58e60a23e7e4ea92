#pragma once

#include <cstdint>

// The fixed times of the playback rules, in milliseconds.
namespace PlaybackTiming {

// The longest interval the slide timer is armed with: longer waits run as several ticks.
constexpr std::int32_t MaxTimerStepMs = 60000;
// How long a slide synchronised to a sound channel waits when that channel plays nothing.
constexpr std::int32_t SyncWithoutChannelMs = 1500;
// The time a video slide gets after its video when its rule would wait for a sound: a video
// leaves the channels as they are, so their end cannot end the slide.
constexpr std::int32_t VideoTailMs = 3000;
// The time counted for a slide that waits for the viewer when the channels' positions are
// worked out from the show's start: the time such a slide gets when the show plays unattended.
constexpr std::int32_t ViewerWaitStandInMs = 5000;

} // namespace PlaybackTiming
