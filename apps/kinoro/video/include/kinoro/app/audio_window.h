#pragma once
// Reading a span of a movie file's first sound track as interleaved samples, and the
// 16-bit form the sound preview keeps them in.

#include <QString>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kinoro::app {

// The first sound track's rate and the channel count it is read with: its own count
// clamped to 1...2 (more channels are mixed down to stereo).
struct AudioTrackFormat {
  double sampleRate = 0;
  int channels = 0;
  // The track's own channel count.
  int trackChannels = 0;
};

// Nothing when the file cannot be opened, has no sound track, or the first sound track
// says no rate or no channels.
std::optional<AudioTrackFormat> audioTrackFormat(const QString& path);

struct DecodedAudio {
  std::int64_t startFrame = 0;        // absolute frame of the first sample frame
  std::vector<std::int16_t> samples;  // channels interleaved, 16-bit form
};

// Decodes [fromFrame, fromFrame + frames) of the first sound track at its own rate as
// `format.channels` interleaved channels, trimmed exactly to that range (it starts later
// only when the track does). Frames count from `originSeconds` of media time, the time of
// the video's first picture. Nothing when the file cannot be read or nothing was decoded.
// A set `abort` flag ends the decoding early with nothing.
std::optional<DecodedAudio> decodeAudioSpan(const QString& path, const AudioTrackFormat& format,
                                            std::int64_t fromFrame, std::int64_t frames,
                                            double originSeconds = 0,
                                            const std::atomic<bool>* abort = nullptr);

// Treats interleaved samples in place with a fresh tape-audio processor for `recipeJSON`,
// in blocks of 4096 frames, the first frame being `startFrame` of the stream (negative
// counts as 0). False when the engine refuses the recipe or the recipe leaves the sound
// alone; the samples are untouched then.
bool treatInterleaved(const std::string& recipeJSON, double sampleRate, int channels,
                      std::int64_t startFrame, std::vector<float>& samples);

// The 16-bit form: the integer part of 32767 * s after s is clamped to -1...1; a value
// that is not a number becomes 0.
inline std::int16_t toSample16(float s) {
  if (!(s == s)) return 0;
  const float c = s < -1.0f ? -1.0f : (s > 1.0f ? 1.0f : s);
  return static_cast<std::int16_t>(32767.0f * c);
}
inline float fromSample16(std::int16_t v) { return static_cast<float>(v) / 32767.0f; }

}  // namespace kinoro::app
