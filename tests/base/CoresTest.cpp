#include "base/Cores.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <thread>

// The count follows the affinity mask of the calling thread, as taskset sets it for a process.
TEST(Cores, FollowsTheAffinityMask)
{
    EXPECT_GE(usableCores(), 1);
    int pinned = 0;
    std::thread worker([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
        int first = 0;
        while (!CPU_ISSET(first, &set))
            ++first;
        CPU_ZERO(&set);
        CPU_SET(first, &set);
        ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
        pinned = usableCores();
    });
    worker.join();
    EXPECT_EQ(pinned, 1);
}
