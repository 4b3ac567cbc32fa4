#pragma once
// Where the sound preview's samples go. An output pulls interleaved 32-bit float frames
// from a render callback on a thread of its own, at the pace of a real-time clock (a sound
// device, or the steady clock for the null output).

#include <cstdint>
#include <functional>
#include <memory>

namespace kinoro::app {

class AudioOutput {
 public:
  // Fills `frames` interleaved frames of the started channel count. Runs on the output's
  // real-time thread: it must not wait on a lock or allocate.
  using Render = std::function<void(float* interleaved, std::int64_t frames)>;

  virtual ~AudioOutput() = default;
  // Starts pulling at `sampleRate` with 1 or 2 channels; false when the output cannot
  // play (nothing is pulled then). A running output is stopped first.
  virtual bool start(double sampleRate, int channels, Render render) = 0;
  // Stops pulling; when it returns the callback no longer runs. Safe when stopped.
  virtual void stop() = 0;
  // Output gain, clamped to 0...1.
  virtual void setVolume(float volume) = 0;
};

using AudioOutputFactory = std::function<std::unique_ptr<AudioOutput>()>;

// Pulls the callback in 10 ms blocks at real time and discards the sound. Used where no
// sound device is wanted or available, and in tests.
std::unique_ptr<AudioOutput> makeNullAudioOutput();

// Plays through the system's default sound device with Qt Multimedia; the device runs on
// a thread of its own, so a busy main thread cannot starve it.
std::unique_ptr<AudioOutput> makeSystemAudioOutput();

// The output gain for a requested volume: clamped to 0...1 (not-a-number gives 0).
float clampedVolume(float volume);

}  // namespace kinoro::app
