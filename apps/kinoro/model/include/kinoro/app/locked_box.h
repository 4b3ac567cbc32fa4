#pragma once
// Values shared between the main thread and the media threads.

#include <memory>
#include <mutex>
#include <utility>

namespace kinoro::app {

// One value behind a lock of its own. Every read and write holds the lock for exactly
// that read or write, so a reader sees a write whole (all old or all new) and the lock
// is never held across another lock or a call out of the box.
template <class T>
class LockedBox final {
 public:
  explicit LockedBox(T initial) : value_(std::move(initial)) {}
  LockedBox(const LockedBox&) = delete;
  LockedBox& operator=(const LockedBox&) = delete;

  T get() const {
    std::lock_guard<std::mutex> hold(lock_);
    return value_;
  }

  void set(T value) {
    // The old value is released after the lock, outside the locked step.
    T old = std::move(value);
    {
      std::lock_guard<std::mutex> hold(lock_);
      std::swap(value_, old);
    }
  }

 private:
  mutable std::mutex lock_;
  T value_;
};

// One run of playback. Its threads test `stopped()` and end when it turns true; it only
// ever changes from running to stopped. Sessions are compared by identity (held through
// shared pointers).
class PlaybackSession final {
 public:
  PlaybackSession() = default;
  PlaybackSession(const PlaybackSession&) = delete;
  PlaybackSession& operator=(const PlaybackSession&) = delete;

  bool stopped() const {
    std::lock_guard<std::mutex> hold(lock_);
    return stopped_;
  }
  void stop() {
    std::lock_guard<std::mutex> hold(lock_);
    stopped_ = true;
  }

 private:
  mutable std::mutex lock_;
  bool stopped_ = false;
};

}  // namespace kinoro::app
