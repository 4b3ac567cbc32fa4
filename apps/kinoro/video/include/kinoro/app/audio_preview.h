#pragma once
// The sound of the open video, treated with the current recipe, played while the video
// plays. A window of about two minutes around the play position is decoded from the
// file, treated once off the real-time thread and kept as 16-bit samples; the output's
// callback only copies them out. Its read position is the clock playback follows.

#include "kinoro/app/audio_output.h"
#include "kinoro/app/audio_window.h"
#include "kinoro/app/serial_queue.h"
#include "kinoro/app/video_media.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kinoro::app {

class AudioPreview {
 public:
  // Volume applied by the next start; the model keeps it equal to its preview volume.
  // Main thread.
  static inline float sharedVolume = 1.0f;

  // A preview for `source`, or nothing when it has no usable sound. `output` makes the
  // sound output (the system's device when not given). Any thread.
  static std::shared_ptr<AudioPreview> load(const VideoMedia& source,
                                            AudioOutputFactory output = {});
  // Stops playing and waits for window work in flight to give up.
  ~AudioPreview();
  AudioPreview(const AudioPreview&) = delete;
  AudioPreview& operator=(const AudioPreview&) = delete;

  // Sets the recipe; when the text changed, treats the decoded span again on the calling
  // thread. The old window keeps playing until the new one is in place. Any thread.
  void rebuild(const std::string& recipeJSON);
  // (Re)starts playing at `seconds` of media time. Main thread.
  void start(double seconds);
  // Stops playing; the window and the read position stay. Main thread.
  void stop();
  // The output's gain, clamped to 0...1. Main thread.
  void setVolume(float volume);

  // The audio clock: the absolute frame the output plays next. Any thread.
  std::int64_t readFrame() const;
  double sampleRate() const { return sampleRate_; }
  int channels() const { return channels_; }
  std::int64_t frameCount() const { return frameCount_; }
  bool isRunning() const { return isRunning_; }

  // The render callback: fills `frames` interleaved frames and advances the clock.
  // Real-time safe: it only try-locks the window and never allocates.
  void render(float* out, std::int64_t frames);

 private:
  friend class AudioPreviewProbe;  // tests look at the window and the decoded span
  struct Private {};

 public:
  AudioPreview(Private, QString path, AudioTrackFormat format, double originSeconds,
               std::int64_t frameCount, AudioOutputFactory output);

 private:
  std::optional<DecodedAudio> decode(std::int64_t fromFrame, std::int64_t frames) const;
  bool ensureDecoded(std::int64_t coveringFrame, std::int64_t generation);
  void processDecoded(std::int64_t generation);
  void requestWindow(std::int64_t coveringFrame);
  bool windowCovers(std::int64_t frame, std::int64_t margin);
  void startPump();
  // Thirty seconds: the treated sound the refill keeps ahead of the play position.
  std::int64_t refillMargin() const { return static_cast<std::int64_t>(30 * sampleRate_); }
  void pumpTick(std::uint64_t pump);

  const QString path_;
  const AudioTrackFormat format_;
  const double originSeconds_;  // media time of the video's first picture
  const double sampleRate_;
  const int channels_;
  const std::int64_t frameCount_;

  std::mutex bufferLock_;  // guards the window and loadingFor_
  std::int64_t windowStart_ = 0;
  std::int64_t windowFrames_ = 0;
  std::vector<std::int16_t> windowProcessed_;
  std::optional<std::int64_t> loadingFor_;

  std::mutex recipeLock_;  // guards recipeJSON_
  std::string recipeJSON_;

  mutable std::mutex positionLock_;  // guards readFrame_
  std::int64_t readFrame_ = 0;

  std::mutex decodeLock_;  // guards the decoded span; generation_ changes under it
  std::int64_t decodedStart_ = 0;
  std::int64_t decodedLead_ = 0;
  std::vector<std::int16_t> decodedSamples_;
  // Read bare when a result is published under bufferLock_, so publishing takes no second
  // lock; every increment happens under decodeLock_.
  std::atomic<std::int64_t> generation_{0};

  AudioOutputFactory makeOutput_;
  std::unique_ptr<AudioOutput> output_;  // main thread
  bool isRunning_ = false;               // main thread
  std::atomic<std::uint64_t> pump_{0};   // the running refill chain; 0 when none
  std::atomic<bool> closing_{false};
  std::atomic<int> loadsStarted_{0};
  // Declared last: joined first on destruction, while everything it touches exists.
  std::unique_ptr<SerialQueue> workQueue_;
};

}  // namespace kinoro::app
