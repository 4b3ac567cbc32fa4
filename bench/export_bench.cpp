// Video export of a 1080p30 H.264 clip with stereo sound, with a treated factory preset
// (rental-tape-1993: picture and sound), for the YouTube 1080p target: end to end per codec,
// and the three stages alone (decode at the output size, the engine's render, the
// encoder with the colour conversion before it, given the untreated frame or treated
// ones), so their shares of a frame can be read off. The engine's pool is sized as the
// application sizes it. A second clip, a 1080p30 scene of soft gradients and fine texture panning as camera
// footage does, exported with camcorder-1998, gives the figure of a treated export of
// real-looking video.
#include "export_reader.h"
#include "export_writer.h"
#include "kinoro.h"
#include "kinoro/app/engine.h"
#include "kinoro/app/testing/test_media.h"
#include "kinoro/app/video_exporter.h"
#include "kinoro/app/video_source.h"
#include "kinoro/noise/detail/noise.h"
#include "process_cpu.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace kinoro::app;

constexpr int kFrames = 90;
constexpr double kFps = 30;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

QTemporaryDir& scratch() {
  static QTemporaryDir* dir = new QTemporaryDir();
  return *dir;
}

// The clip, written once per run.
const QString& clip() {
  static const QString path = [] {
    testing::MoviePlan plan;
    plan.width = kWidth;
    plan.height = kHeight;
    plan.fps = kFps;
    plan.frames = kFrames;
    plan.keyframeInterval = 60;
    plan.audioChannels = 2;
    const QString file = scratch().filePath("source.mp4");
    const QString error = testing::writeMovie(file, plan);
    if (!error.isEmpty()) {
      std::fprintf(stderr, "could not write the clip: %s\n", error.toUtf8().constData());
      std::exit(1);
    }
    Engine::engineThreadsConfigured();
    return file;
  }();
  return path;
}

// Frame `n` of the panning scene: soft colour gradients over a hashed fine texture, the
// view moving three pixels right and one down per frame.
void paintScene(exporting::BgraFrame& frame, int n) {
  for (int y = 0; y < frame.height; ++y) {
    std::uint8_t* row = frame.data + y * frame.stride;
    for (int x = 0; x < frame.width; ++x) {
      const float sx = static_cast<float>(x + 3 * n);
      const float sy = static_cast<float>(y + n);
      const float soft = 0.5f + 0.25f * std::sin(sx * 0.0041f) * std::cos(sy * 0.0067f) +
                         0.12f * std::sin((sx + 2.0f * sy) * 0.019f);
      const float fine = kinoro::noise::hash01(static_cast<std::uint32_t>(x + 3 * n),
                                               static_cast<std::uint32_t>(y + n), 0, 11, 1) -
                         0.5f;
      const auto channel = [&](float tint) {
        const float v = (soft * tint + fine * 0.08f) * 255.0f;
        return static_cast<std::uint8_t>(std::fmin(std::fmax(v, 0.0f), 255.0f));
      };
      row[4 * x + 0] = channel(0.75f + 0.2f * std::sin(sy * 0.003f));
      row[4 * x + 1] = channel(0.9f);
      row[4 * x + 2] = channel(1.0f - 0.15f * std::cos(sx * 0.002f));
      row[4 * x + 3] = 255;
    }
  }
}

// The scene clip in H.264 at a camera's bitrate, written once per run.
const QString& sceneClip() {
  static const QString path = [] {
    const QString file = scratch().filePath("scene.mp4");
    const VideoEncoderSettings settings =
        videoEncoderSettings(ExportCodec::h264, 30'000'000, keyframeInterval(kFps));
    exporting::MovieWriter writer(QFile::encodeName(file), settings, kWidth, kHeight,
                                  AVRational{1, 15360}, AVRational{static_cast<int>(kFps), 1});
    writer.start();
    exporting::PictureConverter converter(kWidth, kHeight, writer.pictureFormat(), 1);
    exporting::FramePool pool(kWidth, kHeight);
    const exporting::FrameRef picture = pool.acquire();
    for (int n = 0; n < kFrames; ++n) {
      paintScene(*picture, n);
      if (writer.encodeVideo(*converter.convert(*picture), n * 512)) std::exit(1);
    }
    if (writer.finishVideo() || writer.finish()) std::exit(1);
    Engine::engineThreadsConfigured();
    return file;
  }();
  return path;
}

