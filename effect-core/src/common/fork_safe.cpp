// The fork handlers of the process-wide locks: registered once when the engine is loaded,
// so that registering never happens while a lock is held (a fork in progress holds the
// system's list of handlers while it runs them, and would wait for that lock). And the
// one-time setup of the headers' inline functions, which have no source of their own.

#include "kinoro/common/fork_safe.h"

#include <pthread.h>

#include <atomic>
#include <cstddef>

#include "kinoro/common/detail/lanes.h"

namespace kinoro::fork_safe {
namespace {

std::atomic<std::mutex*> g_locks[kMaxLocks] = {};
std::atomic<int> g_claimed{0};
// How many of g_locks the forking thread took. Forks are run one at a time by the system,
// from the first handler to the last, so only the forking thread touches it.
int g_taken = 0;

void take_all() {
  int n = 0;
  while (n < kMaxLocks) {
    // A slot claimed and not yet filled ends the list: its lock and those after it are
    // not held across this fork.
    std::mutex* lock = g_locks[n].load(std::memory_order_acquire);
    if (lock == nullptr) break;
    lock->lock();
    ++n;
  }
  g_taken = n;
}

void release_all() {
  for (int n = g_taken; n > 0; --n) g_locks[n - 1].load(std::memory_order_relaxed)->unlock();
  g_taken = 0;
}

[[maybe_unused]] const int g_registered = pthread_atfork(take_all, release_all, release_all);

[[maybe_unused]] const bool g_lane_path_made = made_at_load(lanes::path);

}  // namespace

void hold_across_fork(std::mutex& lock) noexcept {
  const int slot = g_claimed.fetch_add(1, std::memory_order_relaxed);
  if (slot >= kMaxLocks) return;
  g_locks[slot].store(&lock, std::memory_order_release);
}

}  // namespace kinoro::fork_safe
