#pragma once
// The sound of a video export, read from the source file through a reader of its own: the
// first sound stream is copied packet for packet when the recipe leaves sound alone (or
// the stream states no format), or decoded, treated by the recipe's tape audio and
// encoded as AAC at 192 kb/s. Sound the container cannot carry as it is (PCM from a MOV
// into an MP4) is encoded as AAC the same way, untreated, instead of being left out; sound
// at a rate AAC lacks is resampled to one it has. Only an AAC encoder that refuses the
// format, or a codec nobody can write or decode, gives a file without sound.

#include "export_ffmpeg.h"
#include "export_writer.h"
#include "kinoro/app/audio_track_processor.h"
#include "kinoro/app/video_error.h"

#include <QByteArray>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kinoro::app::exporting {

class AudioPump {
 public:
  // Chooses how the sound is written and adds its stream to `writer` (before the writer
  // starts). Never throws for the sound's sake: anything it cannot read or write leaves
  // the file without sound.
  AudioPump(const QByteArray& path, const std::string& recipeJSON, MovieWriter& writer);
  ~AudioPump();

  // A sound stream is written.
  bool active() const { return output_ != nullptr; }
  // The sound is treated (else copied, or encoded untreated).
  bool treated() const { return processor_ != nullptr; }

  // Writes the sound until its end, or until `cancelled` says so before a packet. The
  // failure that ended it, if any: a refused write gives the writer's own failure.
  std::optional<VideoError> run(const std::function<bool()>& cancelled);

 private:
  bool prepareEncoding(MovieWriter& writer);
  // A resampler from sound of `layout`, `format` and `rate` to the encoded sound.
  bool makeResampler(const AVChannelLayout& layout, AVSampleFormat format, int rate);
  // Whether the resampler reads sound like that of `frame`.
  bool resamplerFits(const AVFrame& frame) const;
  // Decodes, treats and encodes what the decoder gives for `packet` (null: the end).
  std::optional<VideoError> treat(const AVPacket* packet);
  // Resamples `samples` decoded samples (none: what the resampler holds), treats them and
  // encodes the whole blocks.
  std::optional<VideoError> convert(const std::uint8_t** data, int samples);
  // Treats and encodes `samples` samples of silence.
  std::optional<VideoError> silence(std::int64_t samples);
  // Treats the first `frames` frames in interleaved_ and encodes the whole blocks.
  std::optional<VideoError> deliver(int frames);
  std::optional<VideoError> encodeBlocks(bool all);
  std::optional<VideoError> sendToEncoder(AVFrame* frame);

  MovieWriter& writer_;
  InputPtr input_;
  AVStream* stream_ = nullptr;   // the source's sound stream
  AVStream* output_ = nullptr;   // the written sound stream
  std::unique_ptr<AudioTrackProcessor> processor_;  // null: the sound is not treated
  int channels_ = 0;                                // of the encoded sound
  int rate_ = 0;                                    // of the encoded sound
  CodecPtr decoder_;
  CodecPtr encoder_;
  SwrPtr resampler_;
  ChannelLayout resampledLayout_;  // what the resampler reads
  AVSampleFormat resampledFormat_ = AV_SAMPLE_FMT_NONE;
  int resampledRate_ = 0;
  FifoPtr fifo_;
  FramePtr decoded_;
  FramePtr block_;
  PacketPtr packet_;
  std::vector<float> interleaved_;
  std::vector<std::vector<float>> planes_;
  std::int64_t nextPts_ = AV_NOPTS_VALUE;   // of the encoder's next block
  std::int64_t fedUntil_ = AV_NOPTS_VALUE;  // the end of the sound decoded so far
};

}  // namespace kinoro::app::exporting
