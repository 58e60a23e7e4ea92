#pragma once

// The number of processors this process may run on: the affinity mask (taskset, cpusets,
// containers) rather than the machine's core count. At least 1. Parallel loops split their
// work by it.
int usableCores();
