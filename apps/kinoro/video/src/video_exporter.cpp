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

#include <pthread.h>

#include <cerrno>
#include <cmath>
#include <exception>
#include <thread>

namespace kinoro::app {

using exporting::AudioPump;
using exporting::FramePool;
using exporting::FrameRef;
using exporting::HandOver;
using exporting::MovieWriter;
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

// A processed frame on its way to the encoder.
struct RenderedFrame {
  FrameRef picture;
  std::int64_t pts = 0;
};

// Runs `body` on a named thread; any exception it lets out becomes the run's error.
std::thread stage(const char* name, FirstError& errors, std::function<void()> body) {
  return std::thread([name, &errors, body = std::move(body)] {
    pthread_setname_np(pthread_self(), name);
    try {
      body();
    } catch (const VideoError& e) {
      errors.store(e);
    } catch (const std::exception& e) {
      errors.store(VideoError::cannotWrite(QString::fromUtf8(e.what())));
    } catch (...) {
      errors.store(VideoError::cannotWrite(QString::fromUtf8(L::text("неизвестно", "unknown"))));
    }
  });
}

// The engine's frame index of a presentation time: rounded half away from zero.
std::int64_t frameIndexAt(double seconds, double fps) {
  return num::sat_cast<std::int64_t>(num::round_away(seconds * fps));
}

// Frames in flight between two stages; enough to keep each stage busy.
constexpr std::size_t kHandOverFrames = 3;
// Output sides beyond this are refused before any memory is taken.
constexpr int kLargestSide = 16384;

}  // namespace

