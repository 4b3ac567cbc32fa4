// Forward reading of a 1080p H.264 clip through the application's video source, at the
// 854-pixel preview size and at full size. Each iteration reads the whole clip from frame
// 0 in order, as playback does; the counters give frames per second and the multiple of
// real time (the clip runs at 30 fps).
#include "kinoro/app/testing/test_media.h"
#include "kinoro/app/video_source.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr int kFrames = 90;
constexpr double kFps = 30;

// The clip, written once per run.
const QUrl& clip() {
  static QTemporaryDir* dir = new QTemporaryDir();
  static const QUrl url = [] {
    kinoro::app::testing::MoviePlan plan;
    plan.width = 1920;
    plan.height = 1080;
    plan.fps = kFps;
    plan.frames = kFrames;
    plan.keyframeInterval = 60;
    const QString path = dir->filePath("bench.mp4");
    const QString error = kinoro::app::testing::writeMovie(path, plan);
    if (!error.isEmpty()) {
      std::fprintf(stderr, "could not write the clip: %s\n", error.toUtf8().constData());
      std::exit(1);
    }
    return QUrl::fromLocalFile(path);
  }();
  return url;
}

void readForward(benchmark::State& state) {
  const double side = static_cast<double>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto source = kinoro::app::VideoSource::open(clip(), side);
    // Opening decodes the first picture: the timed reading starts from no reader.
    source->invalidateDecoder();
    state.ResumeTiming();
    for (int n = 0; n < kFrames; ++n) {
      QImage frame = source->pixelBuffer(n);
      benchmark::DoNotOptimize(frame.constBits());
    }
  }
  const double frames = static_cast<double>(state.iterations()) * kFrames;
  state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  state.counters["x realtime"] =
      benchmark::Counter(frames / kFps, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(readForward)->Arg(854)->Arg(0)->ArgNames({"side"})->Unit(benchmark::kMillisecond)->UseRealTime();
