#pragma once
// The owner of one engine tape-audio processor for one sound track. Made from a recipe's
// JSON text, the track's sample rate and channel count; treats blocks of interleaved 32-bit
// float samples in place and keeps the running frame position, so successive blocks are
// one continuous stream for the engine. Not for use from two threads at once.

#include "kinoro.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct AVCodecParameters;

namespace kinoro::app {

class AudioTrackProcessor final {
 public:
  // Nothing when the engine refuses the recipe (empty, not JSON, or an audio block it
  // rejects). A channel count below 1 makes a one-channel processor.
  static std::unique_ptr<AudioTrackProcessor> make(const std::string& recipeJSON,
                                                   double sampleRate, int channels);
  ~AudioTrackProcessor();
  AudioTrackProcessor(const AudioTrackProcessor&) = delete;
  AudioTrackProcessor& operator=(const AudioTrackProcessor&) = delete;

  // Treats the whole frames among `bytes` bytes of interleaved floats with `channels`
  // channels at `samples` and advances the frame position. Bytes past the last whole
  // frame are left alone. False, with nothing changed, for no samples, fewer bytes than
  // one frame, or a channel count other than the processor's.
  bool process(float* samples, std::size_t bytes, int channels);

  // For owners that treat plain sample arrays through kn_audio_process themselves; they
  // advance the frame position by the frames of each block.
  KNAudio* handle() const { return handle_; }
  double sampleRate() const { return sampleRate_; }
  int channels() const { return channels_; }
  // The recipe's sound block changes nothing; callers skip the work then.
  bool isNeutral() const { return isNeutral_; }
  // Absolute index of the next frame to treat; 0 at creation. May be set before the first
  // block to place the stream at a later frame.
  std::int64_t framePosition() const { return framePosition_; }
  void setFramePosition(std::int64_t position) { framePosition_ = position; }

 private:
  AudioTrackProcessor(KNAudio* handle, double sampleRate, int channels);
  KNAudio* handle_;
  double sampleRate_;
  int channels_;
  bool isNeutral_;
  std::int64_t framePosition_ = 0;
};

// A sound track's sample rate and channel count.
struct AudioFormat {
  double sampleRate = 0;
  int channels = 0;
  friend bool operator==(const AudioFormat&, const AudioFormat&) = default;
};

// The format of a track's parameters; nothing for no parameters or a track that is not
// sound, or one that states no rate or channels.
std::optional<AudioFormat> audioFormat(const AVCodecParameters* track);

}  // namespace kinoro::app
