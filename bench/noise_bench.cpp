// Rows of gaussian deviates (noise::gaussian_row) on every lane path the processor has:
// sixteen, eight and four lanes and one float at a time, on one thread (items_per_second
// counts deviates).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "kinoro/common/lanes.h"
#include "kinoro/noise/noise_lanes.h"

namespace kinoro {
namespace {

void BM_GaussianRow(benchmark::State& state) {
  const auto lane_count = state.range(0);
  const lanes::Path p = lane_count == 16 ? lanes::Path::Avx512
                        : lane_count == 8 ? lanes::Path::Avx2
                        : lane_count == 4 ? lanes::Path::Sse2
                                          : lanes::Path::Scalar;
  if (p > lanes::path()) {
    state.SkipWithError("the processor lacks these lanes");
    return;
  }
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

}  // namespace
}  // namespace kinoro
