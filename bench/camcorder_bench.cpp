// The camcorder module on HD and UHD frames: every factory preset's camcorder block as a
// whole, and the same blocks stage by stage (lens, sensor tone with the drift, CCD smear,
// sensor noise, edge enhancement, registration, moiré and chroma blocks). A stage is
// timed on the frame its earlier stages left, copied back before every run. The counter
// "faults" is the page faults per frame (the whole module after one warm-up frame).

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench_frames.h"
#include "kinoro/camcorder/camcorder.h"
#include "stages.h"

namespace kinoro {
namespace {

const bool g_pool_sized = bench::size_pool_from_env();

long minor_faults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

using Preset = bench::PresetBlock<camcorder::CamcorderParams>;

enum class Stage { Whole, Lens, Tone, Smear, Noise, Edges, Registration, Chroma };

// The module's stages in order, each run when the entry would run it. Returns whether it ran.
bool run_stage(Stage stage, ImageBuf& img, const camcorder::CamcorderResolved& res,
               const camcorder::Frame& f) {
  using namespace camcorder;
  switch (stage) {
    case Stage::Lens:
      apply_lens(img, res, f);
      return true;
    case Stage::Tone:
      apply_sensor_tone(img, res, f, drift_gains(res, f));
      return true;
    case Stage::Smear:
      if (!(res.smearStrength > kSmearOn)) return false;
      apply_smear(img, res, f);
      return true;
    case Stage::Noise:
      if (!(res.noiseLuma > kNoiseOn || res.noiseChroma > kNoiseOn)) return false;
      apply_sensor_noise(img, res, f);
      return true;
    case Stage::Edges:
      if (!(res.sharpenAmount > kSharpenOn)) return false;
      apply_edge_enhancement(img, res, f);
      return true;
    case Stage::Registration:
      if (!(res.registrationError > kRegistrationOn)) return false;
      apply_registration(img, res, f);
      return true;
    case Stage::Chroma:
      apply_moire_subsampling(img, res, f);
      return true;
    case Stage::Whole:
      break;
  }
  return false;
}

void run(benchmark::State& state, const Preset& preset, Stage stage, std::size_t w, std::size_t h) {
  ImageBuf src = bench::photo(w, h);
  ImageBuf img = src;
  std::int64_t frame = 30;
  const ModuleCall call = ModuleCall::at(preset.amount, frame, 30.0f);
  if (stage == Stage::Whole) {
    camcorder::apply(img, preset.params, call);  // storage warm-up
    const long faults = minor_faults();
    for (auto _ : state) {
      state.PauseTiming();
      std::memcpy(img.data.data(), src.data.data(), src.data.size() * sizeof(float));
      state.ResumeTiming();
      camcorder::apply(img, preset.params, ModuleCall::at(preset.amount, ++frame, 30.0f));
      benchmark::DoNotOptimize(img.data.data());
    }
    state.counters["faults"] = benchmark::Counter(static_cast<double>(minor_faults() - faults),
                                                  benchmark::Counter::kAvgIterations);
    return;
  }
  const camcorder::CamcorderResolved res = camcorder::resolve(preset.params);
  camcorder::Frame f;
  f.a = preset.amount;
  f.sx = static_cast<float>(w) / 720.0f;
  f.t = call.time;
  f.frame = static_cast<std::uint32_t>(frame);
  f.seed = preset.params.seed;
  // The stage's input: the photo after every earlier stage.
  for (Stage s = Stage::Lens; s != stage; s = static_cast<Stage>(static_cast<int>(s) + 1)) {
    run_stage(s, src, res, f);
  }
  img = src;
  // A stage the preset leaves off would time an empty call against an untimed copy of
  // the frame, and the run would never reach its minimum time.
  if (!run_stage(stage, img, res, f)) {  // also the storage warm-up
    state.SkipWithError("stage off");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(img.data.data(), src.data.data(), src.data.size() * sizeof(float));
    state.ResumeTiming();
    run_stage(stage, img, res, f);
    benchmark::DoNotOptimize(img.data.data());
  }
}

struct Registration {
  Registration() {
    const std::pair<Stage, const char*> stages[] = {
        {Stage::Whole, "whole"},     {Stage::Lens, "1_lens"},    {Stage::Tone, "2_tone"},
        {Stage::Smear, "3_smear"},   {Stage::Noise, "4_noise"},  {Stage::Edges, "5_edges"},
        {Stage::Registration, "6_registration"}, {Stage::Chroma, "7_moire_chroma"},
    };
    bench::register_stages<camcorder::CamcorderParams>("camcorder", stages, run);
  }
} registration;

}  // namespace
}  // namespace kinoro
