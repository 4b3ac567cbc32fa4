// The VHS module on HD and UHD frames: every factory preset's VHS block as a whole, and
// the same blocks stage by stage (set-up with line geometry, luma band, chroma band,
// signal noise, dropouts, then dot crawl with the way back to RGB and scanlines). The
// whole module runs its stages in one pass over blocks of lines; a stage on its own is
// timed on the planes its earlier stages left, run again and again on them.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "kinoro/common/pool.h"
#include "kinoro/image/image_buf.h"
#include "kinoro/noise/detail/noise.h"
#include "kinoro/recipe/presets.h"
#include "bench_frames.h"
#include "vhs_internal.h"

namespace kinoro {
namespace {

const bool g_pool_sized = bench::size_pool_from_env();

struct Preset {
  std::string id;
  vhs::VhsParams params;
  float amount;
};

std::vector<Preset> vhs_presets() {
  std::vector<Preset> out;
  const auto table = presets::table();
  const std::vector<recipe::Recipe> all = presets::factory_presets();
  for (std::size_t k = 0; k < all.size(); ++k) {
    for (const recipe::Module& m : all[k].modules) {
      if (const auto* p = std::get_if<vhs::VhsParams>(&m.params)) {
        out.push_back({std::string(table[k].id), *p, m.effective_amount()});
        break;
      }
    }
  }
  return out;
}

enum class Stage { Whole, Begin, Luma, Chroma, Noise, Dropouts, WriteBack };

void run(benchmark::State& state, const Preset& preset, Stage stage, std::size_t w, std::size_t h) {
  const ImageBuf& src = bench::photo(w, h);
  ImageBuf img = src;
  std::int64_t frame = 30;
  if (stage == Stage::Whole) {
    vhs::apply_vhs(img, preset.params, frame, preset.amount, 30.0f);  // storage warm-up
    for (auto _ : state) {
      vhs::apply_vhs(img, preset.params, ++frame, preset.amount, 30.0f);
      benchmark::DoNotOptimize(img.data.data());
    }
    return;
  }
  std::optional<vhs::VhsRun> r = vhs::vhs_begin(src, preset.params, frame, preset.amount, 30.0f);
  if (!r) {
    state.SkipWithError("neutral");
    return;
  }
  vhs::VhsRun& run = *r;
  for (auto _ : state) {
    switch (stage) {
      case Stage::Begin: {
        const vhs::LineGeometry g =
            vhs::line_geometry(run.resolved, run.frame, run.line_scale, run.h_scale);
        vhs::build_planes(src, g, run.planes);
        break;
      }

      case Stage::Luma:
        vhs::luma_band(run.planes, run.resolved, run.frame);
        break;
      case Stage::Chroma:
        vhs::chroma_band(run.planes, run.resolved, run.frame);
        break;
      case Stage::Noise:
        vhs::signal_noise(run.planes, run.resolved, run.frame);
        break;
      case Stage::Dropouts:
        vhs::draw_dropouts(run.planes, run.resolved, run.frame, run.seed, run.line_scale);
        break;
      case Stage::WriteBack:
        vhs::write_back(run.planes, run.resolved, run.frame, run.line_scale, img, true);
        break;
      case Stage::Whole:
        break;
    }
    benchmark::DoNotOptimize(run.planes.y.data());
  }
}

struct Registration {
  Registration() {
    const std::pair<Stage, const char*> stages[] = {
        {Stage::Whole, "whole"},
        {Stage::Begin, "1_begin"},
        {Stage::Luma, "2_luma"},
        {Stage::Chroma, "3_chroma"},
        {Stage::Noise, "4_noise"},
        {Stage::Dropouts, "5_dropouts"},
        {Stage::WriteBack, "6_dotcrawl_rgb_scanlines"},

    };
    const std::pair<std::size_t, std::size_t> sizes[] = {{1920, 1080}, {3840, 2160}};
    for (const Preset& p : vhs_presets()) {
      for (const auto& [w, h] : sizes) {
        for (const auto& [stage, name] : stages) {
          const std::string label =
              "vhs/" + p.id + "/" + std::to_string(w) + "x" + std::to_string(h) + "/" + name;
          benchmark::RegisterBenchmark(
              label.c_str(),
              [p, stage = stage, w = w, h = h](benchmark::State& s) { run(s, p, stage, w, h); })
              ->Unit(benchmark::kMillisecond)
              ->UseRealTime();
        }
      }
    }
  }
} registration;

}  // namespace
}  // namespace kinoro
