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
#include "kinoro/noise/noise.h"
#include "kinoro/recipe/presets.h"
#include "vhs_internal.h"

namespace kinoro {
namespace {

// KINORO_BENCH_THREADS=n fixes the pool size (before any work) to compare scaling.
const bool g_pool_sized = [] {
  const char* n = std::getenv("KINORO_BENCH_THREADS");
  return n != nullptr && pool::set_max_threads(static_cast<std::uint32_t>(std::atoi(n)));
}();

// The picture of a size, made once (making it takes longer than many renders).
const ImageBuf& photo(std::size_t w, std::size_t h) {
  static std::map<std::pair<std::size_t, std::size_t>, ImageBuf> made;
  auto found = made.find({w, h});
  if (found != made.end()) return found->second;
  ImageBuf& img = made.emplace(std::pair{w, h}, ImageBuf(w, h, Space::Encoded)).first->second;
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      float* p = img.data.data() + img.pixel_index(x, y);
      const float fx = static_cast<float>(x) / static_cast<float>(w);
      const float fy = static_cast<float>(y) / static_cast<float>(h);
      const float grain =
          noise::hash01(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 0, 7, 1) *
          0.05f;
      p[0] = fx * 0.9f + grain;
      p[1] = fy * 0.9f + grain;
      p[2] = (1.0f - fx) * fy * 0.9f + grain;
      p[3] = 1.0f;
    }
  }
  return img;
}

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
  const ImageBuf& src = photo(w, h);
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
