// The glitch module alone on an encoded frame, at 1080p and 2160p: each factory preset's
// glitch block, and each stage family on its own.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "kinoro/common/pool.h"
#include "kinoro/glitch/glitch.h"
#include "kinoro/noise/detail/noise.h"
#include "kinoro/recipe/presets.h"

namespace {

using namespace kinoro;

// KINORO_BENCH_THREADS=n fixes the pool size (before any work) to compare scaling.
const bool g_pool_sized = [] {
  // Runs ahead of the registration object below, which is declared later in the same file.
  const char* n = std::getenv("KINORO_BENCH_THREADS");
  return n != nullptr && pool::set_max_threads(static_cast<std::uint32_t>(std::atoi(n)));
}();

// Red and green are smooth ramps, while blue is one hashed value per 16 by 16 block. Integer
// division makes columns 0 to 15 share a value, so an HD frame has 120 blocks across and 68 down,
// the last row only 8 pixels high.
ImageBuf test_frame(std::size_t w, std::size_t h) {
  ImageBuf img(w, h, Space::Encoded);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      float* p = img.data.data() + img.pixel_index(x, y);
      p[0] = static_cast<float>(x) / static_cast<float>(w);
      p[1] = static_cast<float>(y) / static_cast<float>(h);
      p[2] = noise::hash01(static_cast<std::uint32_t>(x / 16), static_cast<std::uint32_t>(y / 16), 0, 1, 0);
      p[3] = 1.0f;
    }
  return img;
}

// Glitches differ from frame to frame, so every run cycles through the same 60 frames.
constexpr std::int64_t kFrames = 60;

// Strength is fixed at 1, so a preset's block is measured at full amount whatever the preset
// itself asks for. Only the call to the module is timed.
void run(benchmark::State& state, const glitch::GlitchParams& params, std::size_t w, std::size_t h) {
  const ImageBuf src = test_frame(w, h);
  ImageBuf img = src;
  // One untimed frame first: the module keeps its stage copy's storage between frames.
  glitch::apply(img, params, ModuleCall::at(1.0f, 0, 30.0f));
  std::int64_t frame = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Restores the picture the previous call changed in place, so glitches don't pile up from one
    // iteration to the next.
    img.data = src.data;
    state.ResumeTiming();
    glitch::apply(img, params, ModuleCall::at(1.0f, frame, 30.0f));
    // Wraps from 59 to 0. The library picks the iteration count, and cycling keeps a long run on
    // the same mix of light and heavy frames as a short one.
    frame = (frame + 1) % kFrames;
    benchmark::DoNotOptimize(img.data.data());
  }
}

// Starts from default parameters and lets the caller change only what its case needs. The lambdas
// passed in capture nothing, which is what lets them convert to a plain function pointer.
glitch::GlitchParams stage(void (*set)(glitch::GlitchParams&)) {
  glitch::GlitchParams p;
  set(p);
  return p;
}

struct Registration {
  Registration() {
    std::vector<std::pair<std::string, glitch::GlitchParams>> blocks;
    for (const recipe::Recipe& r : presets::factory_presets())
      for (const recipe::Module& m : r.modules)
        if (const auto* g = std::get_if<glitch::GlitchParams>(&m.params)) blocks.emplace_back("preset/" + r.id, *g);
    // Sets the strobe rate but leaves every macro at its default, unlike the strobe case further
    // down, which also raises the macro.
    blocks.emplace_back("stage/clamp_only", stage([](glitch::GlitchParams& p) { p.advanced.strobeHz = 8; }));
    blocks.emplace_back("stage/channel_split", stage([](glitch::GlitchParams& p) { p.macro.channelSplit = 1; }));
    blocks.emplace_back("stage/slices", stage([](glitch::GlitchParams& p) { p.macro.sliceDisplace = 1; }));
    blocks.emplace_back("stage/blocks", stage([](glitch::GlitchParams& p) { p.macro.blockDisplace = 1; }));
    blocks.emplace_back("stage/tear", stage([](glitch::GlitchParams& p) { p.macro.tear = 1; }));
    blocks.emplace_back("stage/echo", stage([](glitch::GlitchParams& p) { p.macro.echo = 1; }));
    blocks.emplace_back("stage/pixel_sort", stage([](glitch::GlitchParams& p) { p.macro.pixelSort = 1; }));
    blocks.emplace_back("stage/compression", stage([](glitch::GlitchParams& p) { p.macro.compression = 1; }));
    blocks.emplace_back("stage/posterize", stage([](glitch::GlitchParams& p) { p.macro.posterize = 1; }));
    blocks.emplace_back("stage/seek", stage([](glitch::GlitchParams& p) { p.macro.seek = 1; }));
    // The one stage case that sets an advanced value beside its macro.
    blocks.emplace_back("stage/strobe", stage([](glitch::GlitchParams& p) {
      p.macro.strobe = 1;
      p.advanced.strobeDuty = 0.9f;
    }));
    const std::pair<std::size_t, std::size_t> sizes[] = {{1920, 1080}, {3840, 2160}};
    for (const auto& [w, h] : sizes)
      for (const auto& [name, params] : blocks) {
        const std::string label = name + "/" + std::to_string(w) + "x" + std::to_string(h);
        // The lambda owns copies of the parameters and size, as the list it reads from dies with
        // the constructor. The sizes are captured by initializer because C++17 doesn't allow
        // capturing a structured binding by name.
        benchmark::RegisterBenchmark(label.c_str(), [p = params, w = w, h = h](benchmark::State& s) {
          run(s, p, w, h);
        })->Unit(benchmark::kMillisecond)->UseRealTime();
      }
  }
};

// Constructed before main, so the cases are already registered when the library looks for
// benchmarks to run.
const Registration registration;

}  // namespace
