// The GPU path beside the CPU pipeline: tone-only and grain-only renders of an HD frame,
// and the tone kernel alone on a picture already in device memory. Each GPU figure is labelled with
// the device it ran on; on a machine without a GPU that is the OpenCL CPU device, which
// this program allows (KINORO_OPENCL_ALLOW_CPU=1) unless told otherwise.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "kinoro/gpu/gpu.h"
#include "kinoro/pipeline/pipeline.h"
#include "kinoro/tone/tone.h"
#include "kinoro/vhs/vhs.h"

namespace kinoro {
namespace {

const bool g_cpu_device_allowed = [] {
  return setenv("KINORO_OPENCL_ALLOW_CPU", "1", 0) == 0;
}();

ImageBuf photo(std::size_t w, std::size_t h) {
  std::vector<std::uint8_t> bytes(w * h * 4);
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      std::uint8_t* p = bytes.data() + (y * w + x) * 4;
      p[0] = static_cast<std::uint8_t>(x * 255 / w);
      p[1] = static_cast<std::uint8_t>(y * 255 / h);
      p[2] = static_cast<std::uint8_t>((x * 7 + y * 3) % 256);
      p[3] = 255;
    }
  }
  return ImageBuf::from_rgba8(w, h, bytes).value();
}

recipe::Recipe tone_recipe() {
  recipe::Recipe r;
  r.basicTone.exposure = 0.3f;
  r.basicTone.contrast = 20.0f;
  r.basicTone.highlights = -20.0f;
  r.basicTone.shadows = 15.0f;
  return r;
}

void ToneRenderCpu(benchmark::State& state) {
  const ImageBuf src = photo(1920, 1080);
  const recipe::Recipe r = tone_recipe();
  for (auto _ : state) benchmark::DoNotOptimize(pipeline::render_at(src, r, 0, 30.0f));
  state.SetLabel("CPU pipeline");
}
BENCHMARK(ToneRenderCpu)->Unit(benchmark::kMillisecond)->UseRealTime();

void ToneRenderGpu(benchmark::State& state) {
  gpu::Gpu* g = gpu::thread_gpu();
  if (g == nullptr) {
    state.SkipWithError("no OpenCL device");
    return;
  }
  const ImageBuf src = photo(1920, 1080);
  const recipe::Recipe r = tone_recipe();
  benchmark::DoNotOptimize(g->render_at(src, r, 0, 30.0f));  // kernels built before timing
  for (auto _ : state) benchmark::DoNotOptimize(g->render_at(src, r, 0, 30.0f));
  state.SetLabel("OpenCL: " + g->name());
}
BENCHMARK(ToneRenderGpu)->Unit(benchmark::kMillisecond)->UseRealTime();

// Basic tone alone: the CPU on a linear frame, the kernel on a frame held on the device.
void ToneStepCpu(benchmark::State& state) {
  ImageBuf work = photo(1920, 1080).in_space(Space::Linear);
  const tone::BasicTone t = tone_recipe().basicTone;
  for (auto _ : state) tone::apply_basic_tone(work, t);
  state.SetLabel("CPU, in place (the picture drifts)");
}
BENCHMARK(ToneStepCpu)->Unit(benchmark::kMillisecond)->UseRealTime();

