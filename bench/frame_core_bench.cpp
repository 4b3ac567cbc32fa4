// Frame core throughput: the sRGB round trip and basic tone on HD and UHD frames, and
// the tone and finish steps of every factory preset on an HD frame read from 8-bit
// samples, as a render runs them.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "kinoro/common/pool.h"
#include "kinoro/image/image_buf.h"
#include "kinoro/image/detail/transfer_pow.h"
#include "kinoro/noise/detail/noise.h"
#include "kinoro/finish/finish.h"
#include "steps.h"
#include "kinoro/recipe/presets.h"
#include "kinoro/tone/tone.h"

namespace kinoro {

namespace {

// KINORO_BENCH_THREADS=n fixes the pool size (before any work) to compare scaling.
const bool g_pool_sized = [] {
  const char* n = std::getenv("KINORO_BENCH_THREADS");
  return n != nullptr && pool::set_max_threads(static_cast<std::uint32_t>(std::atoi(n)));
}();

// Copies the source into a buffer of the same size without reallocating, so the
// timings measure the conversions rather than fresh pages of a new frame. The copy
// itself is left out of the timings.
void reset(ImageBuf& work, const ImageBuf& src) {
  std::copy(src.data.begin(), src.data.end(), work.data.begin());
  work.space = src.space;
}

// An 8-bit picture with smooth gradients and some grain, as a decoded photo would be.
ImageBuf photo(std::size_t w, std::size_t h) {
  std::vector<std::uint8_t> bytes(w * h * 4);
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      std::uint8_t* p = bytes.data() + (y * w + x) * 4;
      const float fx = static_cast<float>(x) / static_cast<float>(w);
      const float fy = static_cast<float>(y) / static_cast<float>(h);
      const float grain = noise::hash01(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 0, 7, 1) * 12.0f;
      p[0] = static_cast<std::uint8_t>(fx * 230.0f + grain);
      p[1] = static_cast<std::uint8_t>(fy * 230.0f + grain);
      p[2] = static_cast<std::uint8_t>((1.0f - fx) * fy * 230.0f + grain);
      p[3] = 255;
    }
  }
  return ImageBuf::from_rgba8(w, h, bytes).value();
}

tone::BasicTone active_tone() {
  tone::BasicTone t;
  t.exposure = 0.3f;
  t.contrast = 20.0f;
  t.highlights = -20.0f;
  t.shadows = 15.0f;
  return t;
}

void SrgbRoundTrip(benchmark::State& state) {
  const ImageBuf src = photo(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)));
  ImageBuf work = src;
  for (auto _ : state) {
    state.PauseTiming();
    reset(work, src);
    state.ResumeTiming();
    work.to_space(Space::Linear);
    work.to_space(Space::Encoded);
    benchmark::DoNotOptimize(work.data.data());
  }
}

void BasicTone(benchmark::State& state) {
  const ImageBuf lin = photo(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)))
                           .in_space(Space::Linear);
  const tone::BasicTone t = active_tone();
  ImageBuf work = lin;
  for (auto _ : state) {
    state.PauseTiming();
    reset(work, lin);
    state.ResumeTiming();
    tone::apply_basic_tone(work, t);
    benchmark::DoNotOptimize(work.data.data());
  }
}

// What a render does before its modules: decode to linear, tone, back to encoded.
void RoundTripWithTone(benchmark::State& state) {
  const ImageBuf src = photo(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)));
  const tone::BasicTone t = active_tone();
  ImageBuf work = src;
  for (auto _ : state) {
    state.PauseTiming();
    reset(work, src);
    state.ResumeTiming();
    work.to_space(Space::Linear);
    tone::apply_basic_tone(work, t);
    work.to_space(Space::Encoded);
    benchmark::DoNotOptimize(work.data.data());
  }
}

// The same work as a render does it: decode, tone and encode in one pass.
void ToneInOnePass(benchmark::State& state) {
  const ImageBuf src = photo(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)));
  const tone::BasicTone t = active_tone();
  ImageBuf work = src;
  for (auto _ : state) {
    state.PauseTiming();
    reset(work, src);
    state.ResumeTiming();
    tone::apply_basic_tone_encoded(work, t);
    benchmark::DoNotOptimize(work.data.data());
  }
}

