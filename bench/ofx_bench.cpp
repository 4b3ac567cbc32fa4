// A 1920x1080 float RGBA frame through the OpenFX plug-in, driven by the test host, on the
// direct path (the engine works in the host's memory) and on the copy path (a render
// window one row short of the frame, and 8-bit RGBA frames), beside the engine's own
// float frame call with the same recipe; premultiplied frames (what hosts usually hand
// over) at 1080p and 2160p on the same paths; and 8 and 32 host threads rendering such
// frames at once on the copy path, with the process's resident memory at its peak and once
// they have all rendered.

#include <benchmark/benchmark.h>

#include <barrier>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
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

// The same picture in 8-bit RGBA.
std::unique_ptr<testhost::Image> byte_frame() {
  auto image = testhost::make_image("OfxBitDepthByte", "OfxImageComponentRGBA", 0, 0, kWidth,
                                    kHeight);
  for (int y = 0; y < kHeight; ++y) {
    unsigned char* row = image->pixel(0, y);
    for (int x = 0; x < kWidth; ++x) {
      row[x * 4 + 0] = static_cast<unsigned char>(x * 255 / kWidth);
      row[x * 4 + 1] = static_cast<unsigned char>(y * 255 / kHeight);
      row[x * 4 + 2] = static_cast<unsigned char>((x ^ y) & 0xFF);
      row[x * 4 + 3] = 255;
    }
  }
  return image;
}

constexpr int kMostHostThreads = 32;

// The host, the bundle and one instance on the chosen preset; a second instance renders
// for many host threads, each into a one-pixel output of its own (at a time of its own),
// so that the host's images stay out of the memory figures.
struct Setup {
  testhost::Host host;
  std::unique_ptr<testhost::Effect> instance;
  std::unique_ptr<testhost::Effect> threaded;
  std::unique_ptr<testhost::Effect> bytes;  // 8-bit RGBA frames: always the copy path
  std::unique_ptr<testhost::Image> source = frame(0);
  std::unique_ptr<testhost::Image> output = frame(0);
  std::unique_ptr<testhost::Image> byte_source = byte_frame();
  std::unique_ptr<testhost::Image> byte_output = byte_frame();
  std::vector<std::unique_ptr<testhost::Image>> pixels;
  std::string recipe;  // what the plug-in renders with

