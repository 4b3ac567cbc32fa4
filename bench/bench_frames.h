#pragma once
// What the module benchmarks share: the pool size from KINORO_BENCH_THREADS, the test
// photo of a size (gradients with a little hashed texture, opaque), the factory presets'
// blocks of one module, and their registration stage by stage at HD and UHD.

#include <benchmark/benchmark.h>

#include <cstddef>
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

namespace kinoro::bench {

// KINORO_BENCH_THREADS=n fixes the pool size (before any work) to compare scaling.
// Returns true when it did.
inline bool size_pool_from_env() {
  const char* n = std::getenv("KINORO_BENCH_THREADS");
  return n != nullptr && pool::set_max_threads(static_cast<std::uint32_t>(std::atoi(n)));
}

// The photo of a size, made once (making it takes longer than many renders).
inline const ImageBuf& photo(std::size_t w, std::size_t h) {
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

// A factory preset's first module of one type: the preset's id, the module's parameters
// and its amount.
template <class Params>
struct PresetBlock {
  std::string id;
  Params params;
  float amount;
};

// The first module of type Params of every factory preset that has one, in preset order.
template <class Params>
std::vector<PresetBlock<Params>> preset_blocks() {
  std::vector<PresetBlock<Params>> out;
  const auto table = presets::table();
  const std::vector<recipe::Recipe> all = presets::factory_presets();
  for (std::size_t k = 0; k < all.size(); ++k) {
    for (const recipe::Module& m : all[k].modules) {
      if (const auto* p = std::get_if<Params>(&m.params)) {
        out.push_back({std::string(table[k].id), *p, m.effective_amount()});
        break;
      }
    }
  }
  return out;
}

// Registers run(state, block, stage, w, h) as "module/preset/WxH/stage name" for every
// preset block of type Params, at 1920x1080 and 3840x2160, for every stage, timed in
// milliseconds of real time.
template <class Params, class Stage, std::size_t N, class Run>
void register_stages(const std::string& module, const std::pair<Stage, const char*> (&stages)[N],
                     Run run) {
  const std::pair<std::size_t, std::size_t> sizes[] = {{1920, 1080}, {3840, 2160}};
  for (const PresetBlock<Params>& p : preset_blocks<Params>()) {
    for (const auto& [w, h] : sizes) {
      for (const auto& [stage, name] : stages) {
        const std::string label =
            module + "/" + p.id + "/" + std::to_string(w) + "x" + std::to_string(h) + "/" + name;
        benchmark::RegisterBenchmark(
            label.c_str(),
            [p, run, stage = stage, w = w, h = h](benchmark::State& s) { run(s, p, stage, w, h); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
      }
    }
  }
}

}  // namespace kinoro::bench
