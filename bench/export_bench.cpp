// Video export of a 1080p30 H.264 clip with stereo sound, with a treated factory preset
// (rental-tape-1993: picture and sound), for the YouTube 1080p target: end to end per codec,
// and the three stages alone (decode at the output size, the engine's render, the
// encoder with its colour conversion, given the untreated frame or treated ones), so their
// shares of a frame can be read off. The engine's pool is sized as the application sizes
// it.
#include "export_reader.h"
#include "export_writer.h"
#include "kinoro.h"
#include "kinoro/app/engine.h"
#include "kinoro/app/testing/test_media.h"
#include "kinoro/app/video_exporter.h"
#include "kinoro/app/video_source.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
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

const std::string& recipe() {
  static const std::string json = [] {
    char* text = kn_recipe_from_preset("rental-tape-1993", nullptr);
    if (!text) {
      std::fprintf(stderr, "no preset: %s\n", kn_last_error());
      std::exit(1);
    }
    std::string copy(text);
    kn_string_free(text);
    return copy;
  }();
  return json;
}

void setFrameCounters(benchmark::State& state, double framesPerIteration) {
  const double frames = static_cast<double>(state.iterations()) * framesPerIteration;
  state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  state.counters["time/frame"] =
      benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Codec in range(0); range(1) 1 renders the treated preset, 0 the neutral recipe (the
// export's own cost without the look).
void exportClip(benchmark::State& state) {
  const auto codec = static_cast<ExportCodec>(state.range(0));
  const std::string json = state.range(1) ? recipe() : std::string(R"({"schemaVersion": 1, "id": "n", "name": "N"})");
  const std::shared_ptr<VideoSource> source = VideoSource::open(QUrl::fromLocalFile(clip()), 0);
  const QUrl out = QUrl::fromLocalFile(
      scratch().filePath(codec == ExportCodec::proRes422 ? "out.mov" : "out.mp4"));
  ExportJob job;
  job.source = source;
  job.recipeJSON = json;
  job.destination = out;
  job.codec = codec;
  job.target = ExportTarget::youtube1080;
  for (auto _ : state) {
    VideoExporter exporter;
    exporter.run(job, {});
  }
  setFrameCounters(state, kFrames);
  state.SetLabel(std::string(rawValue(codec)));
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
    for (int n = 0; n < kFrames; ++n) {
      const exporting::BgraFrame& picture = *pictures[static_cast<std::size_t>(n) % pictures.size()];
      if (writer.encodeVideo(picture, n * 512)) state.SkipWithError("encoder refused a frame");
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