// A factory preset's recipe text.
std::string presetRecipe(const char* id) {
  char* text = kn_recipe_from_preset(id, nullptr);
  if (!text) {
    std::fprintf(stderr, "no preset: %s\n", kn_last_error());
    std::exit(1);
  }
  std::string copy(text);
  kn_string_free(text);
  return copy;
}

const std::string& recipe() {
  static const std::string json = presetRecipe("rental-tape-1993");
  return json;
}

void setFrameCounters(benchmark::State& state, double framesPerIteration) {
  const double frames = static_cast<double>(state.iterations()) * framesPerIteration;
  state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  state.counters["time/frame"] =
      benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The CPU seconds of every thread per frame since `start`: what an export costs the
// machine, whatever else runs on it.
void setCpuCounter(benchmark::State& state, double start, double framesPerIteration) {
  const double frames = static_cast<double>(state.iterations()) * framesPerIteration;
  state.counters["cpu/frame"] = (kinoro::bench::process_seconds() - start) / frames;
}

// Exports `clipPath` with `recipeJSON` for the YouTube 1080p target once per iteration.
void exportFor(benchmark::State& state, const QString& clipPath, std::string recipeJSON,
               ExportCodec codec) {
  ExportJob job;
  job.source = VideoSource::open(QUrl::fromLocalFile(clipPath), 0);
  job.recipeJSON = std::move(recipeJSON);
  job.destination = QUrl::fromLocalFile(
      scratch().filePath(codec == ExportCodec::proRes422 ? "out.mov" : "out.mp4"));
  job.codec = codec;
  job.target = ExportTarget::youtube1080;
  const double start = kinoro::bench::process_seconds();
  for (auto _ : state) {
    VideoExporter exporter;
    exporter.run(job, {});
  }
  setCpuCounter(state, start, kFrames);
  setFrameCounters(state, kFrames);
}

// Codec in range(0); range(1) 1 renders the treated preset, 0 the neutral recipe (the
// export's own cost without the look).
void exportClip(benchmark::State& state) {
  const auto codec = static_cast<ExportCodec>(state.range(0));
  exportFor(state, clip(),
            state.range(1) ? recipe()
                           : std::string(R"({"schemaVersion": 1, "id": "n", "name": "N"})"),
            codec);
  state.SetLabel(std::string(rawValue(codec)));
}

// The scene clip exported to H.264 with camcorder-1998.
void exportScene(benchmark::State& state) {
  exportFor(state, sceneClip(), presetRecipe("camcorder-1998"), ExportCodec::h264);
}

void decodeStage(benchmark::State& state) {
  for (auto _ : state) {
    exporting::VideoReader reader(QFile::encodeName(clip()), kWidth, kHeight);
    exporting::FramePool pool(kWidth, kHeight);
    while (std::optional<exporting::VideoSample> sample = reader.next(pool)) {
      benchmark::DoNotOptimize(sample->picture->data);
    }
  }
  setFrameCounters(state, kFrames);
}

// One decoded frame of the clip.
exporting::FrameRef firstFrame(exporting::FramePool& pool) {
  exporting::VideoReader reader(QFile::encodeName(clip()), kWidth, kHeight);
  return reader.next(pool)->picture;
}

void renderStage(benchmark::State& state) {
  exporting::FramePool pool(kWidth, kHeight);
  const exporting::FrameRef in = firstFrame(pool);
  const exporting::FrameRef out = pool.acquire();
  std::int64_t index = 0;
  for (auto _ : state) {
    const std::int32_t status = kn_process_frame_into(
        in->data, static_cast<std::uint32_t>(in->stride), out->data,
        static_cast<std::uint32_t>(out->stride), kWidth, kHeight, KN_FORMAT_BGRA,
        recipe().c_str(), index++, static_cast<float>(kFps));
    if (status != 0) state.SkipWithError(kn_last_error());
  }
  setFrameCounters(state, 1);
}

// Frames the encoder is given: the first decoded frame as it is, or (treated) that frame
// rendered with the preset at kTreatedFrames successive frame indices, so that the encoder
// meets the noise of the look changing from frame to frame as in a treated export.
constexpr int kTreatedFrames = 8;
std::vector<exporting::FrameRef> encoderInput(exporting::FramePool& pool, bool treated) {
  const exporting::FrameRef first = firstFrame(pool);
  if (!treated) return {first};
  std::vector<exporting::FrameRef> out;
  for (int n = 0; n < kTreatedFrames; ++n) {
    const exporting::FrameRef frame = pool.acquire();
    const std::int32_t status = kn_process_frame_into(
        first->data, static_cast<std::uint32_t>(first->stride), frame->data,
        static_cast<std::uint32_t>(frame->stride), kWidth, kHeight, KN_FORMAT_BGRA,
        recipe().c_str(), n, static_cast<float>(kFps));
    if (status != 0) {
      std::fprintf(stderr, "render failed: %s\n", kn_last_error());
      std::exit(1);
    }
    out.push_back(frame);
  }
  return out;
}

// Codec in range(0); range(1) 1 encodes treated frames (see encoderInput).
void encodeStage(benchmark::State& state) {
  const auto codec = static_cast<ExportCodec>(state.range(0));
  exporting::FramePool pool(kWidth, kHeight);
  const std::vector<exporting::FrameRef> pictures = encoderInput(pool, state.range(1) != 0);
  const QSizeF size(kWidth, kHeight);
  const VideoEncoderSettings settings = videoEncoderSettings(
      codec,
      codec == ExportCodec::proRes422
          ? 0
          : videoBitrate(ExportTarget::youtube1080, codec, std::nullopt, size, kFps),
      keyframeInterval(kFps));
  for (auto _ : state) {
    exporting::MovieWriter writer(QFile::encodeName(scratch().filePath("encode.out")), settings,
                                  kWidth, kHeight, AVRational{1, 15360},
                                  AVRational{static_cast<int>(kFps), 1});
    writer.start();
    exporting::PictureConverter converter(
        kWidth, kHeight, writer.pictureFormat(),
        static_cast<int>(Engine::workerCount(Engine::activeCores())));
    for (int n = 0; n < kFrames; ++n) {
      const exporting::BgraFrame& picture = *pictures[static_cast<std::size_t>(n) % pictures.size()];
      if (writer.encodeVideo(*converter.convert(picture), n * 512)) {
        state.SkipWithError("encoder refused a frame");
      }
    }
    writer.finishVideo();
    writer.finish();
  }
  setFrameCounters(state, kFrames);
  state.SetLabel(std::string(rawValue(codec)));
}

}  // namespace

BENCHMARK(exportClip)
    ->Args({static_cast<int>(ExportCodec::h264), 1})
    ->Args({static_cast<int>(ExportCodec::hevc), 1})
    ->Args({static_cast<int>(ExportCodec::proRes422), 1})
    ->Args({static_cast<int>(ExportCodec::h264), 0})
    ->ArgNames({"codec", "treated"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(exportScene)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(decodeStage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(renderStage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(encodeStage)
    ->Args({static_cast<int>(ExportCodec::h264), 0})
    ->Args({static_cast<int>(ExportCodec::hevc), 0})
    ->Args({static_cast<int>(ExportCodec::proRes422), 0})
    ->Args({static_cast<int>(ExportCodec::h264), 1})
    ->ArgNames({"codec", "treated"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
