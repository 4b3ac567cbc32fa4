// Live playback rate: a generated 1080p 30 fps clip played through the playback thread
// with the "VHS Clean SP" look at 854 pixels on the long side, on the wall clock (no
// sound), as the application plays it. Reports the rate the playback thread measured.

#include <benchmark/benchmark.h>

#include "kinoro.h"
#include "kinoro/app/engine.h"
#include "kinoro/app/engine_frame.h"
#include "kinoro/app/playback.h"
#include "kinoro/app/recipe.h"
#include "kinoro/app/testing/still_live_values.h"
#include "kinoro/app/testing/test_media.h"
#include "kinoro/app/video_source.h"

#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace kinoro::app {
namespace {

// Copies the C string into a std::string before freeing it, so the result stays valid after the
// call. A null from kn_recipe_from_preset becomes an empty string.
std::string presetJSON(const char* id) {
  char* text = kn_recipe_from_preset(id, nullptr);
  std::string json = text ? text : "";
  kn_string_free(text);
  return json;
}

void BM_PlaybackRate1080p(benchmark::State& state) {
  Engine::engineThreadsConfigured();
  QTemporaryDir dir;
  testing::MoviePlan plan;
  plan.width = 1920;
  plan.height = 1080;
  plan.fps = 30;
  // 300 frames at 30 fps last 10 s, longer than the 6 s the run below is left playing, so
  // real-time playback reaches about frame 180 and not the end of the clip.
  plan.frames = 300;
  plan.keyframeInterval = 30;
  const QString path = dir.filePath("clip.mp4");
  if (!testing::writeMovie(path, plan).isEmpty()) {
    state.SkipWithError("could not write the clip");
    return;
  }
  std::shared_ptr<VideoSource> video = VideoSource::open(QUrl::fromLocalFile(path), 854);
  video->setPreviewLongSide(std::int64_t{854});
  testing::StillLiveValues live(presetJSON("vhs-clean-sp"));
  double rate = 0;
  std::int64_t shown = 0;
  for (auto _ : state) {
    // The callbacks below capture these locals by reference, so they are declared outside the
    // scope that holds the run and outlive it.
    std::mutex lock;
    double lastRate = 0;
    std::atomic<std::int64_t> frames{0};
    PlaybackSetup setup = live.setup(video);
    setup.neutralJSON = Recipe::neutral().json();
    // An EngineError becomes a null QImage here and does not leave the callback; other exceptions
    // pass through.
    setup.render = [](const QImage& frame, const std::string& json, std::int64_t index,
                      double fps, std::int64_t side) {
      try {
        return Engine::processFrame(frame, json, index, fps, side);
      } catch (const Engine::EngineError&) {
        return QImage();
      }
    };
    // Counts each published frame, but only a frame that carries a rate replaces lastRate. The
    // count is atomic and needs no lock; the double is guarded by the mutex.
    setup.publish = [&](PlaybackFrame out) {
      ++frames;
      if (out.fps) {
        std::lock_guard<std::mutex> hold(lock);
        lastRate = *out.fps;
      }
    };
    setup.giveUp = [] {};
    setup.finished = [] {};
    {
      // The setup is moved into the run, which is why each iteration builds a new one. The inner
      // scope destroys the run before the results are read.
      PlaybackRun run(std::move(setup));
      std::this_thread::sleep_for(std::chrono::seconds(6));
    }
    std::lock_guard<std::mutex> hold(lock);
    // The rate is that of the latest iteration, while the shown frames add up over iterations.
    rate = lastRate;
    shown += frames.load();
  }
  state.counters["playbackFps"] = rate;
  state.counters["framesShown"] = static_cast<double>(shown);
}
// One iteration already sleeps for 6 s, so the time reported mostly reflects that sleep; the
// counters carry the result.
BENCHMARK(BM_PlaybackRate1080p)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace kinoro::app
