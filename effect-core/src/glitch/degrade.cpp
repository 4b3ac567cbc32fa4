// Digital degradation: compression blocks (the frame pulled toward block averages) and
// posterisation.

#include <algorithm>

#include "glitch_run.h"
#include "kinoro/common/detail/lanes.h"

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
  // Each block's R, G and B sums, one four-lane vector per block (its alpha lane sums
  // alpha and is never used), run over its pixels row by row, left to right. Four whole
  // blocks side by side run as four chains of additions, each in its block's own order,
  // rather than one chain waiting on every addition.
  s.sums.assign(n_blocks * 4, 0.0f);
  float* sums = s.sums.data();
  using lanes::F4;
  for (std::size_t r = 0; r < n_rows; ++r) {
    const float* row = rows + r * W * 4;
    std::size_t j = 0;
    for (; (j + 4) * e <= W; j += 4) {
      float* sum = sums + j * 4;
      F4 s0 = lanes::load<F4>(sum), s1 = lanes::load<F4>(sum + 4);
      F4 s2 = lanes::load<F4>(sum + 8), s3 = lanes::load<F4>(sum + 12);
      const float* p = row + j * e * 4;
      for (std::size_t i = 0; i < e; ++i) {
        s0 = s0 + lanes::load<F4>(p + i * 4);
        s1 = s1 + lanes::load<F4>(p + (e + i) * 4);
        s2 = s2 + lanes::load<F4>(p + (2 * e + i) * 4);
        s3 = s3 + lanes::load<F4>(p + (3 * e + i) * 4);
      }
      lanes::store(sum, s0);
      lanes::store(sum + 4, s1);
      lanes::store(sum + 8, s2);
      lanes::store(sum + 12, s3);
    }
    for (; j < n_blocks; ++j) {
      const std::size_t x_end = std::min(W, (j + 1) * e);
      F4 sum = lanes::load<F4>(sums + j * 4);
      for (std::size_t x = j * e; x < x_end; ++x) sum = sum + lanes::load<F4>(row + x * 4);
      lanes::store(sums + j * 4, sum);
    }
  }
  // Each pixel pulled toward its block's average: keep × p + k × average.
  const float k = plan.compress_k;
  const float keep = 1.0f - k;
  lanes::by_widest_path([&](auto w) __attribute__((always_inline)) {
    using V = typename decltype(w)::type;
    constexpr std::size_t kw = lanes::kWidth<V>;
    for (std::size_t j = 0; j < n_blocks; ++j) {
      const std::size_t x_end = std::min(W, (j + 1) * e);
      const float count = static_cast<float>(std::max<std::size_t>((x_end - j * e) * n_rows, 1));
      const F4 pull = k * (lanes::load<F4>(sums + j * 4) / count);
      V add{};
      if constexpr (kw > 1) {
        for (std::size_t i = 0; i < kw; ++i) add[i] = pull[i % 4];
      }
      for (std::size_t r = 0; r < n_rows; ++r) {
        float* row = rows + r * W * 4;
        std::size_t i = j * e * 4;
        const std::size_t end = x_end * 4;
        if constexpr (kw > 1) {
          const auto alpha = lanes::alpha_lanes<V>();
          for (; i + kw <= end; i += kw) {
            const V p = lanes::load<V>(row + i);
            lanes::store(row + i, lanes::sel(alpha, p, (keep * p) + add));
          }
        }
        for (; i < end; ++i) {
          if (i % 4 != 3) row[i] = (keep * row[i]) + pull[i % 4];
        }
      }
    }
  });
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
  // Every sample of R, G and B limited to 0..1, times q, rounded half away from zero and
  // divided by q. v × q lies in [0, q] with q below 63, or is NaN, so the rounding is
  // truncation plus one where the fraction reaches one half; zeros and NaN keep their
  // value (and sign).
  lanes::by_widest_path([&](auto w) __attribute__((always_inline)) {
    using V = typename decltype(w)::type;
    lanes::map_rgb<V>(row, row, W, [q](auto x) __attribute__((always_inline)) {
      using U = decltype(x);
      const U v = lanes::clamp(x, 0.0f, 1.0f);
      const U y = v * q;
      const auto positive = y > 0.0f;
      U whole;
      if constexpr (lanes::kWidth<U> == 1) {
        whole = static_cast<float>(static_cast<std::int32_t>(positive ? y : 0.0f));
      } else {
        whole = __builtin_convertvector(__builtin_convertvector(lanes::sel(positive, y, U{}), lanes::IntOf<U>), U);
      }
      U r = lanes::sel((y - whole) >= 0.5f, whole + 1.0f, whole);
      r = lanes::sel(positive, r, y);
      return r / q;
    });
  });
}

}  // namespace kinoro::glitch
