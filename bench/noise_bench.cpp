// Rows of gaussian deviates (noise::gaussian_row) on every lane path the processor has:
// sixteen, eight and four lanes and one float at a time, on one thread (items_per_second
// counts deviates); and the clumped grain's power |v|^0.55 of a row of gaussian grain
// values, by the bounded form and by the full form (items_per_second counts values).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "kinoro/common/lanes.h"
#include "kinoro/image/bounded_pow.h"
#include "kinoro/image/transfer_pow.h"
#include "kinoro/noise/noise_lanes.h"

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

// |v|^0.55 of a row of gaussian grain magnitudes, by the bounded form (kBounded) or the
// full one.
template <bool kBounded>
void BM_ClumpPower(benchmark::State& state) {
  lanes::Path p;
  if (!path_of(state, p)) return;
  constexpr std::size_t kRow = 2048;
  std::vector<float> grain(kRow);
  noise::gaussian_row_on(p, 0, 1, 7, 2003, 0u, grain.data(), kRow);
  for (float& v : grain) v = std::fabs(v * 0.45f);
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

}  // namespace
}  // namespace kinoro
