// Digital degradation: compression blocks (the frame pulled toward block averages) and
// posterisation.

#include <algorithm>

#include "glitch_run.h"
#include "kinoro/common/lanes.h"

namespace kinoro::glitch {

// Posterisation runs only below this many levels.
inline constexpr float kPosterizeOff = 63.0f;

void plan_compression(const Context& run, Plan& plan) {
  const float s = run.a * run.E.compression;
  if (!(s > kStageOn)) return;
  const float scale = num::max_num(run.Wf / 720.0f, 0.5f);
  const std::uint64_t e = trunc_u(num::max_num(num::round_away(scale * run.E.compressionBlock), 2.0f));
  // An edge past both sides already makes the whole frame one block.
  plan.block_edge = static_cast<std::size_t>(std::min<std::uint64_t>(e, std::max(run.W, run.H)));
  plan.compress_k = num::clamp(run.a * run.E.compressionStrength, 0.0f, 1.0f);
  plan.compress = true;
}

void compress_band(float* rows, std::size_t n_rows, const Context& run, const Plan& plan,
                   RowScratch& s) {
  const std::size_t W = run.W;
  const std::size_t e = plan.block_edge;
  const std::size_t n_blocks = (W + e - 1) / e;
  s.sums.assign(n_blocks * 3, 0.0f);
  float* sums = s.sums.data();
  // Each block's sums run over its pixels row by row, left to right.
  for (std::size_t r = 0; r < n_rows; ++r) {
    const float* row = rows + r * W * 4;
    for (std::size_t j = 0; j < n_blocks; ++j) {
      const std::size_t x_end = std::min(W, (j + 1) * e);
      float sr = sums[j * 3 + 0], sg = sums[j * 3 + 1], sb = sums[j * 3 + 2];
      for (std::size_t x = j * e; x < x_end; ++x) {
        sr = sr + row[x * 4 + 0];
        sg = sg + row[x * 4 + 1];
        sb = sb + row[x * 4 + 2];
      }
      sums[j * 3 + 0] = sr;
      sums[j * 3 + 1] = sg;
      sums[j * 3 + 2] = sb;
    }
  }
  const float k = plan.compress_k;
  const float keep = 1.0f - k;
  for (std::size_t j = 0; j < n_blocks; ++j) {
    const std::size_t x_end = std::min(W, (j + 1) * e);
    const float count = static_cast<float>(std::max<std::size_t>((x_end - j * e) * n_rows, 1));
    const float ar = sums[j * 3 + 0] / count;
    const float ag = sums[j * 3 + 1] / count;
    const float ab = sums[j * 3 + 2] / count;
    const float kr = k * ar, kg = k * ag, kb = k * ab;
    for (std::size_t r = 0; r < n_rows; ++r) {
      float* row = rows + r * W * 4;
      for (std::size_t x = j * e; x < x_end; ++x) {
        float* p = row + x * 4;
        p[0] = (keep * p[0]) + kr;
        p[1] = (keep * p[1]) + kg;
        p[2] = (keep * p[2]) + kb;
      }
    }
  }
}

void plan_posterize(const Context& run, Plan& plan) {
  const float levels = run.E.posterizeLevels;
  if (!(levels < kPosterizeOff)) return;  // NaN never runs
  const float a1 = std::min(run.a, 1.0f);
  const float lv = num::max_num((a1 * (levels - 64.0f)) + 64.0f, 2.0f);
  plan.posterize_q = lv - 1.0f;
  plan.posterize = true;
}

void posterize_row(float* row, std::size_t W, float q) {
  // One pixel per four-lane vector; the alpha lane is put back unchanged. v × q lies in
  // [0, q] with q below 63, or is NaN, so rounding half away from zero is truncation plus
  // one where the fraction reaches one half; zeros and NaN keep their value (and sign).
  using F4 = lanes::F4;
  typedef std::int32_t I4 __attribute__((vector_size(16)));
  const F4 zero = lanes::splat<F4>(0.0f), one = lanes::splat<F4>(1.0f);
  const F4 half = lanes::splat<F4>(0.5f), qv = lanes::splat<F4>(q);
  const I4 colour = {-1, -1, -1, 0};
  for (std::size_t i = 0; i < W * 4; i += 4) {
    const F4 x = lanes::load<F4>(row + i);
    F4 v = lanes::sel(x < zero, zero, x);
    v = lanes::sel(v > one, one, v);
    const F4 y = v * qv;
    const auto positive = y > zero;
    const F4 whole = __builtin_convertvector(__builtin_convertvector(lanes::sel(positive, y, zero), I4), F4);
    F4 r = lanes::sel((y - whole) >= half, whole + one, whole);
    r = lanes::sel(positive, r, y);
    lanes::store(row + i, lanes::sel(colour, r / qv, x));
  }
}

}  // namespace kinoro::glitch
