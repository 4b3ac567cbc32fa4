/*
 * Keeps a sound clock running without a device: a thread calls the render callback at real-time
 * pace and discards the samples. start() and stop() steer it through one flag under a mutex, and
 * stop() joins it, so no render call outlasts stop().
 */
#include "kinoro/app/audio_output.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace kinoro::app {

float clampedVolume(float volume) {
  // The negated test also turns NaN into 0, which std::min would let through.
  if (!(volume > 0.0f)) return 0.0f;
  return std::min(volume, 1.0f);
}

namespace {

// A steady-clock thread that asks for 10 ms of sound every 10 ms and drops it.
class NullAudioOutput final : public AudioOutput {
 public:
  ~NullAudioOutput() override { stop(); }

  bool start(double sampleRate, int channels, Render render) override {
    // Comes before the checks, so even a refused start ends the previous run.
    stop();
    if (!(sampleRate >= 1.0) || !std::isfinite(sampleRate) || channels < 1 || channels > 2 ||
        !render) {
      return false;
    }
    {
      std::lock_guard<std::mutex> hold(lock_);
      stopping_ = false;
    }
    thread_ = std::thread([this, sampleRate, channels, render = std::move(render)] {
      pthread_setname_np(pthread_self(), "kinoro.audio");
      pull(sampleRate, channels, render);
    });
    return true;
  }

  void stop() override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stopping_ = true;
    }
    wake_.notify_all();
    // Must not be reached from the render callback, since a thread cannot join itself.
    if (thread_.joinable()) thread_.join();
  }

  void setVolume(float) override {}

 private:
  void pull(double sampleRate, int channels, const Render& render) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kBlock = std::chrono::milliseconds(10);
    // Whole frames per block, carrying the fraction so the long-run rate is exact.
    const double perBlock = sampleRate * 0.010;
    // The carried fraction stays below 1, so a block never exceeds the rounded-up size: at 11025
    // Hz, 110.25 per block gives 110, 110, 110, then 111 frames.
    std::vector<float> block(static_cast<std::size_t>(std::ceil(perBlock) + 1) *
                             static_cast<std::size_t>(channels));
    double owed = 0;
    auto due = Clock::now();
    std::unique_lock<std::mutex> hold(lock_);
    while (!stopping_) {
      // Rendering runs unlocked, so stop() can set the flag meanwhile.
      hold.unlock();
      owed += perBlock;
      const auto frames = static_cast<std::int64_t>(owed);
      owed -= static_cast<double>(frames);
      if (frames > 0) render(block.data(), frames);
      // Counted from the previous deadline, not from now, so late blocks are caught up without
      // drift.
      due += kBlock;
      hold.lock();
      wake_.wait_until(hold, due, [this] { return stopping_; });
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<AudioOutput> makeNullAudioOutput() { return std::make_unique<NullAudioOutput>(); }

}  // namespace kinoro::app
