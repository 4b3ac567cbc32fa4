// Frames per second of the engine's in-place 8-bit frame call, at 1080p and 2160p, for the
// neutral recipe, a tone-only recipe, a finish-only, a grain-only and a camcorder-only
// recipe, and every factory preset. cpu_ms is the CPU time of every thread per frame: on
// several workers, what the frame costs the machine (its excess over one worker's time is
// time the workers spend waiting on each other or on memory).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kinoro.h"
#include "process_cpu.h"

namespace {

// KINORO_BENCH_THREADS=n fixes the pool size (before any work) to compare scaling.
const bool g_pool_sized = [] {
  const char* n = std::getenv("KINORO_BENCH_THREADS");
  return n != nullptr &&
         kn_set_max_threads(static_cast<std::uint32_t>(std::atoi(n))) == KN_POOL_BUILT;
}();

std::vector<std::uint8_t> test_frame(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> f(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &f[(std::size_t{y} * w + x) * 4];
      p[0] = static_cast<std::uint8_t>(x * 255 / w);
      p[1] = static_cast<std::uint8_t>(y * 255 / h);
      p[2] = static_cast<std::uint8_t>((x ^ y) & 0xFF);
      p[3] = 255;
    }
  }
  return f;
}

std::string take(char* text) {
  std::string s = text != nullptr ? text : "";
  kn_string_free(text);
  return s;
}

// The frames of one size, made once: `source` as test_frame makes it, `src` and `dst` the
// frames a case renders from and into. Making them anew for each case would zero and map
// two frames each time, work that is not the engine's and that would show in its profiles.
struct Frames {
  std::vector<std::uint8_t> source, src, dst;
};

Frames& frames_of(std::uint32_t w, std::uint32_t h) {
  static std::map<std::pair<std::uint32_t, std::uint32_t>, Frames> made;
  Frames& f = made[{w, h}];
  if (f.source.empty()) {
    f.source = test_frame(w, h);
    f.src = f.source;
    f.dst.resize(f.source.size());
  }
  return f;
}

void run(benchmark::State& state, const std::string& recipe, std::uint32_t w, std::uint32_t h,
         bool in_place) {
  // Every case starts from the same picture: an in-place case renders over its frame.
  Frames& frames = frames_of(w, h);
  std::copy(frames.source.begin(), frames.source.end(), frames.src.begin());
  std::uint8_t* src = frames.src.data();
  std::uint8_t* out = in_place ? src : frames.dst.data();
  std::int64_t frame = 0;
  // One untimed frame first: the engine keeps a spare frame's storage between calls, and
  // the first call of a size pays for mapping it.
  if (kn_process_frame_into(src, 0, out, 0, w, h, 0, recipe.c_str(), frame++, 30.0f) != 0) {
    state.SkipWithError(kn_last_error() != nullptr ? kn_last_error() : "render failed");
    return;
  }
  const double cpu_start = kinoro::bench::process_seconds();
  for (auto _ : state) {
    const std::int32_t status = kn_process_frame_into(src, 0, out, 0, w, h, 0,
                                                      recipe.c_str(), frame++, 30.0f);
    if (status != 0) {
      state.SkipWithError(kn_last_error() != nullptr ? kn_last_error() : "render failed");
      break;
    }
    benchmark::DoNotOptimize(out);
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                             benchmark::Counter::kIsRate);
  if (state.iterations() > 0) {
    state.counters["cpu_ms"] =
        (kinoro::bench::process_seconds() - cpu_start) * 1e3 / static_cast<double>(state.iterations());
  }
}

struct Registration {
  Registration() {
    struct Named {
      std::string name, recipe;
      bool in_place;
    };
    std::vector<Named> recipes = {
        {"neutral", take(kn_neutral_recipe_json()), true},
        {"neutral_to_other_frame", take(kn_neutral_recipe_json()), false},
        {"tone_only",
         R"({"name":"tone","basicTone":{"exposure":0.3,"contrast":25,"highlights":-30,)"
         R"("shadows":20,"whites":10,"blacks":-10}})",
         true},
        {"finish_only",
         R"({"name":"finish","modules":[{"type":"finish","params":{"vignette":0.6,)"
         R"("fade":0.2,"saturation":0.8,"tintAmount":0.5,"shadowTint":[1.1,1,0.9]}}]})",
         true},
        {"grain_only",
         R"({"name":"grain","modules":[{"type":"grain","params":{"intensity":0.03,)"
         R"("scale":0.55,"shape":"round","monochrome":0.9,"blend":"softLight"}}]})",
         true},
        {"camcorder_only",
         R"({"name":"camcorder","modules":[{"type":"camcorder","params":{"macro":)"
         R"({"sensorSmear":0.3,"sharpening":0.45,"chromaDetail":0.55,"noise":0.25,"lens":0.3,)"
         R"("videoGamma":0.4,"autoExposure":0.35,"whiteBalance":0.25},)"
         R"("advanced":{"sensor":"oneCcd"}}}]})",
         true},
    };
    const std::string index = take(kn_preset_index());
    for (std::size_t pos = 0; pos < index.size();) {
      std::size_t end = index.find('\n', pos);
      if (end == std::string::npos) end = index.size();
      const std::string id = index.substr(pos, index.find('\t', pos) - pos);
      recipes.push_back({"preset/" + id, take(kn_recipe_from_preset(id.c_str(), nullptr)), true});
      pos = end + 1;
    }
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1920, 1080}, {3840, 2160}};
    for (const auto& [w, h] : sizes) {
      for (const Named& r : recipes) {
        const std::string name = r.name + "/" + std::to_string(w) + "x" + std::to_string(h);
        benchmark::RegisterBenchmark(name.c_str(), [r, w = w, h = h](benchmark::State& s) {
          run(s, r.recipe, w, h, r.in_place);
        })->Unit(benchmark::kMillisecond)->UseRealTime();
      }
    }
  }
};

const Registration registration;

}  // namespace