void VideoExporter::run(const VideoMedia& source, const std::string& recipeJSON,
                        const QUrl& destination, ExportCodec codec, ExportTarget target,
                        std::optional<std::int64_t> customLongSide,
                        std::optional<double> customMegabits, const ProgressFn& onProgress) {
  const QString sourcePath = source.url().toLocalFile();
  const QString destinationPath = destination.toLocalFile();
  if (destinationPath.isEmpty()) throw VideoError::cannotWrite(writeFailureReason(ENOENT));

  // ---- Preparation: a throw here has written nothing ----
  if (Engine::sameFile(destinationPath, sourcePath)) {
    throw VideoError::cannotWrite(
        QString::fromUtf8(L::text("это исходный файл", "that is the source file")));
  }
  const QSizeF size = outputSize(QSizeF(source.size()), target, customLongSide);
  const int width = num::sat_cast<int>(size.width());
  const int height = num::sat_cast<int>(size.height());
  if (width > kLargestSide || height > kLargestSide) {
    throw VideoError::cannotWrite(QString::fromUtf8(L::text("кодек не принят", "codec rejected")));
  }
  const double fps = source.fps();
  const std::int64_t total = source.frameCount();

  ExportFile file(destinationPath);
  const QByteArray inputPath = QFile::encodeName(sourcePath);
  VideoReader reader(inputPath, width, height);
  AVRational frameRate = reader.frameRate();
  if (frameRate.num <= 0 || frameRate.den <= 0) frameRate = av_d2q(fps, 100000);
  const std::int64_t bitRate = codec == ExportCodec::proRes422
                                   ? 0
                                   : videoBitrate(target, codec, customMegabits, size, fps);
  const VideoEncoderSettings settings =
      videoEncoderSettings(codec, bitRate, keyframeInterval(fps));
  std::optional<MovieWriter> writer;
  writer.emplace(file.path(), settings, width, height, reader.timeBase(), frameRate);
  AudioPump audio(inputPath, recipeJSON, *writer);
  writer->start();

  ExportCounter counter;
  FirstError firstError;
  const std::optional<ExportStutter> stutter = stutterParams(recipeJSON);
  const double startSeconds = source.startSeconds();
  const auto isCancelled = [this] { return cancelled(); };

  // ---- Running: decoding, rendering and encoding overlap; the sound runs beside ----
  FramePool decodedPool(width, height);
  FramePool renderedPool(width, height);
  HandOver<VideoSample> decoded(kHandOverFrames);
  HandOver<RenderedFrame> rendered(kHandOverFrames);

  std::thread decodeStage = stage("export.decode", firstError, [&] {
    const AtExit closeDecoded([&] { decoded.close(); });
    while (!isCancelled()) {
      std::optional<VideoSample> sample;
      try {
        sample = reader.next(decodedPool);
      } catch (const VideoError& error) {
        firstError.store(error);
        break;
      }
      if (!sample || !decoded.push(std::move(*sample))) break;
    }
  });

  // The video pump: the stutter's held picture, then the engine renders each frame with
  // the index of its own time into a frame of its own.
  std::thread renderStage = stage("export.video", firstError, [&] {
    std::optional<VideoSample> held;
    bool ended = false;
    // The decoder stops at once; the encoder drains what came, or stops too.
    const AtExit handOn([&] {
      decoded.abort();
      if (ended) {
        rendered.close();
      } else {
        rendered.abort();
      }
    });
    while (!isCancelled()) {
      std::optional<VideoSample> sample = decoded.pop();
      if (!sample) {
        ended = true;
        break;
      }
      const double t = sample->seconds - startSeconds;
      const std::int64_t frameIndex = frameIndexAt(t, fps);
      const exporting::BgraFrame* picture = sample->picture.get();
      if (stutter) {
        const double r = StutterClock::remap(t, stutter->freeze, stutter->jerk, stutter->seed);
        if (r < t - 0.5 / fps && held) {
          picture = held->picture.get();
        } else {
          held = *sample;
        }
      }
      FrameRef out = renderedPool.acquire();
      const std::int32_t status = kn_process_frame_into(
          picture->data, static_cast<std::uint32_t>(picture->stride), out->data,
          static_cast<std::uint32_t>(out->stride), static_cast<std::uint32_t>(width),
          static_cast<std::uint32_t>(height), KN_FORMAT_BGRA, recipeJSON.c_str(), frameIndex,
          static_cast<float>(fps));
      if (status != 0) {
        // The engine's text belongs to this thread; it is read right after the call.
        const char* text = kn_last_error();
        QString message = text && *text ? QString::fromUtf8(text)
                                        : QString::fromUtf8(L::text("код ", "code ")) +
                                              QString::number(status);
        firstError.store(VideoError::cannotWrite(std::move(message)));
        break;
      }
      if (!rendered.push(RenderedFrame{std::move(out), sample->pts})) break;
    }
  });

  std::thread encodeStage = stage("export.encode", firstError, [&] {
    const AtExit stopRendering([&] { rendered.abort(); });
    bool ended = false;
    while (!isCancelled()) {
      std::optional<RenderedFrame> frame = rendered.pop();
      if (!frame) {
        ended = true;
        break;
      }
      // The frame keeps the source's own presentation time, never the held one's.
      if (std::optional<QString> failure = writer->encodeVideo(*frame->picture, frame->pts)) {
        firstError.store(VideoError::cannotWrite(
            failure->isEmpty() ? QString::fromUtf8(L::text("кадр не принят", "frame rejected"))
                               : *failure));
        break;
      }
      if (std::optional<ExportProgress> progress = counter.advance(total)) {
        if (onProgress) onProgress(*progress);
      }
    }
    // The encoder's tail, unless the run is stopping anyway.
    if (ended && !isCancelled() && !firstError.get()) {
      if (std::optional<QString> failure = writer->finishVideo()) {
        firstError.store(VideoError::cannotWrite(
            failure->isEmpty() ? QString::fromUtf8(L::text("кадр не принят", "frame rejected"))
                               : *failure));
      }
    }
  });

  std::thread audioStage;
  if (audio.active()) {
    audioStage = stage("export.audio", firstError, [&] {
      if (std::optional<VideoError> failure = audio.run(isCancelled)) firstError.store(*failure);
    });
  }

  decodeStage.join();
  renderStage.join();
  encodeStage.join();
  if (audioStage.joinable()) audioStage.join();

  // ---- Finishing: the file is closed, or abandoned when cancelled ----
  bool complete = false;
  if (!isCancelled() && !firstError.get()) complete = writer->finish();
  const std::optional<QString> writerFailure = writer->failure();
  writer.reset();
  if (afterFinish_) afterFinish_();

  // ---- Result: the file becomes the destination only now ----
  if (isCancelled()) throw VideoError::cancelled();
  if (std::optional<VideoError> error = firstError.get()) throw *error;
  if (!complete) {
    throw VideoError::cannotWrite(
        writerFailure && !writerFailure->isEmpty()
            ? *writerFailure
            : QString::fromUtf8(L::text("не завершилось", "did not finish")));
  }
  file.commit();
}

}  // namespace kinoro::app