void ToneStepGpu(benchmark::State& state) {
  gpu::Gpu* g = gpu::thread_gpu();
  if (g == nullptr) {
    state.SkipWithError("no OpenCL device");
    return;
  }
  auto on_device = g->upload(photo(1920, 1080).in_space(Space::Linear));
  const tone::BasicTone t = tone_recipe().basicTone;
  if (!on_device || !g->basic_tone(*on_device, t)) {
    state.SkipWithError("upload or kernel failed");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(g->basic_tone(*on_device, t));
  state.SetLabel("OpenCL kernel only: " + g->name());
}
BENCHMARK(ToneStepGpu)->Unit(benchmark::kMillisecond)->UseRealTime();

recipe::Recipe grain_recipe() {
  recipe::Recipe r;
  noise::NoiseLayer layer;
  layer.intensity = 0.5f;
  layer.monochrome = 0.4f;
  recipe::Module m;
  m.params = layer;
  r.modules.push_back(m);
  return r;
}

void GrainRenderCpu(benchmark::State& state) {
  const ImageBuf src = photo(1920, 1080);
  const recipe::Recipe r = grain_recipe();
  for (auto _ : state) benchmark::DoNotOptimize(pipeline::render_at(src, r, 0, 30.0f));
  state.SetLabel("CPU pipeline");
}
BENCHMARK(GrainRenderCpu)->Unit(benchmark::kMillisecond)->UseRealTime();

void GrainRenderGpu(benchmark::State& state) {
  gpu::Gpu* g = gpu::thread_gpu();
  if (g == nullptr) {
    state.SkipWithError("no OpenCL device");
    return;
  }
  const ImageBuf src = photo(1920, 1080);
  const recipe::Recipe r = grain_recipe();
  benchmark::DoNotOptimize(g->render_at(src, r, 0, 30.0f));
  for (auto _ : state) benchmark::DoNotOptimize(g->render_at(src, r, 0, 30.0f));
  state.SetLabel("OpenCL: " + g->name());
}
BENCHMARK(GrainRenderGpu)->Unit(benchmark::kMillisecond)->UseRealTime();

// The VHS luma band on the luma plane of an HD frame: the shared row function one row
// after another on one core, and the row kernel (one work item per row).
vhs::VhsParams luma_params() {
  vhs::VhsParams p;
  p.macro.signalQuality = 0.6f;
  p.advanced.sharpenIntensity = 0.5f;
  p.advanced.ringingIntensity = 0.8f;
  p.advanced.lumaSmear = 0.4f;
  return p;
}

std::vector<float> luma_plane(std::size_t w, std::size_t h) {
  std::vector<float> plane(w * h);
  for (std::size_t k = 0; k < plane.size(); ++k) plane[k] = static_cast<float>(k % 977) / 976.0f;
  return plane;
}

void LumaBandRowsCpu(benchmark::State& state) {
  const std::size_t w = 1920, h = 1080;
  const ModuleCall call = ModuleCall::at(1.0f, 0, 30.0f);
  const vhs::LumaBandValues v = vhs::luma_band_values(luma_params(), call, w, h).value();
  const std::vector<float> source = luma_plane(w, h);
  std::vector<float> plane(w * h), copy(w), scratch(w);
  for (auto _ : state) {
    plane = source;
    for (std::size_t y = 0; y < h; ++y) {
      float* row = plane.data() + y * w;
      copy.assign(row, row + w);
      vhs::luma_band_row(row, copy.data(), scratch.data(), w, v);
    }
    benchmark::DoNotOptimize(plane.data());
  }
  state.SetLabel("CPU, one core");
}
BENCHMARK(LumaBandRowsCpu)->Unit(benchmark::kMillisecond)->UseRealTime();

void LumaBandRowsGpu(benchmark::State& state) {
  gpu::Gpu* g = gpu::thread_gpu();
  if (g == nullptr) {
    state.SkipWithError("no OpenCL device");
    return;
  }
  const std::size_t w = 1920, h = 1080;
  const ModuleCall call = ModuleCall::at(1.0f, 0, 30.0f);
  const std::vector<float> source = luma_plane(w, h);
  for (auto _ : state) {
    std::optional<gpu::GpuPlanes> planes = g->upload_plane(source.data(), w, h);
    if (!planes || !g->vhs_luma_band(*planes, luma_params(), call)) {
      state.SkipWithError("the device failed the kernel");
      return;
    }
    benchmark::DoNotOptimize(g->download_plane(*planes));
  }
  state.SetLabel("OpenCL: " + g->name() + ", with upload and download");
}
BENCHMARK(LumaBandRowsGpu)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kinoro
