// Rows of gaussian deviates (noise::gaussian_row) on every lane path the processor has:
// sixteen, eight and four lanes and one float at a time, on one thread (items_per_second
// counts deviates); the clumped grain's power |v|^0.55 of a row of gaussian grain
// values, by the bounded form and by the full form, and over the array in place on
// sixteen lanes as the grain runs it (items_per_second counts values); and
// the grain's rows of a frame band by band, as a render's row tail runs them, with the
// tape looks' round grain and the film looks' clumped grain (items_per_second counts
// pixels).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "kinoro/common/detail/lanes.h"
#include "kinoro/grain/grain.h"
#include "kinoro/image/detail/bounded_pow.h"
#include "kinoro/image/detail/transfer_pow.h"
#include "kinoro/noise/detail/noise_lanes.h"

namespace kinoro {
namespace {

// The path of a lane count, or false (and the state told) where the processor lacks it.
bool path_of(benchmark::State& state, lanes::Path& p) {
  const auto lane_count = state.range(0);
  p = lane_count == 16 ? lanes::Path::Sixteen
      : lane_count == 8 ? lanes::Path::Eight
      : lane_count == 4 ? lanes::Path::Four
                        : lanes::Path::One;
  if (p > lanes::path()) {
    state.SkipWithError("the processor lacks these lanes");
    return false;
  }
  return true;
}

void BM_GaussianRow(benchmark::State& state) {
  lanes::Path p;
  if (!path_of(state, p)) return;
  constexpr std::size_t kRow = 1920;
  std::vector<float> out(kRow);
  std::uint32_t iy = 0;
  for (auto _ : state) {
    noise::gaussian_row_on(p, 0, iy++, 7, 2003, 0x00C50001u, out.data(), kRow);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRow));
}
BENCHMARK(BM_GaussianRow)->Arg(16)->Arg(8)->Arg(4)->Arg(1);

// A row of the film looks' gaussian grain values (deviates times 0.45), signed.
constexpr std::size_t kClumpRow = 2048;
std::vector<float> clump_row(lanes::Path p) {
  std::vector<float> grain(kClumpRow);
  noise::gaussian_row_on(p, 0, 1, 7, 2003, 0u, grain.data(), kClumpRow);
  for (float& v : grain) v *= 0.45f;
  return grain;
}

// |v|^0.55 of a row of gaussian grain magnitudes, by the bounded form (kBounded) or the
// full one.
template <bool kBounded>
void BM_ClumpPower(benchmark::State& state) {
  lanes::Path p;
  if (!path_of(state, p)) return;
  constexpr std::size_t kRow = kClumpRow;
  std::vector<float> grain = clump_row(p);
  for (float& v : grain) v = std::fabs(v);
  std::vector<float> out(kRow);
  for (auto _ : state) {
    lanes::on_widest_path(p, [&](auto w) __attribute__((always_inline)) {
      using V = typename decltype(w)::type;
      constexpr std::size_t n = lanes::kWidth<V>;
      for (std::size_t i = 0; i < kRow; i += n) {
        const V x = lanes::load<V>(grain.data() + i);
        if constexpr (kBounded) {
          lanes::store(out.data() + i, color::bounded_pow::pow_0_55(x));
        } else {
          lanes::store(out.data() + i,
                       color::transfer_pow::pow_lanes(x, color::transfer_pow::k_0_55));
        }
      }
    });
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRow));
}
BENCHMARK(BM_ClumpPower<true>)->Arg(16)->Arg(8)->Arg(4)->Arg(1);
BENCHMARK(BM_ClumpPower<false>)->Arg(16)->Arg(8)->Arg(4)->Arg(1);

// The same row's signed values clumped in place over the array on sixteen lanes, as the
// grain runs the power: its sign kept, the lanes left to the exact form settled per block.
void BM_ClumpArray(benchmark::State& state) {
  lanes::Path p;
  if (!path_of(state, p)) return;
  constexpr std::size_t kRow = kClumpRow;
  const std::vector<float> grain = clump_row(p);
  std::vector<float> out(kRow);
  for (auto _ : state) {
    out = grain;
    lanes::on_widest_path(p, [&](auto w) __attribute__((always_inline)) {
      using V = typename decltype(w)::type;
      color::bounded_pow::pow_arrays<color::bounded_pow::Exponent0_55, V>(
          out.data(), out.data(), kRow,
          [](auto x) __attribute__((always_inline)) {
            using T = decltype(x);
            return lanes::as<T>(lanes::as<lanes::IntOf<T>>(x) & 0x7FFFFFFF);
          },
          [](auto x, auto power) __attribute__((always_inline)) {
            using T = decltype(x);
            using I = lanes::IntOf<T>;
            return lanes::as<T>(lanes::as<I>(power) |
                                (lanes::as<I>(x) & static_cast<std::int32_t>(0x80000000u)));
          });
    });
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRow));
}
BENCHMARK(BM_ClumpArray)->Arg(16);

// A frame of width × (width × 9 / 16) pixels grained sixteen rows at a time on the lanes
// the processor has, each band first copied from a smooth gradient (as the stage before
// would write it), with a tape look's grain (round, scale 0.55) or a film look's (clumped,
// scale 0.45).
void BM_GrainRows(benchmark::State& state) {
  const auto width = static_cast<std::size_t>(state.range(0));
  const std::size_t height = width * 9 / 16;
  constexpr std::size_t kBand = 16;
  noise::NoiseLayer layer;
  layer.intensity = 0.14f;
  layer.monochrome = 0.85f;
  layer.shadowAmount = 0.7f;
  layer.midtoneAmount = 0.85f;
  layer.highlightAmount = 0.25f;
  const bool clumped = state.range(1) != 0;
  layer.scale = clumped ? 0.45f : 0.55f;
  layer.shape = clumped ? noise::Shape::Clumped : noise::Shape::Round;
  std::vector<float> source(width * kBand * 4);
  for (std::size_t y = 0; y < kBand; ++y) {
    for (std::size_t x = 0; x < width; ++x) {
      float* px = source.data() + (y * width + x) * 4;
      const float fx = static_cast<float>(x) / static_cast<float>(width);
      px[0] = fx;
      px[1] = 1.0f - fx;
      px[2] = static_cast<float>(y) / kBand;
      px[3] = 1.0f;
    }
  }
  std::vector<float> band(source.size());
  std::int64_t frame = 0;
  for (auto _ : state) {
    const grain::Rows rows(layer, ModuleCall::at(1.0f, frame++, 30.0f), width, height);
    for (std::size_t y0 = 0; y0 < height; y0 += kBand) {
      const std::size_t y1 = std::min(height, y0 + kBand);
      std::copy(source.begin(), source.begin() + static_cast<std::ptrdiff_t>((y1 - y0) * width * 4),
                band.begin());
      rows.run(band.data(), y0, y1);
    }
    benchmark::DoNotOptimize(band.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * width * height));
}
BENCHMARK(BM_GrainRows)->Args({1920, 0})->Args({1920, 1})->Args({3840, 0})->Args({3840, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kinoro
