#pragma once
// A worker's wait of microseconds for an item another worker of the pool has taken
// (pool::each_worker says which waits are allowed).

#include <atomic>
#include <thread>

#include "kinoro/common/detail/lanes.h"

namespace kinoro::pool {

// Spins until done() holds, for a wait of microseconds on another worker, giving the
// processor up now and then. Returns false when `stop` was set first.
template <class Done>
bool spin_until(Done&& done, const std::atomic<bool>& stop) {
  for (int spin = 0; !done(); ++spin) {
    if (stop.load(std::memory_order_relaxed)) return false;
    if (spin % 64 == 63) std::this_thread::yield();
    lanes::spin_pause();
  }
  return true;
}

}  // namespace kinoro::pool
