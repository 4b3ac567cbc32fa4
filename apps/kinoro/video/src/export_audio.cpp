#include "export_audio.h"

#include "kinoro/app/language.h"

#include <algorithm>

namespace kinoro::app::exporting {

namespace {
// The rate the AAC encoder writes sound of `rate` at: that rate when the encoder takes it,
// else the lowest rate it takes above it, else its highest. AAC has a fixed list of rates,
// and sound at another one (37.8 or 192 kHz) is resampled rather than left out.
int encodedRate(int rate) {
  const AVCodec* encoder = avcodec_find_encoder_by_name(AudioEncoderSettings::encoder);
  if (!encoder || !encoder->supported_samplerates) return rate;
  int above = 0;
  int highest = 0;
  for (const int* r = encoder->supported_samplerates; *r != 0; ++r) {
    if (*r == rate) return rate;
    if (*r > rate && (above == 0 || *r < above)) above = *r;
    highest = std::max(highest, *r);
  }
  if (above != 0) return above;
  return highest != 0 ? highest : rate;
}

VideoError layoutError() {
  return VideoError::cannotWrite(QString::fromUtf8(
      L::text("звуковой блок не того вида", "unexpected audio block layout")));
}
}  // namespace

AudioPump::AudioPump(const QByteArray& path, const std::string& recipeJSON, MovieWriter& writer)
    : writer_(writer) {
  input_ = openInput(path);
  if (!input_) return;
  for (unsigned i = 0; i < input_->nb_streams; ++i) {
    AVStream* s = input_->streams[i];
    if (!stream_ && s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      stream_ = s;
    } else {
      s->discard = AVDISCARD_ALL;
    }
  }
  if (!stream_) return;
  packet_.reset(av_packet_alloc());
  if (!packet_) return;

  const std::optional<AudioFormat> format = audioFormat(stream_->codecpar);
  if (format) {
    channels_ = std::clamp(format->channels, 1, 2);
    rate_ = encodedRate(stream_->codecpar->sample_rate);
    // The treatment runs on the sound as it is encoded, at the encoder's rate.
    processor_ = AudioTrackProcessor::make(recipeJSON, rate_, channels_);
    if (processor_ && processor_->isNeutral()) processor_.reset();
  }
  // Sound left alone is copied when the container takes its codec, and otherwise encoded.
  if (processor_ || (format && !writer.accepts(*stream_))) {
    if (!prepareEncoding(writer)) {
      processor_.reset();
      encoder_.reset();
      output_ = nullptr;
    }
    return;
  }
  output_ = writer.addCopiedStream(*stream_);
}

AudioPump::~AudioPump() = default;

bool AudioPump::prepareEncoding(MovieWriter& writer) {
  const AVCodec* decoder = avcodec_find_decoder(stream_->codecpar->codec_id);
  const AVCodec* encoder = avcodec_find_encoder_by_name(AudioEncoderSettings::encoder);
  if (!decoder || !encoder) return false;
  decoder_.reset(avcodec_alloc_context3(decoder));
  if (!decoder_ || avcodec_parameters_to_context(decoder_.get(), stream_->codecpar) < 0) {
    return false;
  }
  decoder_->pkt_timebase = stream_->time_base;
  if (avcodec_open2(decoder_.get(), decoder, nullptr) < 0) return false;

  const int channels = channels_;
  const int rate = rate_;
  encoder_.reset(avcodec_alloc_context3(encoder));
  if (!encoder_) return false;
  AVCodecContext* e = encoder_.get();
  e->sample_fmt = AV_SAMPLE_FMT_FLTP;
  e->sample_rate = rate;
  av_channel_layout_default(&e->ch_layout, channels);
  e->bit_rate = AudioEncoderSettings::bitRate;
  e->time_base = AVRational{1, rate};
  if (writer.context()->oformat->flags & AVFMT_GLOBALHEADER) {
    e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }
  if (avcodec_open2(e, encoder, nullptr) < 0) return false;

  if (!makeResampler(stream_->codecpar->ch_layout,
                     static_cast<AVSampleFormat>(stream_->codecpar->format),
                     stream_->codecpar->sample_rate)) {
    return false;
  }

  fifo_.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, channels, AudioEncoderSettings::frameSize));
  decoded_.reset(av_frame_alloc());
  block_.reset(av_frame_alloc());
  if (!fifo_ || !decoded_ || !block_) return false;
  planes_.assign(static_cast<std::size_t>(channels), {});

  output_ = writer.addEncodedStream(*e);
  return output_ != nullptr;
}