  Setup() {
    if (!host.open() || host.load() != kOfxStatOK) return;
    std::unique_ptr<testhost::Effect> descriptor = host.describe();
    if (descriptor == nullptr) return;
    instance = host.create_instance(*descriptor);
    threaded = host.create_instance(*descriptor);
    bytes = host.create_instance(*descriptor);
    if (instance == nullptr || threaded == nullptr || bytes == nullptr) return;
    bytes->params.find("kn_preset")->choice = kPreset;
    bytes->clips.at("Source")->image = byte_source.get();
    bytes->clips.at("Output")->image = byte_output.get();
    for (testhost::Effect* e : {instance.get(), threaded.get()}) {
      e->params.find("kn_preset")->choice = kPreset;
      e->clips.at("Source")->image = source.get();
      e->clips.at("Source")->props.set_double("OfxImageEffectPropFrameRate", 0, 25.0);
    }
    instance->clips.at("Output")->image = output.get();
    for (int t = 0; t < kMostHostThreads; ++t) {
      pixels.push_back(
          testhost::make_image("OfxBitDepthFloat", "OfxImageComponentRGBA", 0, 0, 1, 1));
      threaded->clips.at("Output")->imageAt[t] = pixels.back().get();
    }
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

// 8-bit frames, the whole window: converted in and out on the copy path.
void BM_plugin_copy_byte(benchmark::State& state) {
  Setup& s = setup();
  if (s.bytes == nullptr) {
    state.SkipWithError("plug-in not ready");
    return;
  }
  double time = 0.0;
  s.host.render(*s.bytes, time++);
  for (auto _ : state) {
    if (s.host.render(*s.bytes, time++) != kOfxStatOK) {
      state.SkipWithError("render failed");
      break;
    }
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// A premultiplied RGBA frame of the given depth: the picture of `frame` under an alpha
// that sweeps 0..1 across every 256 columns, with a few columns at zero alpha holding glow
// (colour at zero alpha), as hosts hand over composited frames.
std::unique_ptr<testhost::Image> premultiplied_frame(const char* depth, int width, int height) {
  auto image = testhost::make_image(depth, "OfxImageComponentRGBA", 0, 0, width, height);
  image->premultiplication = "OfxImageAlphaPremultiplied";
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double a = static_cast<double>(x & 0xFF) / 255.0;
      const double rgb[3] = {static_cast<double>(x) / width, static_cast<double>(y) / height,
                             static_cast<double>((x ^ y) & 0xFF) / 255.0};
      const double largest = std::string(depth) == "OfxBitDepthByte" ? 255.0 : 1.0;
      for (int c = 0; c < 3; ++c) {
        const double v = (x & 0xFF) == 0 ? rgb[c] * 0.1 : rgb[c] * a;  // glow at alpha 0
        image->set_sample(x, y, c, largest == 1.0 ? v : v * largest + 0.5);
      }
      image->set_sample(x, y, 3, largest == 1.0 ? a : a * largest + 0.5);
    }
  }
  return image;
}

// One instance on the chosen preset rendering premultiplied frames of one size and depth.
struct Premultiplied {
  std::unique_ptr<testhost::Effect> instance;
  std::unique_ptr<testhost::Image> source, output;
};

Premultiplied* premultiplied(const char* depth, int width, int height) {
  static std::map<std::string, std::unique_ptr<Premultiplied>> made;
  Setup& s = setup();
  const std::string key = std::string(depth) + std::to_string(width) + "x" + std::to_string(height);
  auto& p = made[key];
  if (p != nullptr) return p.get();
  std::unique_ptr<testhost::Effect> descriptor = s.host.describe();
  if (descriptor == nullptr) return nullptr;
  p = std::make_unique<Premultiplied>();
  p->instance = s.host.create_instance(*descriptor);
  if (p->instance == nullptr) return nullptr;
  p->source = premultiplied_frame(depth, width, height);
  p->output = premultiplied_frame(depth, width, height);
  p->instance->params.find("kn_preset")->choice = kPreset;
  p->instance->clips.at("Source")->image = p->source.get();
  p->instance->clips.at("Source")->props.set_double("OfxImageEffectPropFrameRate", 0, 25.0);
  p->instance->clips.at("Output")->image = p->output.get();
  return p.get();
}

// Premultiplied frames of state.range(0) x state.range(1): float on the direct path (the
// whole window) or the copy path (a window one row short), 8-bit always on the copy path.
void plugin_premultiplied(benchmark::State& state, const char* depth, bool direct) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  Premultiplied* p = setup().instance != nullptr ? premultiplied(depth, width, height) : nullptr;
  if (p == nullptr) {
    state.SkipWithError("plug-in not ready");
    return;
  }
  const int whole[4] = {0, 0, width, height};
  const int short_by_a_row[4] = {0, 0, width, height - 1};
  double time = 0.0;
  setup().host.render(*p->instance, time++, direct ? whole : short_by_a_row);
  for (auto _ : state) {
    if (setup().host.render(*p->instance, time++, direct ? whole : short_by_a_row) !=
        kOfxStatOK) {
      state.SkipWithError("render failed");
      break;
    }
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_plugin_direct_premultiplied(benchmark::State& state) {
  plugin_premultiplied(state, "OfxBitDepthFloat", true);
}
void BM_plugin_copy_premultiplied(benchmark::State& state) {
  plugin_premultiplied(state, "OfxBitDepthFloat", false);
}
void BM_plugin_copy_byte_premultiplied(benchmark::State& state) {
  plugin_premultiplied(state, "OfxBitDepthByte", false);
}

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

// A field of /proc/self/status ("VmRSS", "VmHWM") in MiB.
double status_mib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024.0;
  }
  return 0.0;
}

// Starts the peak resident memory afresh.
void reset_peak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

// Host threads rendering the frame at once on the copy path (each into a one-pixel window
// of its own output): frames per second over all threads, the resident memory at its
// peak, and what the process still holds once every thread has rendered (all alive).
void BM_plugin_host_threads(benchmark::State& state) {
  Setup& s = setup();
  static std::unique_ptr<std::barrier<>> all_rendered;
  if (state.thread_index() == 0) {
    all_rendered = std::make_unique<std::barrier<>>(state.threads());
    reset_peak();
  }
  if (s.threaded == nullptr || s.recipe.empty()) {
    state.SkipWithError("plug-in not ready");
    return;
  }
  const int window[4] = {0, 0, 1, 1};
  const double time = state.thread_index();
  for (auto _ : state) {
    if (s.host.render(*s.threaded, time, window) != kOfxStatOK) {
      state.SkipWithError("render failed");
      break;
    }
  }
  all_rendered->arrive_and_wait();
  if (state.thread_index() == 0) {
    state.counters["held_MiB"] = status_mib("VmRSS");
    state.counters["peak_MiB"] = status_mib("VmHWM");
  }
  all_rendered->arrive_and_wait();
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_engine_f32_into)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_plugin_direct)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_plugin_copy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_plugin_copy_byte)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_plugin_direct_premultiplied)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_plugin_copy_premultiplied)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_plugin_copy_byte_premultiplied)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_plugin_host_threads)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2)
    ->Threads(8)
    ->Threads(kMostHostThreads);

}  // namespace
