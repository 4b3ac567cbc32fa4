#pragma once
// Waiting in tests without sleeping blindly: turning the event loop until a condition
// holds, and holding a serial queue until a test releases it, so the work queued behind
// it is ordered by the queue and not by timing.

#include "kinoro/app/serial_queue.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <condition_variable>
#include <mutex>

namespace kinoro::app::testing {

// Turns the event loop until `done` holds; false after a generous limit.
template <class Pred>
bool spinUntil(Pred done, qint64 limitMilliseconds = 30000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > limitMilliseconds) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// Turns the event loop until the work queued on `queue` so far has run; false after the
// same limit.
inline bool spinUntilDrained(SerialQueue& queue) {
  std::mutex lock;
  bool drained = false;
  queue.async([&] {
    std::lock_guard<std::mutex> hold(lock);
    drained = true;
  });
  return spinUntil([&] {
    std::lock_guard<std::mutex> hold(lock);
    return drained;
  });
}

// Blocks a serial queue until released.
struct Gate {
  std::mutex lock;
  std::condition_variable opened;
  bool open = false;
  void block(SerialQueue& queue) {
    queue.async([this] {
      std::unique_lock<std::mutex> hold(lock);
      opened.wait(hold, [this] { return open; });
    });
  }
  void release() {
    {
      std::lock_guard<std::mutex> hold(lock);
      open = true;
    }
    opened.notify_all();
  }
};

}  // namespace kinoro::app::testing