bool AudioPump::makeResampler(const AVChannelLayout& layout, AVSampleFormat format, int rate) {
  // Interleaved floats at the encoder's rate with the treatment's channels: a 5.1 source
  // is mixed down to stereo here.
  ChannelLayout outLayout(channels_);
  if (!readLayout(layout, resampledLayout_)) return false;
  SwrContext* swr = nullptr;
  const int status = swr_alloc_set_opts2(&swr, &outLayout.value, AV_SAMPLE_FMT_FLT, rate_,
                                         &resampledLayout_.value, format, rate, 0, nullptr);
  resampler_.reset(swr);
  resampledFormat_ = format;
  resampledRate_ = rate;
  return status >= 0 && swr && swr_init(swr) >= 0;
}

bool AudioPump::resamplerFits(const AVFrame& frame) const {
  ChannelLayout layout;
  return frame.format == resampledFormat_ && frame.sample_rate == resampledRate_ &&
         readLayout(frame.ch_layout, layout) &&
         av_channel_layout_compare(&layout.value, &resampledLayout_.value) == 0;
}

std::optional<VideoError> AudioPump::run(const std::function<bool()>& cancelled) {
  if (!output_) return std::nullopt;
  while (true) {
    if (cancelled()) return std::nullopt;
    const int status = av_read_frame(input_.get(), packet_.get());
    if (status == AVERROR_EOF) break;
    if (status < 0) return VideoError::cannotDecode();
    if (packet_->stream_index != stream_->index) {
      av_packet_unref(packet_.get());
      continue;
    }
    std::optional<VideoError> failure =
        encoder_ ? treat(packet_.get())
                 : writer_.writePacket(*packet_, *output_, stream_->time_base);
    av_packet_unref(packet_.get());
    if (failure) return failure;
  }
  if (!encoder_) return std::nullopt;
  // The end: what the decoder and the resampler still hold, the last short block, and
  // the encoder's own tail.
  if (std::optional<VideoError> failure = treat(nullptr)) return failure;
  if (std::optional<VideoError> failure = encodeBlocks(true)) return failure;
  return sendToEncoder(nullptr);
}

std::optional<VideoError> AudioPump::treat(const AVPacket* packet) {
  int status = avcodec_send_packet(decoder_.get(), packet);
  // A packet the decoder refuses (damaged, whatever the code it gives) is skipped, as
  // players and the sound preview do.
  if (status < 0 && packet) return std::nullopt;
  if (status < 0 && status != AVERROR_EOF) return VideoError::cannotDecode();
  while (true) {
    status = avcodec_receive_frame(decoder_.get(), decoded_.get());
    if (status == AVERROR(EAGAIN) || status == AVERROR_EOF || status == AVERROR_INVALIDDATA) {
      // At the end, what the resampler still holds once the decoder is empty.
      return packet ? std::nullopt : convert(nullptr, 0);
    }
    if (status < 0) return VideoError::cannotDecode();
    const std::int64_t pts = decoded_->best_effort_timestamp != AV_NOPTS_VALUE
                                 ? decoded_->best_effort_timestamp
                                 : decoded_->pts;
    // Where the block starts on the written sound's time line, in samples.
    const std::int64_t at =
        pts == AV_NOPTS_VALUE ? fedUntil_
                              : av_rescale_q(pts, stream_->time_base, encoder_->time_base);
    if (nextPts_ == AV_NOPTS_VALUE) nextPts_ = at == AV_NOPTS_VALUE ? 0 : at;
    if (fedUntil_ == AV_NOPTS_VALUE) fedUntil_ = nextPts_;
    std::optional<VideoError> failure;
    // A break in the track (a lost signal) is kept as silence, so the sound after it stays
    // with its pictures; a jump of the clock longer than a minute is closed up instead.
    const std::int64_t gap = at - fedUntil_;
    if (gap >= rate_ / 50 && gap <= 60 * static_cast<std::int64_t>(rate_)) {
      failure = silence(gap);
    }
    fedUntil_ = std::max(fedUntil_, at) +
                av_rescale_q(decoded_->nb_samples, AVRational{1, std::max(1, decoded_->sample_rate)},
                             encoder_->time_base);
    // A stream may change its channels, rate or sample format on the way (a broadcast
    // going from 5.1 to stereo): the resampler gives out what it holds of the old sound
    // and a new one reads the new.
    if (!failure && !resamplerFits(*decoded_)) {
      failure = convert(nullptr, 0);
      if (!failure &&
          !makeResampler(decoded_->ch_layout, static_cast<AVSampleFormat>(decoded_->format),
                         decoded_->sample_rate)) {
        failure = VideoError::cannotDecode();
      }
    }
    if (!failure) {
      failure = convert(const_cast<const std::uint8_t**>(decoded_->extended_data),
                        decoded_->nb_samples);
    }
    av_frame_unref(decoded_.get());
    if (failure) return failure;
  }
}

