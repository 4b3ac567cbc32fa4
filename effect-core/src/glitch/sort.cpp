// Pixel sort: in rows that the row gate lets through, runs of bright pixels are reordered
// darkest first.

#include <algorithm>
#include <cmath>

#include "glitch_run.h"

namespace kinoro::glitch {

void plan_sort(const Context& run, Plan& plan) {
  const float s = run.a * run.E.pixelSort;
  if (!(s > kStageOn)) return;
  plan.sort = true;
  plan.sort_s = s;
  const std::uint64_t max_len = trunc_u(num::max_num((run.a * run.E.sortLength) * run.Wf, 4.0f));
  plan.sort_L = static_cast<float>(max_len);
  plan.sort_thr = run.E.sortThreshold;
}

void sort_row(float* row, std::size_t y, const Context& run, const Plan& plan, RowScratch& s) {
  const float g = noise::value_noise(0.035f * static_cast<float>(y), static_cast<std::uint32_t>(run.F),
                                     run.seed, 0x5027);
  if (g > plan.sort_s) return;
  const std::size_t W = run.W;
  const float thr = plan.sort_thr;
  auto below = [&](std::size_t x) {
    const float* p = row + x * 4;
    return luma(p[0], p[1], p[2]) < thr;  // NaN luma is not below
  };
  std::size_t x = 0;
  while (x < W) {
    if (below(x)) {
      ++x;
      continue;
    }
    const float u = noise::hash01(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 41,
                                  run.seed, 0x5028);
    const std::uint64_t cap = trunc_u(num::max_num(((u * 1.15f) + 0.35f) * plan.sort_L, 3.0f));
    std::size_t n = 1;
    while (x + n < W && n < cap && !below(x + n)) ++n;
    if (n > 2) {
      // Keys and original positions; NaN keys sort after every number, so the order is a
      // strict weak one and runs without NaN come out in plain stable luma order.
      s.keys.resize(n);
      s.order.resize(n);
      s.triples.resize(n * 3);
      for (std::size_t k = 0; k < n; ++k) {
        const float* p = row + (x + k) * 4;
        s.keys[k] = luma(p[0], p[1], p[2]);
        s.order[k] = static_cast<std::uint32_t>(k);
        s.triples[k * 3 + 0] = p[0];
        s.triples[k * 3 + 1] = p[1];
        s.triples[k * 3 + 2] = p[2];
      }
      const float* keys = s.keys.data();
      std::stable_sort(s.order.begin(), s.order.end(), [keys](std::uint32_t i, std::uint32_t j) {
        const float a = keys[i], b = keys[j];
        if (std::isnan(a)) return false;
        if (std::isnan(b)) return true;
        return a < b;
      });
      for (std::size_t k = 0; k < n; ++k) {
        float* p = row + (x + k) * 4;
        const float* q = s.triples.data() + s.order[k] * 3;
        p[0] = q[0];
        p[1] = q[1];
        p[2] = q[2];
      }
    }
    x += n;
  }
}

}  // namespace kinoro::glitch
