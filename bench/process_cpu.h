#pragma once
// The CPU time of the whole process so far, every thread, in seconds: what benchmarks
// divide by their frames to show what a frame costs the machine beside its wall time.

#include <ctime>

namespace kinoro::bench {

inline double process_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace kinoro::bench