std::optional<VideoError> AudioPump::convert(const std::uint8_t** data, int samples) {
  const int room = swr_get_out_samples(resampler_.get(), samples);
  if (room < 0) return VideoError::cannotDecode();
  interleaved_.resize(static_cast<std::size_t>(room) * static_cast<std::size_t>(channels_) + 1);
  std::uint8_t* out[1] = {reinterpret_cast<std::uint8_t*>(interleaved_.data())};
  const int got = swr_convert(resampler_.get(), out, room, data, samples);
  if (got < 0) return VideoError::cannotDecode();
  return deliver(got);
}

std::optional<VideoError> AudioPump::silence(std::int64_t samples) {
  // In blocks of a second, treated like the sound around them (the hiss goes on).
  for (std::int64_t done = 0; done < samples;) {
    const int n = static_cast<int>(std::min<std::int64_t>(samples - done, rate_));
    interleaved_.assign(static_cast<std::size_t>(n) * static_cast<std::size_t>(channels_), 0.0f);
    if (std::optional<VideoError> failure = deliver(n)) return failure;
    done += n;
  }
  return std::nullopt;
}

std::optional<VideoError> AudioPump::deliver(int got) {
  const int channels = channels_;
  if (got <= 0) return std::nullopt;
  const std::size_t bytes =
      static_cast<std::size_t>(got) * static_cast<std::size_t>(channels) * sizeof(float);
  if (processor_ && !processor_->process(interleaved_.data(), bytes, channels)) {
    return layoutError();
  }
  // The encoder takes one plane per channel.
  void* planes[2] = {nullptr, nullptr};
  for (int c = 0; c < channels; ++c) {
    std::vector<float>& plane = planes_[static_cast<std::size_t>(c)];
    plane.resize(static_cast<std::size_t>(got));
    for (int i = 0; i < got; ++i) {
      plane[static_cast<std::size_t>(i)] =
          interleaved_[static_cast<std::size_t>(i) * static_cast<std::size_t>(channels) +
                       static_cast<std::size_t>(c)];
    }
    planes[c] = plane.data();
  }
  if (av_audio_fifo_write(fifo_.get(), planes, got) < got) return layoutError();
  return encodeBlocks(false);
}

std::optional<VideoError> AudioPump::encodeBlocks(bool all) {
  const int size = encoder_->frame_size > 0 ? encoder_->frame_size : AudioEncoderSettings::frameSize;
  while (av_audio_fifo_size(fifo_.get()) >= size || (all && av_audio_fifo_size(fifo_.get()) > 0)) {
    const int n = std::min(size, av_audio_fifo_size(fifo_.get()));
    av_frame_unref(block_.get());
    block_->format = AV_SAMPLE_FMT_FLTP;
    block_->sample_rate = encoder_->sample_rate;
    block_->nb_samples = n;
    if (av_channel_layout_copy(&block_->ch_layout, &encoder_->ch_layout) < 0 ||
        av_frame_get_buffer(block_.get(), 0) < 0) {
      return VideoError::cannotWrite(errorText(AVERROR(ENOMEM)));
    }
    if (av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(block_->data), n) < n) {
      return layoutError();
    }
    block_->pts = nextPts_;
    nextPts_ += n;
    if (std::optional<VideoError> failure = sendToEncoder(block_.get())) return failure;
  }
  return std::nullopt;
}

std::optional<VideoError> AudioPump::sendToEncoder(AVFrame* frame) {
  // An encoder that refuses a block is a refused write: the writer keeps it as its
  // failure, so the picture's stage stops at its next write too.
  int status = avcodec_send_frame(encoder_.get(), frame);
  if (status < 0) return writer_.fail(status);
  while (true) {
    status = avcodec_receive_packet(encoder_.get(), packet_.get());
    if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return std::nullopt;
    if (status < 0) return writer_.fail(status);
    std::optional<VideoError> failure =
        writer_.writePacket(*packet_, *output_, encoder_->time_base);
    av_packet_unref(packet_.get());
    if (failure) return failure;
  }
}

}  // namespace kinoro::app::exporting
