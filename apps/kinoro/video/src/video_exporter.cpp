#include "kinoro/app/video_exporter.h"

#include "export_audio.h"
#include "export_frames.h"
#include "export_reader.h"
#include "export_writer.h"
#include "kinoro.h"
#include "kinoro/app/engine.h"
#include "kinoro/app/export_counter.h"
#include "kinoro/app/language.h"
#include "kinoro/app/stutter_clock.h"
#include "kinoro/app/video_error.h"
#include "kinoro/app/write_failure.h"
#include "kinoro/common/file_replace.h"
#include "kinoro/common/numerics.h"

#include <QFile>
#include <QSize>

#include <pthread.h>

#include <cerrno>
#include <cmath>
#include <exception>
#include <thread>
#include <vector>

namespace kinoro::app {

using exporting::AudioPump;
using exporting::FramePool;
using exporting::FrameRef;
using exporting::HandOver;
using exporting::MovieWriter;
using exporting::PictureConverter;
using exporting::PictureRef;
using exporting::VideoReader;
using exporting::VideoSample;

void VideoExporter::cancel() {
  std::lock_guard<std::mutex> hold(cancelLock_);
  cancelled_ = true;
}

bool VideoExporter::cancelled() const {
  std::lock_guard<std::mutex> hold(cancelLock_);
  return cancelled_;
}

namespace {

// The file an export writes: it takes the destination's place only after a complete,
// uncancelled run (see kinoro/common/file_replace.h), so a failure, a cancel or a killed
// process leaves an existing file untouched and nothing of ours behind.
class ExportFile {
 public:
  explicit ExportFile(const QString& destination)
      : file_(QFile::encodeName(destination).toStdString()) {
    if (!file_.ok()) throw VideoError::cannotWrite(writeFailureReason(file_.failure().code));
  }
  // The name the muxer opens.
  QByteArray path() const { return QByteArray::fromStdString(file_.path()); }
  void commit() {
    if (!file_.commit()) throw VideoError::cannotWrite(writeFailureReason(file_.failure().code));
  }

 private:
  files::Replacement file_;
};

// The first failure of a run; later ones never replace it.
class FirstError {
 public:
  void store(const VideoError& error) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!error_) error_ = error;
  }
  std::optional<VideoError> get() const {
    std::lock_guard<std::mutex> hold(lock_);
    return error_;
  }

 private:
  mutable std::mutex lock_;
  std::optional<VideoError> error_;
};

// Runs `action` when the scope ends, also by an exception.
template <class Action>
class AtExit {
 public:
  explicit AtExit(Action action) : action_(std::move(action)) {}
  ~AtExit() { action_(); }
  AtExit(const AtExit&) = delete;
  AtExit& operator=(const AtExit&) = delete;

 private:
  Action action_;
};

// A processed frame on its way to the encoder, in the encoder's format.
struct RenderedFrame {
  PictureRef picture;
  std::int64_t pts = 0;
};

// The engine's frame index of a presentation time: rounded half away from zero.
std::int64_t frameIndexAt(double seconds, double fps) {
  return num::sat_cast<std::int64_t>(num::round_away(seconds * fps));
}

// Whether the stutter shows an earlier picture at media time `t`: its remapped time lies
// more than half a frame before `t`.
bool holdsAt(const ExportStutter& stutter, double t, double fps) {
  return StutterClock::remap(t, stutter.freeze, stutter.jerk, stutter.seed) < t - 0.5 / fps;
}

// Frames in flight between two stages; enough to keep each stage busy.
constexpr std::size_t kHandOverFrames = 3;
// Output sides beyond this are refused before any memory is taken.
constexpr int kLargestSide = 16384;

// The output size of a job, after the checks that need nothing opened: a destination is
// named, it is not the source, and the size is one the encoders take. Throws
// VideoError::cannotWrite.
QSize checkedOutputSize(const ExportJob& job) {
  const QString sourcePath = job.source->url().toLocalFile();
  const QString destinationPath = job.destination.toLocalFile();
  if (destinationPath.isEmpty()) throw VideoError::cannotWrite(writeFailureReason(ENOENT));
  if (Engine::sameFile(destinationPath, sourcePath)) {
    throw VideoError::cannotWrite(
        QString::fromUtf8(L::text("это исходный файл", "that is the source file")));
  }
  const QSize size = writtenSize(job.source->size(), job.target, job.customLongSide);
  if (size.width() > kLargestSide || size.height() > kLargestSide) {
    throw VideoError::cannotWrite(QString::fromUtf8(L::text("кодек не принят", "codec rejected")));
  }
  return size;
}

