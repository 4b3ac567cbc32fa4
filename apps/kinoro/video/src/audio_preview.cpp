#include "kinoro/app/audio_preview.h"

#include "kinoro.h"

#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

namespace kinoro::app {
namespace {

// seconds * rate as a frame number, clamped to 0...last.
std::int64_t frameAt(double seconds, double rate, std::int64_t last) {
  const double x = seconds * rate;
  if (!(x > 0)) return 0;
  if (x >= static_cast<double>(last)) return last;
  return std::min(static_cast<std::int64_t>(x), last);
}

// Whether a span of `frames` frames from `start` serves `frame` with at least `margin`
// frames (at most a quarter of the span) still ahead, or reaches the end of the media.
bool spanCovers(std::int64_t start, std::int64_t frames, std::int64_t frame, std::int64_t margin,
                std::int64_t mediaFrames) {
  if (frames < 1 || frame < start) return false;
  const std::int64_t end = start + frames;
  return frame < end - std::min(frames / 4, margin) || end >= mediaFrames;
}

}  // namespace

std::shared_ptr<AudioPreview> AudioPreview::load(const VideoMedia& source,
                                                 AudioOutputFactory output) {
  if (!source.hasAudio()) return nullptr;
  const QUrl url = source.url();
  const QString path = url.isLocalFile() ? url.toLocalFile() : url.toString();
  const std::optional<AudioTrackFormat> format = audioTrackFormat(path);
  if (!format) return nullptr;
  double seconds = source.durationSeconds();
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  const double total = seconds * format->sampleRate;
  const std::int64_t frames =
      total >= 9.0e18 ? std::numeric_limits<std::int64_t>::max() / 4
                      : std::max<std::int64_t>(1, static_cast<std::int64_t>(total));
  return std::make_shared<AudioPreview>(Private{}, path, *format, source.startSeconds(), frames,
                                        std::move(output));
}

AudioPreview::AudioPreview(Private, QString path, AudioTrackFormat format, double originSeconds,
                           std::int64_t frameCount, AudioOutputFactory output)
    : path_(std::move(path)),
      format_(format),
      originSeconds_(originSeconds),
      sampleRate_(format.sampleRate),
      channels_(format.channels),
      frameCount_(frameCount),
      makeOutput_(std::move(output)),
      workQueue_(std::make_unique<SerialQueue>("kinoro.audio.window")) {}

AudioPreview::~AudioPreview() {
  stop();
  // Window work still queued sees closing_ and returns; a decode running stops early. The
  // queue, the last member, is joined first as the members go, while workQueue_ still
  // points at it: a refill tick that is running reads it to queue the next one.
  closing_ = true;
}

// ---- Window decoding and treatment ----

std::optional<DecodedAudio> AudioPreview::decode(std::int64_t fromFrame,
                                                 std::int64_t frames) const {
  return decodeAudioSpan(path_, format_, fromFrame, frames, originSeconds_, &closing_);
}

bool AudioPreview::ensureDecoded(std::int64_t coveringFrame, std::int64_t generation) {
  const std::int64_t target = std::clamp<std::int64_t>(coveringFrame, 0, frameCount_ - 1);
  {
    // The decoded span is kept only while it serves the target with the refill margin
    // ahead; otherwise a refill near its end would treat the same span again and the
    // sound would fall silent when playback runs off it.
    std::lock_guard<std::mutex> hold(decodeLock_);
    const auto decoded = static_cast<std::int64_t>(decodedSamples_.size()) / std::max(1, channels_);
    if (spanCovers(decodedStart_ + decodedLead_, decoded - decodedLead_, target, refillMargin(),
                   frameCount_)) {
      return true;
    }
  }
  const auto second = static_cast<std::int64_t>(sampleRate_);
  const std::int64_t w = std::max<std::int64_t>(0, target - static_cast<std::int64_t>(2 * sampleRate_));
  const std::int64_t from = std::max<std::int64_t>(0, w - second);
  const std::int64_t lead = w - from;
  std::optional<DecodedAudio> span =
      decode(from, static_cast<std::int64_t>(120 * sampleRate_) + lead);
  if (!span || static_cast<std::int64_t>(span->samples.size()) / channels_ <= lead) return false;
  std::vector<std::int16_t> old;
  {
    std::lock_guard<std::mutex> hold(decodeLock_);
    if (generation_.load() != generation) return false;
    decodedStart_ = span->startFrame;
    decodedLead_ = lead;
    old.swap(decodedSamples_);
    decodedSamples_ = std::move(span->samples);
  }
  return true;
}

void AudioPreview::processDecoded(std::int64_t generation) {
  std::int64_t start = 0;
  std::int64_t lead = 0;
  std::vector<std::int16_t> samples;
  {
    std::lock_guard<std::mutex> hold(decodeLock_);
    start = decodedStart_;
    lead = decodedLead_;
    samples = decodedSamples_;
  }
  const std::int64_t frames = static_cast<std::int64_t>(samples.size()) / channels_;
  if (lead >= frames) return;
  std::string json;
  {
    std::lock_guard<std::mutex> hold(recipeLock_);
    json = recipeJSON_;
  }
  std::vector<std::int16_t> window;
  const auto skip = static_cast<std::size_t>(lead * channels_);
  std::vector<float> treated(samples.size());
  std::transform(samples.begin(), samples.end(), treated.begin(), fromSample16);
  if (treatInterleaved(json, sampleRate_, channels_, start, treated)) {
    window.resize(samples.size() - skip);
    std::transform(treated.begin() + static_cast<std::ptrdiff_t>(skip), treated.end(),
                   window.begin(), toSample16);
  } else {
    // Untreated: the decoded samples themselves, without a round trip through float.
    window.assign(samples.begin() + static_cast<std::ptrdiff_t>(skip), samples.end());
  }
  treated = {};
  samples = {};
  {
    std::lock_guard<std::mutex> hold(bufferLock_);
    if (generation_.load() != generation) return;  // a newer load or recipe won
    windowStart_ = start + lead;
    windowFrames_ = frames - lead;
    windowProcessed_.swap(window);
  }
  // The previous window is released here, outside the lock.
}

void AudioPreview::requestWindow(std::int64_t coveringFrame) {
  const std::int64_t keySpan =
      std::max<std::int64_t>(1, static_cast<std::int64_t>(120 * sampleRate_) / 2);
  const std::int64_t key = coveringFrame / keySpan;
  {
    std::lock_guard<std::mutex> hold(bufferLock_);
    if (loadingFor_ == key) return;
    loadingFor_ = key;
  }
  loadsStarted_.fetch_add(1);
  // The queue is joined before the preview goes, so the task may hold it plainly.
  workQueue_->async([this, coveringFrame, key] {
    if (!closing_) {
      std::int64_t g = 0;
      {
        std::lock_guard<std::mutex> hold(decodeLock_);
        g = generation_.fetch_add(1) + 1;
      }
      if (ensureDecoded(coveringFrame, g)) processDecoded(g);
    }
    std::lock_guard<std::mutex> hold(bufferLock_);
    if (loadingFor_ == key) loadingFor_.reset();
  });
}

bool AudioPreview::windowCovers(std::int64_t frame, std::int64_t margin) {
  std::lock_guard<std::mutex> hold(bufferLock_);
  return spanCovers(windowStart_, windowFrames_, frame, margin, frameCount_);
}

void AudioPreview::rebuild(const std::string& recipeJSON) {
  {
    std::lock_guard<std::mutex> hold(recipeLock_);
    if (recipeJSON == recipeJSON_) return;
    recipeJSON_ = recipeJSON;
  }
  std::int64_t g = 0;
  {
    std::lock_guard<std::mutex> hold(decodeLock_);
    g = generation_.fetch_add(1) + 1;
  }
  processDecoded(g);
}

// ---- Playing ----

void AudioPreview::start(double seconds) {
  if (output_) output_->setVolume(clampedVolume(sharedVolume));
  stop();
  std::int64_t frame = 0;
  {
    std::lock_guard<std::mutex> hold(positionLock_);
    readFrame_ = frameAt(seconds, sampleRate_, frameCount_ - 1);
    frame = readFrame_;
  }
  if (!windowCovers(frame, 0)) requestWindow(frame);
  if (!output_) output_ = makeOutput_ ? makeOutput_() : makeSystemAudioOutput();
  if (!output_) output_ = makeNullAudioOutput();
  output_->setVolume(clampedVolume(sharedVolume));
  const auto callback = [this](float* out, std::int64_t frames) { render(out, frames); };
  if (!output_->start(sampleRate_, channels_, callback)) {
    // No device or a sink in an error state: play silently at real time instead, so the
    // clock runs and the picture keeps moving.
    output_ = makeNullAudioOutput();
    if (!output_->start(sampleRate_, channels_, callback)) return;
  }
  isRunning_ = true;
  startPump();
}

void AudioPreview::stop() {
  pump_.store(0);
  if (isRunning_ && output_) output_->stop();
  isRunning_ = false;
}

void AudioPreview::setVolume(float volume) {
  if (output_) output_->setVolume(clampedVolume(volume));
}

std::int64_t AudioPreview::readFrame() const {
  std::lock_guard<std::mutex> hold(positionLock_);
  return readFrame_;
}

void AudioPreview::render(float* out, std::int64_t frames) {
  const std::int64_t channels = channels_;
  std::unique_lock<std::mutex> window(bufferLock_, std::try_to_lock);
  if (!window.owns_lock()) {
    // The window is being swapped: silence, and the clock waits.
    std::memset(out, 0, static_cast<std::size_t>(frames * channels) * sizeof(float));
    return;
  }
  std::int64_t p = 0;
  {
    std::lock_guard<std::mutex> hold(positionLock_);
    p = readFrame_;
  }
  const std::int16_t* samples = windowProcessed_.data();
  for (std::int64_t k = 0; k < frames; ++k) {
    if (p >= frameCount_) p = 0;  // the sound loops with the video
    const std::int64_t r = p - windowStart_;
    float* frame = out + k * channels;
    if (r < 0 || r >= windowFrames_) {
      for (std::int64_t j = 0; j < channels; ++j) frame[j] = 0.0f;
    } else {
      for (std::int64_t j = 0; j < channels; ++j) {
        frame[j] = fromSample16(samples[r * channels + std::min(channels - 1, j)]);
      }
    }
    ++p;
  }
  {
    std::lock_guard<std::mutex> hold(positionLock_);
    readFrame_ = p;
  }
}

// ---- Refill ----

void AudioPreview::startPump() {
  static std::atomic<std::uint64_t> pumps{0};
  const std::uint64_t pump = pumps.fetch_add(1) + 1;
  pump_.store(pump);
  workQueue_->asyncAfter(std::chrono::milliseconds(250), [this, pump] { pumpTick(pump); });
}

void AudioPreview::pumpTick(std::uint64_t pump) {
  if (closing_ || pump_.load() != pump) return;
  const std::int64_t frame = readFrame();
  if (!windowCovers(frame, refillMargin())) requestWindow(frame);
  // The next tick one second on; a stop or a newer start ends this chain.
  if (pump_.load() == pump) {
    workQueue_->asyncAfter(std::chrono::milliseconds(1000), [this, pump] { pumpTick(pump); });
  }
}

}  // namespace kinoro::app
