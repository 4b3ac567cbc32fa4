/*
 * Gives a test copies of an AudioPreview's guarded state and direct calls into its private steps.
 * Buffers are copied out under the mutex that guards them, so the test can inspect the copy while
 * the preview works on. drain() and block() put tasks of their own on the preview's work queue to
 * control when queued work runs.
 */
#pragma once
// Test access to an AudioPreview's insides: its window, decoded span, generation and work
// queue. The preview names this class its friend.

#include "kinoro/app/audio_preview.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kinoro::app {

// Reaches the preview's window, decoded span and work queue.
class AudioPreviewProbe {
 public:
  explicit AudioPreviewProbe(AudioPreview& p) : p_(p) {}
  struct Span {
    std::int64_t start, lead, frames;
  };
  Span decoded() {
    std::lock_guard<std::mutex> hold(p_.decodeLock_);
    // The size counts the values of all channels, so 9600 values in 2 channels are 4800 frames.
    return {p_.decodedStart_, p_.decodedLead_,
            static_cast<std::int64_t>(p_.decodedSamples_.size()) / p_.channels_};
  }
  std::vector<std::int16_t> decodedSamples() {
    std::lock_guard<std::mutex> hold(p_.decodeLock_);
    return p_.decodedSamples_;
  }
  struct Window {
    std::int64_t start, frames;
    std::vector<std::int16_t> samples;
  };
  Window window() {
    std::lock_guard<std::mutex> hold(p_.bufferLock_);
    return {p_.windowStart_, p_.windowFrames_, p_.windowProcessed_};
  }
  std::int64_t generation() { return p_.generation_.load(); }
  std::string recipe() {
    std::lock_guard<std::mutex> hold(p_.recipeLock_);
    return p_.recipeJSON_;
  }
  int loadsStarted() { return p_.loadsStarted_.load(); }
  // Hands out the mutex itself, so a test can hold it. window() locks the same mutex, so the
  // holding thread must not call it.
  std::mutex& bufferLock() { return p_.bufferLock_; }
  void setReadFrame(std::int64_t f) {
    std::lock_guard<std::mutex> hold(p_.positionLock_);
    p_.readFrame_ = f;
  }
  void requestWindow(std::int64_t frame) { p_.requestWindow(frame); }
  void processDecoded(std::int64_t g) { p_.processDecoded(g); }
  bool ensureDecoded(std::int64_t frame, std::int64_t g) { return p_.ensureDecoded(frame, g); }
  void bumpGeneration() {
    std::lock_guard<std::mutex> hold(p_.decodeLock_);
    p_.generation_.fetch_add(1);
  }
  // Waits until the work queued so far has run.
  void drain() {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    // The task notifies with the mutex held, so drain() cannot return and destroy cv while
    // notify_all still uses it.
    p_.workQueue_->async([&] {
      std::lock_guard<std::mutex> hold(m);
      done = true;
      cv.notify_all();
    });
    std::unique_lock<std::mutex> hold(m);
    cv.wait(hold, [&] { return done; });
  }
  // Holds the work queue until the returned release runs.
  std::function<void()> block() {
    // The task and the release share ownership of the gate. The flag stays set, so a release that
    // runs before the task starts still lets it through.
    auto gate = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
    auto open = std::make_shared<bool>(false);
    p_.workQueue_->async([gate, open] {
      std::unique_lock<std::mutex> hold(gate->first);
      gate->second.wait(hold, [&] { return *open; });
    });
    return [gate, open] {
      std::lock_guard<std::mutex> hold(gate->first);
      *open = true;
      gate->second.notify_all();
    };
  }

 private:
  AudioPreview& p_;
};

}  // namespace kinoro::app