// One export from its preparation to its result. The constructor prepares (a throw there
// has written nothing); start() runs the stages, decoding, rendering and encoding
// overlapping with the sound beside them, each on a thread of its own over the state
// below; finish() closes the file and decides the result.
class ExportRun {
 public:
  ExportRun(const ExportJob& job, const VideoExporter& exporter,
            const VideoExporter::ProgressFn& onProgress)
      : job_(job),
        exporter_(exporter),
        onProgress_(onProgress),
        size_(checkedOutputSize(job)),
        fps_(job.source->fps()),
        total_(job.source->frameCount()),
        startSeconds_(job.source->startSeconds()),
        file_(job.destination.toLocalFile()),
        inputPath_(QFile::encodeName(job.source->url().toLocalFile())),
        reader_(inputPath_, size_.width(), size_.height()),
        decodedPool_(size_.width(), size_.height()),
        renderedPool_(size_.width(), size_.height()) {
    AVRational frameRate = reader_.frameRate();
    if (frameRate.num <= 0 || frameRate.den <= 0) frameRate = av_d2q(fps_, 100000);
    const std::int64_t bitRate =
        job.codec == ExportCodec::proRes422
            ? 0
            : videoBitrate(job.target, job.codec, job.customMegabits, QSizeF(size_), fps_);
    const VideoEncoderSettings settings =
        videoEncoderSettings(job.codec, bitRate, keyframeInterval(fps_));
    writer_.emplace(file_.path(), settings, size_.width(), size_.height(), reader_.timeBase(),
                    frameRate);
    writer_->setOrigin(reader_.origin(), reader_.timeBase());
    // The conversion runs on the render stage between two renders, while the engine's
    // workers wait, so it takes as many threads as the engine has workers.
    converter_.emplace(size_.width(), size_.height(), writer_->pictureFormat(),
                       static_cast<int>(Engine::workerCount(Engine::activeCores())));
    audio_.emplace(inputPath_, job.recipeJSON, *writer_);
    writer_->start();
  }

  void start() {
    threads_.push_back(stage("export.decode", &ExportRun::decode));
    threads_.push_back(stage("export.video", &ExportRun::render));
    threads_.push_back(stage("export.encode", &ExportRun::encode));
    if (audio_->active()) threads_.push_back(stage("export.audio", &ExportRun::sound));
    for (std::thread& t : threads_) t.join();
  }

  // Closes the file (abandoned when cancelled or failed), runs `afterClose`, then throws
  // the run's failure or makes the file the destination.
  void finish(const std::function<void()>& afterClose) {
    std::optional<VideoError> unfinished;
    if (!cancelled() && !errors_.get()) unfinished = writer_->finish();
    audio_.reset();
    writer_.reset();
    if (afterClose) afterClose();
    if (cancelled()) throw VideoError::cancelled();
    if (std::optional<VideoError> error = errors_.get()) throw *error;
    if (unfinished) throw *unfinished;
    file_.commit();
  }

 private:
  bool cancelled() const { return exporter_.cancelled(); }

  // Runs `body` on a named thread; any exception it lets out becomes the run's error.
  std::thread stage(const char* name, void (ExportRun::*body)()) {
    return std::thread([this, name, body] {
      pthread_setname_np(pthread_self(), name);
      try {
        (this->*body)();
      } catch (const VideoError& e) {
        errors_.store(e);
      } catch (const std::exception& e) {
        errors_.store(VideoError::cannotWrite(QString::fromUtf8(e.what())));
      } catch (...) {
        errors_.store(
            VideoError::cannotWrite(QString::fromUtf8(L::text("неизвестно", "unknown"))));
      }
    });
  }

