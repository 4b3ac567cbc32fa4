#pragma once
// Frames and hand-over queues between the stages of a video export: decoding, rendering
// and encoding run on threads of their own and overlap.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kinoro::app::exporting {

// A BGRA picture with rows `stride` bytes apart.
struct BgraFrame {
  int width = 0;
  int height = 0;
  std::ptrdiff_t stride = 0;
  std::uint8_t* data = nullptr;
  std::unique_ptr<std::uint8_t[]> storage;
};
using FrameRef = std::shared_ptr<BgraFrame>;

// Frames made by `make`, reused so a long export does not fault in fresh pages for every
// frame. A frame goes back to the recycler when its last holder lets go.
template <class Frame, class Owner = std::unique_ptr<Frame>>
class Recycler {
 public:
  explicit Recycler(std::function<Owner()> make) : state_(std::make_shared<State>()) {
    state_->make = std::move(make);
  }

  std::shared_ptr<Frame> acquire() {
    Owner frame;
    {
      std::lock_guard<std::mutex> hold(state_->lock);
      if (!state_->free.empty()) {
        frame = std::move(state_->free.back());
        state_->free.pop_back();
      }
    }
    if (!frame) frame = state_->make();
    std::shared_ptr<State> state = state_;
    return std::shared_ptr<Frame>(frame.release(), [state](Frame* f) {
      std::lock_guard<std::mutex> hold(state->lock);
      state->free.emplace_back(f);
    });
  }

 private:
  struct State {
    std::mutex lock;
    std::function<Owner()> make;
    std::vector<Owner> free;
  };
  std::shared_ptr<State> state_;
};

// BGRA frames of one size.
class FramePool : public Recycler<BgraFrame> {
 public:
  FramePool(int width, int height) : Recycler([width, height] { return make(width, height); }) {}

 private:
  static std::unique_ptr<BgraFrame> make(int width, int height) {
    auto frame = std::make_unique<BgraFrame>();
    frame->width = width;
    frame->height = height;
    // Rows aligned to 64 bytes for the vector code of the scaler and the engine.
    frame->stride = (static_cast<std::ptrdiff_t>(width) * 4 + 63) / 64 * 64;
    const std::size_t bytes = static_cast<std::size_t>(frame->stride) *
                                  static_cast<std::size_t>(height) + 64;
    frame->storage = std::make_unique<std::uint8_t[]>(bytes);
    const auto address = reinterpret_cast<std::uintptr_t>(frame->storage.get());
    frame->data = frame->storage.get() + ((64 - address % 64) % 64);
    return frame;
  }
};

// A bounded hand-over between one producer and one consumer. The producer closes it at
// its end; either side aborts it to stop the other at once.
template <class T>
class HandOver {
 public:
  explicit HandOver(std::size_t capacity) : capacity_(capacity) {}

  // False when the queue was aborted: the consumer is gone.
  bool push(T value) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return aborted_ || items_.size() < capacity_; });
    if (aborted_) return false;
    items_.push_back(std::move(value));
    changed_.notify_all();
    return true;
  }
  // The next item; nothing once the queue is closed and empty, or aborted.
  std::optional<T> pop() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return aborted_ || closed_ || !items_.empty(); });
    if (aborted_ || items_.empty()) return std::nullopt;
    T value = std::move(items_.front());
    items_.pop_front();
    changed_.notify_all();
    return value;
  }
  void close() {
    std::lock_guard<std::mutex> hold(lock_);
    closed_ = true;
    changed_.notify_all();
  }
  void abort() {
    std::lock_guard<std::mutex> hold(lock_);
    aborted_ = true;
    items_.clear();
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<T> items_;
  std::size_t capacity_;
  bool closed_ = false;
  bool aborted_ = false;
};

}  // namespace kinoro::app::exporting
