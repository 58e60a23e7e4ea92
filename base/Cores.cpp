#include "base/Cores.h"

#include <sched.h>

#include <cerrno>

#include <algorithm>
#include <thread>
#include <vector>

int usableCores()
{
    // Large machines can have more processors than a fixed cpu_set_t holds: grow the mask
    // until the kernel accepts it.
    for (std::size_t cpus = CPU_SETSIZE; cpus <= (std::size_t(1) << 16); cpus *= 2) {
        const std::size_t bytes = CPU_ALLOC_SIZE(cpus);
        std::vector<unsigned char> storage(bytes);
        auto *set = reinterpret_cast<cpu_set_t *>(storage.data());
        if (sched_getaffinity(0, bytes, set) == 0)
            return std::max(1, CPU_COUNT_S(bytes, set));
        if (errno != EINVAL)
            break;
    }
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}