  void decode() {
    const AtExit closeDecoded([&] { decoded_.close(); });
    while (!cancelled()) {
      std::optional<VideoSample> sample;
      try {
        sample = reader_.next(decodedPool_);
      } catch (const VideoError& error) {
        errors_.store(error);
        break;
      }
      if (!sample || !decoded_.push(std::move(*sample))) break;
    }
  }

  // The stutter's held picture, then the engine renders each frame with the index of its
  // own time into a frame of its own.
  void render() {
    std::optional<VideoSample> held;
    bool ended = false;
    // The decoder stops at once; the encoder drains what came, or stops too.
    const AtExit handOn([&] {
      decoded_.abort();
      if (ended) {
        rendered_.close();
      } else {
        rendered_.abort();
      }
    });
    while (!cancelled()) {
      std::optional<VideoSample> sample = decoded_.pop();
      if (!sample) {
        ended = true;
        break;
      }
      const double t = sample->seconds - startSeconds_;
      const exporting::BgraFrame* picture = sample->picture.get();
      if (job_.stutter) {
        if (held && holdsAt(*job_.stutter, t, fps_)) {
          picture = held->picture.get();
        } else {
          held = *sample;
        }
      }
      const FrameRef out = renderedPool_.acquire();
      const std::int32_t status = kn_process_frame_into(
          picture->data, static_cast<std::uint32_t>(picture->stride), out->data,
          static_cast<std::uint32_t>(out->stride), static_cast<std::uint32_t>(size_.width()),
          static_cast<std::uint32_t>(size_.height()), KN_FORMAT_BGRA, job_.recipeJSON.c_str(),
          frameIndexAt(t, fps_), static_cast<float>(fps_));
      if (status != 0) {
        // The engine's text belongs to this thread; it is read right after the call.
        const char* text = kn_last_error();
        QString message = text && *text ? QString::fromUtf8(text)
                                        : QString::fromUtf8(L::text("код ", "code ")) +
                                              QString::number(status);
        errors_.store(VideoError::cannotWrite(std::move(message)));
        break;
      }
      if (!rendered_.push(RenderedFrame{converter_->convert(*out), sample->pts})) break;
    }
  }

  void encode() {
    const AtExit stopRendering([&] { rendered_.abort(); });
    bool ended = false;
    while (!cancelled()) {
      std::optional<RenderedFrame> frame = rendered_.pop();
      if (!frame) {
        ended = true;
        break;
      }
      // The frame keeps the source's own presentation time, never the held one's.
      if (std::optional<VideoError> failure = writer_->encodeVideo(*frame->picture, frame->pts)) {
        errors_.store(*failure);
        break;
      }
      if (std::optional<ExportProgress> progress = counter_.advance(total_)) {
        if (onProgress_) onProgress_(*progress);
      }
    }
    // The encoder's tail, unless the run is stopping anyway.
    if (ended && !cancelled() && !errors_.get()) {
      if (std::optional<VideoError> failure = writer_->finishVideo()) errors_.store(*failure);
    }
  }

  void sound() {
    if (std::optional<VideoError> failure = audio_->run([this] { return cancelled(); })) {
      errors_.store(*failure);
    }
  }

  const ExportJob& job_;
  const VideoExporter& exporter_;
  const VideoExporter::ProgressFn& onProgress_;
  const QSize size_;
  const double fps_;
  const std::int64_t total_;
  const double startSeconds_;
  ExportFile file_;
  const QByteArray inputPath_;
  VideoReader reader_;
  std::optional<MovieWriter> writer_;
  std::optional<AudioPump> audio_;  // after the writer it writes through
  std::optional<PictureConverter> converter_;  // to the picture encoder's format
  ExportCounter counter_;
  FirstError errors_;
  FramePool decodedPool_;
  FramePool renderedPool_;
  HandOver<VideoSample> decoded_{kHandOverFrames};
  HandOver<RenderedFrame> rendered_{kHandOverFrames};
  std::vector<std::thread> threads_;
};

}  // namespace

void VideoExporter::run(const ExportJob& job, const ProgressFn& onProgress) {
  ExportRun run(job, *this, onProgress);
  run.start();
  run.finish(afterFinish_);
}

}  // namespace kinoro::app
