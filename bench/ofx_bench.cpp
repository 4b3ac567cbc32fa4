// A 1920x1080 float RGBA frame through the OpenFX plug-in, driven by the test host, on the
// direct path (the engine works in the host's memory) and on the copy path (a render
// window one row short of the frame), beside the engine's own float frame call with the
// same recipe.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kinoro.h"
#include "test_host.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kPreset = 1;  // the first look after the bypass

std::unique_ptr<testhost::Image> frame(unsigned char fill) {
  auto image = testhost::make_image("OfxBitDepthFloat", "OfxImageComponentRGBA", 0, 0, kWidth,
                                    kHeight, 0, fill);
  for (int y = 0; y < kHeight; ++y) {
    auto* row = reinterpret_cast<float*>(image->pixel(0, y));
    for (int x = 0; x < kWidth; ++x) {
      row[x * 4 + 0] = static_cast<float>(x) / kWidth;
      row[x * 4 + 1] = static_cast<float>(y) / kHeight;
      row[x * 4 + 2] = static_cast<float>((x ^ y) & 0xFF) / 255.0f;
      row[x * 4 + 3] = 1.0f;
    }
  }
  return image;
}

// The host, the bundle and one instance on the chosen preset.
struct Setup {
  testhost::Host host;
  std::unique_ptr<testhost::Effect> instance;
  std::unique_ptr<testhost::Image> source = frame(0);
  std::unique_ptr<testhost::Image> output = frame(0);
  std::string recipe;  // what the plug-in renders with

  Setup() {
    if (!host.open() || host.load() != kOfxStatOK) return;
    std::unique_ptr<testhost::Effect> descriptor = host.describe();
    if (descriptor == nullptr) return;
    instance = host.create_instance(*descriptor);
    if (instance == nullptr) return;
    instance->params.find("kn_preset")->choice = kPreset;
    instance->clips.at("Source")->image = source.get();
    instance->clips.at("Output")->image = output.get();
    instance->clips.at("Source")->props.set_double("OfxImageEffectPropFrameRate", 0, 25.0);
    // The preset the plug-in lists at kPreset: the engine's first one outside "overlay".
    char* index = kn_preset_index();
    const std::string text = index != nullptr ? index : "";
    kn_string_free(index);
    const std::string id = text.substr(0, text.find('\t'));
    char* r = kn_recipe_from_preset(id.c_str(), nullptr);
    recipe = r != nullptr ? r : "";
    kn_string_free(r);
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

void plugin(benchmark::State& state, bool direct) {
  Setup& s = setup();
  if (s.instance == nullptr || s.recipe.empty()) {
    state.SkipWithError(s.host.error.empty() ? "plug-in not ready" : s.host.error.c_str());
    return;
  }
  const int whole[4] = {0, 0, kWidth, kHeight};
  const int short_by_a_row[4] = {0, 0, kWidth, kHeight - 1};
  double time = 0.0;
  // One untimed frame first: buffers and the recipe cache fill.
  s.host.render(*s.instance, time++, direct ? whole : short_by_a_row);
  for (auto _ : state) {
    if (s.host.render(*s.instance, time++, direct ? whole : short_by_a_row) != kOfxStatOK) {
      state.SkipWithError("render failed");
      break;
    }
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_plugin_direct(benchmark::State& state) { plugin(state, true); }
void BM_plugin_copy(benchmark::State& state) { plugin(state, false); }

// The engine's own call on the same memory, rows bottom-up as the host stores them.
void BM_engine_f32_into(benchmark::State& state) {
  Setup& s = setup();
  if (s.recipe.empty()) {
    state.SkipWithError("no recipe");
    return;
  }
  const auto* src = reinterpret_cast<const float*>(s.source->data);
  auto* dst = reinterpret_cast<float*>(s.output->data);
  std::int64_t index = 0;
  kn_process_frame_f32_into(src, 0, dst, 0, kWidth, kHeight, s.recipe.c_str(), index++,
                            KN_F32_BOTTOM_UP, 25.0f);
  for (auto _ : state) {
    if (kn_process_frame_f32_into(src, 0, dst, 0, kWidth, kHeight, s.recipe.c_str(), index++,
                                  KN_F32_BOTTOM_UP, 25.0f) != 0) {
      state.SkipWithError(kn_last_error() != nullptr ? kn_last_error() : "render failed");
      break;
    }
    benchmark::DoNotOptimize(dst);
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_engine_f32_into)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_plugin_direct)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_plugin_copy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
