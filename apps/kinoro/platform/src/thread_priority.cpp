/*
 * Reads and changes the nice value of the calling thread, where a lower value means a higher
 * priority.
 */
#include "kinoro/app/thread_priority.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace kinoro::app {
namespace {

// On Linux, PRIO_PROCESS with 0 names the calling thread only.
int ownNice() {
  // -1 is also a valid nice value, so only errno, cleared beforehand, tells a failure.
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, 0);
  return errno == 0 ? nice : 0;
}

}  // namespace

bool raiseThisThread(int steps) {
  return setpriority(PRIO_PROCESS, 0, std::max(-20, ownNice() - steps)) == 0;
}

void lowerThisThread(int steps) {
  setpriority(PRIO_PROCESS, 0, std::min(19, ownNice() + steps));
}

bool threadsMayBeRaised() {
  static const bool may = [] {
    bool raised = false;
    // Tried on a thread of its own, so the caller's priority stays unchanged.
    std::thread probe([&raised] { raised = raiseThisThread(1); });
    probe.join();
    return raised;
  }();
  return may;
}

}  // namespace kinoro::app