// The two sRGB powers alone, on one core, over the samples of a frame: values spread
// over the range the curves hand them (0.0031 to 1).
void TransferPower(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0)) * static_cast<std::size_t>(state.range(1)) * 3;
  std::vector<float> in(n);
  for (std::size_t i = 0; i < n; ++i) {
    in[i] = 0.0031308f + 0.9968692f * noise::hash01(static_cast<std::uint32_t>(i), 0, 0, 3, 1);
  }
  std::vector<float> out(n);
  for (auto _ : state) {
    color::pow_2_4(in.data(), out.data(), n);
    color::pow_inv_2_4(out.data(), out.data(), n);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n * 2));
}

// A preset's share of a render spent in tone and finish: its tone step on the Encoded
// picture the C interface makes of an 8-bit frame (one pass; a neutral tone still takes
// the trip through linear light), then its finish modules at their strengths.
struct ToneAndFinish {
  tone::BasicTone tone;
  std::vector<std::pair<finish::FinishParams, float>> finishes;
};

ToneAndFinish tone_and_finish_of(const recipe::Recipe& preset) {
  ToneAndFinish t{preset.basicTone, {}};
  for (const pipeline::ActiveModule& m : pipeline::active_modules(preset)) {
    if (const auto* f = std::get_if<finish::FinishParams>(&m.module->params)) {
      t.finishes.emplace_back(*f, m.amount);
    }
  }
  return t;
}

void PresetToneAndFinish(benchmark::State& state, const ToneAndFinish& t) {
  const ImageBuf src = photo(1920, 1080);
  ImageBuf work = src;
  for (auto _ : state) {
    state.PauseTiming();
    reset(work, src);
    state.ResumeTiming();
    tone::apply_basic_tone_encoded(work, t.tone);
    for (const auto& [params, amount] : t.finishes) {
      finish::apply(work, params, ModuleCall::at(amount, 0, 30.0f));
    }
    benchmark::DoNotOptimize(work.data.data());
  }
}

const bool g_presets_registered = [] {
  for (const recipe::Recipe& p : presets::factory_presets()) {
    const std::string name = "PresetToneAndFinish/" + p.id + "/1920/1080";
    benchmark::RegisterBenchmark(name.c_str(), PresetToneAndFinish, tone_and_finish_of(p))
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  return true;
}();

// The tone's row reader alone, one row after another on this thread: a preset's tone
// applied while an HD frame of 8-bit pixels is read into Encoded samples, as a render
// reads its source. Reports nanoseconds per pixel.
void TonedRead(benchmark::State& state, const tone::BasicTone& t) {
  constexpr std::size_t kW = 1920;
  constexpr std::size_t kH = 1080;
  const std::vector<std::uint8_t> bytes = photo(kW, kH).to_rgba8();
  std::vector<float> out(kW * 4);
  const tone::TonedRows rows(t);
  const ImageBuf::RowReader& reader = rows.reader();
  for (auto _ : state) {
    for (std::size_t y = 0; y < kH; ++y) {
      reader.fn(reader.ctx, bytes.data() + y * kW * 4, kW, false, out.data());
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.counters["ns_per_pixel"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kW * kH),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

const bool g_toned_read_registered = [] {
  for (const char* id :
       {"nocteva-1985", "rental-tape-1993", "camcorder-1998", "dvd-camcorder-2006"}) {
    const std::string name = std::string("TonedRead/") + id;
    benchmark::RegisterBenchmark(name.c_str(), TonedRead, presets::find(id).value().basicTone)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

void Sizes(benchmark::internal::Benchmark* b) {
  b->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(TransferPower)->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SrgbRoundTrip)->Apply(Sizes);
BENCHMARK(BasicTone)->Apply(Sizes);
BENCHMARK(RoundTripWithTone)->Apply(Sizes);
BENCHMARK(ToneInOnePass)->Apply(Sizes);

}  // namespace kinoro
