// The film module alone: every factory preset that uses it, and one stage at a time, on
// 1080p and 2160p frames through its public entry. cpu_ms is the CPU time of every thread
// per frame (as in ffi_bench).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "kinoro/common/pool.h"
#include "kinoro/film/film.h"
#include "kinoro/recipe/presets.h"
#include "process_cpu.h"

namespace {

// KINORO_BENCH_THREADS=n fixes the pool size (before any work) to compare scaling.
const bool g_pool_sized = [] {
  // Globals in one file are initialized in order of declaration, so this runs before the
  // registration object at the bottom builds any case.
  const char* n = std::getenv("KINORO_BENCH_THREADS");
  return n != nullptr && kinoro::pool::set_max_threads(static_cast<std::uint32_t>(std::atoi(n)));
}();

using kinoro::ImageBuf;
using kinoro::ModuleCall;
using kinoro::film::FilmParams;

// Red ramps along x, green along y, and blue repeats an exclusive-or pattern: x = 5, y = 3 gives 6
// / 255, about 0.024. The ramps stop just short of 1, at 1919 / 1920 for the last column of an HD
// frame.
ImageBuf test_frame(std::size_t w, std::size_t h) {
  ImageBuf img(w, h, kinoro::Space::Encoded);
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      float* p = img.data.data() + img.pixel_index(x, y);
      p[0] = static_cast<float>(x) / static_cast<float>(w);
      p[1] = static_cast<float>(y) / static_cast<float>(h);
      p[2] = static_cast<float>((x ^ y) & 0xFF) / 255.0f;
      p[3] = 1.0f;
    }
  }
  return img;
}

void run(benchmark::State& state, const FilmParams& params, float amount, std::size_t w,
         std::size_t h) {
  const ImageBuf src = test_frame(w, h);
  ImageBuf img = src;
  std::int64_t frame = 0;
  // One untimed frame first: the module keeps its working planes between frames.
  kinoro::film::apply(img, params, ModuleCall::at(amount, frame++, 24.0f));
  double cpu = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    // The module writes over its input, so the source is put back each time; otherwise every frame
    // would add the effect to the last result. The clock is paused to keep the copy out of the
    // timing.
    std::memcpy(img.data.data(), src.data.data(), src.data.size() * sizeof(float));
    // Read after the copy, so the CPU total leaves the copy out as well.
    const double start = kinoro::bench::process_seconds();
    state.ResumeTiming();
    kinoro::film::apply(img, params, ModuleCall::at(amount, frame++, 24.0f));
    benchmark::DoNotOptimize(img.data.data());
    state.PauseTiming();
    cpu += kinoro::bench::process_seconds() - start;
    state.ResumeTiming();
  }
  // Guards the division when no iteration ran. Seconds become milliseconds per frame: 0.5 s over
  // 20 iterations gives 25.
  if (state.iterations() > 0) {
    state.counters["cpu_ms"] = cpu * 1e3 / static_cast<double>(state.iterations());
  }
}

struct Registration {
  Registration() {
    struct Named {
      std::string name;
      FilmParams params;
      float amount;
    };
    std::vector<Named> cases;
    for (const auto& entry : kinoro::presets::table()) {
      const auto recipe = kinoro::presets::find(entry.id);
      if (!recipe) continue;
      for (const auto& m : recipe->modules) {
        // A case is made per film module, not per preset: a preset without one adds nothing, and
        // its own strength is kept as the amount.
        if (const auto* p = std::get_if<FilmParams>(&m.params)) {
          cases.push_back({"preset/" + std::string(entry.id), *p, m.effective_amount()});
        }
      }
    }
    using M = kinoro::film::FilmMacros;
    // Pointers to members let one loop set a different macro for each case, while the other
    // parameters keep their defaults.
    const struct {
      const char* name;
      float M::*field;
    } stages[] = {{"halation", &M::halation}, {"bloom", &M::bloom},     {"dust", &M::dust},
                  {"scratches", &M::scratches}, {"lightLeak", &M::lightLeak},
                  {"gateWeave", &M::gateWeave}, {"softness", &M::softness}, {"flicker", &M::flicker}};
    for (const auto& s : stages) {
      FilmParams p;
      p.macro.*s.field = 0.5f;
      cases.push_back({std::string("stage/") + s.name, p, 1.0f});
    }
    const std::pair<std::size_t, std::size_t> sizes[] = {{1920, 1080}, {3840, 2160}};
    for (const auto& [w, h] : sizes) {
      for (const Named& c : cases) {
        const std::string name = c.name + "/" + std::to_string(w) + "x" + std::to_string(h);
        // Captured by value because the list of cases is gone once the constructor returns, long
        // before the benchmark runs. Wall time is used since pool threads may share the work.
        benchmark::RegisterBenchmark(name.c_str(), [c, w = w, h = h](benchmark::State& s) {
          run(s, c.params, c.amount, w, h);
        })->Unit(benchmark::kMillisecond)->UseRealTime();
      }
    }
  }
};

const Registration registration;

}  // namespace
