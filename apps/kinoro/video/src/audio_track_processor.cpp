/*
 * Runs interleaved float sound through a kn_audio handle in place and reads a track's rate and
 * channel count from FFmpeg's parameters. A processor owns its handle and frees it at the end.
 * Each accepted block is treated at the running frame position, which then moves on by its length,
 * so consecutive blocks continue one another.
 */
#include "kinoro/app/audio_track_processor.h"

extern "C" {
#include <libavcodec/codec_par.h>
}

#include <algorithm>

namespace kinoro::app {

std::unique_ptr<AudioTrackProcessor> AudioTrackProcessor::make(const std::string& recipeJSON,
                                                               double sampleRate, int channels) {
  // A count of 0 or -3 becomes 1, and process compares later blocks with this raised count.
  const int n = std::max(1, channels);
  KNAudio* handle =
      kn_audio_create(recipeJSON.c_str(), static_cast<std::uint32_t>(n), static_cast<float>(sampleRate));
  if (!handle) return nullptr;
  return std::unique_ptr<AudioTrackProcessor>(new AudioTrackProcessor(handle, sampleRate, n));
}

AudioTrackProcessor::AudioTrackProcessor(KNAudio* handle, double sampleRate, int channels)
    : handle_(handle),
      sampleRate_(sampleRate),
      channels_(channels),
      isNeutral_(kn_audio_is_neutral(handle)) {}

AudioTrackProcessor::~AudioTrackProcessor() { kn_audio_free(handle_); }

bool AudioTrackProcessor::process(float* samples, std::size_t bytes, int channels) {
  if (!samples || channels <= 0 || channels != channels_) return false;
  const std::size_t frameBytes = sizeof(float) * static_cast<std::size_t>(channels);
  if (bytes < frameBytes) return false;
  // Division drops a partial frame: 4100 stereo bytes at 8 per frame give 512 frames.
  const std::size_t frames = bytes / frameBytes;
  kn_audio_process(handle_, samples, frames, static_cast<std::uint64_t>(framePosition_));
  framePosition_ += static_cast<std::int64_t>(frames);
  return true;
}

std::optional<AudioFormat> audioFormat(const AVCodecParameters* track) {
  if (!track || track->codec_type != AVMEDIA_TYPE_AUDIO) return std::nullopt;
  if (track->sample_rate <= 0 || track->ch_layout.nb_channels <= 0) return std::nullopt;
  return AudioFormat{static_cast<double>(track->sample_rate), track->ch_layout.nb_channels};
}

}  // namespace kinoro::app
