// Luma and chroma bands: each scan line is low-passed to its channel's bandwidth by
// three running-sum box passes; luma then gets sharpening, ringing after edges, a
// trailing smear and a ghost; chroma is delayed, rotated in hue, reduced and optionally
// averaged with the line above.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "kinoro/common/lanes.h"
#include "kinoro/common/numerics.h"
#include "kinoro/common/pool.h"
#include "kinoro/noise/noise.h"
#include "vhs_internal.h"

namespace kinoro::vhs {
namespace {

constexpr float kPi = 3.14159265f;
// Rows per pool job; every row starts afresh, so the grouping never shows in a result.
constexpr std::size_t kRowsPerJob = 8;

using lanes::F4;

template <class T>
KN_LANE T ld(const float* p, std::size_t x) {
  if constexpr (std::is_same_v<T, float>) {
    return p[x];
  } else {
    return lanes::load<T>(p + x);
  }
}
template <class T>
KN_LANE void st(float* p, std::size_t x, T v) {
  if constexpr (std::is_same_v<T, float>) {
    p[x] = v;
  } else {
    lanes::store(p + x, v);
  }
}

// Running sums of a box pass over N rows of n values in lockstep (independent chains
// side by side keep the processor busy): d[k][x] holds the sum of row k's window at x.
template <std::size_t N>
void box_sums(const float* const (&s)[N], float* const (&d)[N], std::size_t n, std::size_t r) {
  const std::size_t last = n - 1;
  float sum[N];
  const std::size_t top = r < last ? r : last;
  for (std::size_t k = 0; k < N; ++k) {
    sum[k] = s[k][0] * static_cast<float>(r + 1);
    for (std::size_t j = 1; j <= top; ++j) sum[k] = sum[k] + s[k][j];
    if (n <= r) sum[k] = sum[k] + s[k][last] * static_cast<float>(r + 1 - n);
  }
  // Three stretches: the window's left edge clamped, the free middle, the right edge
  // clamped. Each step adds the value entering and drops the value leaving.
  std::size_t x = 0;
  for (; x < n && x < r; ++x) {
    const std::size_t in = x + r + 1 < last ? x + r + 1 : last;
    for (std::size_t k = 0; k < N; ++k) {
      d[k][x] = sum[k];
      sum[k] = sum[k] + (s[k][in] - s[k][0]);
    }
  }
  for (; x + r + 1 <= last; ++x) {
    for (std::size_t k = 0; k < N; ++k) {
      d[k][x] = sum[k];
      sum[k] = sum[k] + (s[k][x + r + 1] - s[k][x - r]);
    }
  }
  for (; x < n; ++x) {
    for (std::size_t k = 0; k < N; ++k) {
      d[k][x] = sum[k];
      sum[k] = sum[k] + (s[k][last] - s[k][x - r]);
    }
  }
}

void divide_row(float* d, std::size_t n, float divisor) {
  std::size_t x = 0;
  const F4 dv = lanes::splat<F4>(divisor);
  for (; x + 4 <= n; x += 4) lanes::store(d + x, lanes::load<F4>(d + x) / dv);
  for (; x < n; ++x) d[x] = d[x] / divisor;
}

template <class V>
KN_LANE void ring_lanes(const float* row, float* e, std::size_t begin, std::size_t end,
                        const LumaBand& b) {
  constexpr std::size_t W = lanes::kWidth<V>;
  std::size_t x = begin;
  for (; x + W <= end; x += W) {
    const V here = lanes::load<V>(row + x);
    V sum = luma_ring_term(here, lanes::load<V>(row + x - 1), b.ring_weight[0], b.ring_sine[0]);
    for (std::uint32_t k = 2; k <= b.ring_taps; ++k) {
      sum = sum + luma_ring_term(here, lanes::load<V>(row + x - k), b.ring_weight[k - 1],
                                 b.ring_sine[k - 1]);
    }
    lanes::store(e + x, sum);
  }
  for (; x < end; ++x) {
    float sum = luma_ring_term(row[x], row[x - 1], b.ring_weight[0], b.ring_sine[0]);
    for (std::uint32_t k = 2; k <= b.ring_taps; ++k) {
      sum = sum + luma_ring_term(row[x], row[x - k], b.ring_weight[k - 1], b.ring_sine[k - 1]);
    }
    e[x] = sum;
  }
}

__attribute__((target("avx2"))) void ring_avx2(const float* row, float* e, std::size_t begin,
                                               std::size_t end, const LumaBand& b) {
  ring_lanes<lanes::F8>(row, e, begin, end, b);
}

// The ringing sums of a row into e.
void ring_sums(const float* row, float* e, std::size_t w, const LumaBand& b) {
  const std::size_t taps = b.ring_taps;
  // Near the left edge the taps repeat the first pixel.
  const std::size_t edge = taps < w ? taps : w;
  for (std::size_t x = 0; x < edge; ++x) {
    float sum = 0.0f;
    for (std::size_t k = 1; k <= taps; ++k) {
      const float back = row[k <= x ? x - k : 0];
      const float term = luma_ring_term(row[x], back, b.ring_weight[k - 1], b.ring_sine[k - 1]);
      sum = k == 1 ? term : sum + term;
    }
    e[x] = sum;
  }
  if (edge >= w) return;
  if (lanes::has_avx2()) {
    ring_avx2(row, e, edge, w, b);
  } else {
    ring_lanes<F4>(row, e, edge, w, b);
  }
}

// The luma row job after its band limit; copy holds the row as it came in.
void luma_row_rest(float* row, float* copy, float* scratch, std::size_t w, const LumaBand& b) {
  if (b.sharpen > 1e-4f) {
    for (std::size_t x = 0; x < w; ++x) row[x] = luma_sharpen(row[x], copy[x], b.sharpen);
  }
  if (b.ring > 0.001f && b.ring_taps > 0) {
    ring_sums(row, scratch, w, b);
    for (std::size_t x = 0; x < w; ++x) row[x] = luma_ring_add(row[x], scratch[x], b.ring_gain);
  }
  if (b.smear > 0.001f) {
    float p = row[0];
    for (std::size_t x = 0; x < w; ++x) {
      p = luma_smear_step(p, row[x], b.smear_k);
      row[x] = p;
    }
  }
  if (b.ghost_mix > 0.001f && b.ghost_offset < w) {
    std::memcpy(copy, row, w * sizeof(float));
    const float inv = 1.0f / (1.0f + b.ghost_mix);
    const std::size_t off = b.ghost_offset;
    for (std::size_t x = 0; x < w; ++x) {
      row[x] = luma_ghost(row[x], copy[x >= off ? x - off : 0], inv, b.ghost_mix);
    }
  }
}

// Values of the chroma stage derived once per frame.
struct ChromaBand {
  float sigma, delay, hue_drift, phase_error, phase_noise, steady;
  bool lose;
  float keep;
  // Taps of the chroma delay (the same on every row), or null without a delay.
  const std::uint32_t* taps_x0;
  const float* taps_frac;
};

// Rotates chroma at columns x.. by phi (sine s, cosine co) and scales it.
template <class T>
KN_LANE void rotate_pixel(float* I, float* Q, std::size_t x, T phi, T s, T co, bool lose,
                          float keep) {
  T i = ld<T>(I, x);
  T q = ld<T>(Q, x);
  const T ap = lanes::sel(phi < 0.0f, -phi, phi);
  const auto turn = ap > 1e-6f;
  const T ni = co * i - s * q;
  const T nq = s * i + co * q;
  i = lanes::sel(turn, ni, i);
  q = lanes::sel(turn, nq, q);
  if (lose) {
    i = i * keep;
    q = q * keep;
  }
  st<T>(I, x, i);
  st<T>(Q, x, q);
}

// Per-pixel phase noise on top of the line's angle, for columns begin..end.
template <class V>
KN_LANE void hue_noise_lanes(float* I, float* Q, std::size_t begin, std::size_t end,
                             std::uint32_t y, float theta, const ChromaBand& c, const VhsFrame& f) {
  using U = typename Ints<V>::U;
  constexpr std::size_t W = lanes::kWidth<V>;
  for (std::size_t x = begin; x + W <= end; x += W) {
    U ix;
    if constexpr (std::is_same_v<V, float>) {
      ix = static_cast<std::uint32_t>(x);
    } else {
      for (std::size_t k = 0; k < W; ++k) ix[k] = static_cast<std::uint32_t>(x + k);
    }
    const V h = hash01_lanes<V>(ix, y, f.frame, f.seed, 0xABCDE0u);
    const V phi = theta + c.phase_noise * (h - 0.5f);
    V s;
    V co;
    if constexpr (std::is_same_v<V, float>) {
      sincos_one(phi, s, co);
    } else {
      sincos_reduced<V>(phi, s, co);
      for (std::size_t k = 0; k < W; ++k) {
        if (!(std::fabs(phi[k]) <= kSinCosReach)) {
          // Vector elements cannot bind to references on every compiler: go through floats.
          float sk = 0.0f;
          float ck = 0.0f;
          sincos_one(phi[k], sk, ck);
          s[k] = sk;
          co[k] = ck;
        }
      }
    }
    rotate_pixel<V>(I, Q, x, phi, s, co, c.lose, c.keep);
  }
}

__attribute__((target("avx2"))) void hue_noise_avx2(float* I, float* Q, std::size_t begin,
                                                    std::size_t end, std::uint32_t y, float theta,
                                                    const ChromaBand& c, const VhsFrame& f) {
  hue_noise_lanes<lanes::F8>(I, Q, begin, end, y, theta, c, f);
}

void chroma_row(float* I, float* Q, float* scratch, float* ci, float* cq, std::size_t y,
                std::size_t w, const ChromaBand& c, const VhsFrame& f) {
  lowpass_rows2(I, Q, scratch, ci, w, c.sigma);
  if (c.taps_x0 != nullptr) {
    std::memcpy(ci, I, w * sizeof(float));
    std::memcpy(cq, Q, w * sizeof(float));
    apply_taps(ci, c.taps_x0, c.taps_frac, w, I);
    apply_taps(cq, c.taps_x0, c.taps_frac, w, Q);
  }
  const float yf = static_cast<float>(y);
  const float theta =
      c.hue_drift * (2.0f * noise::value_noise(0.5f * yf, f.frame, f.seed, 0xC01042u) - 1.0f) +
      c.steady;
  const std::uint32_t yi = static_cast<std::uint32_t>(y);
  if (c.phase_noise > 1e-5f) {
    std::size_t done = 0;
    if (lanes::has_avx2()) {
      done = w - w % 8;
      hue_noise_avx2(I, Q, 0, done, yi, theta, c, f);
    } else {
      done = w - w % 4;
      hue_noise_lanes<F4>(I, Q, 0, done, yi, theta, c, f);
    }
    hue_noise_lanes<float>(I, Q, done, w, yi, theta, c, f);
    return;
  }
  // One angle for the whole line.
  if (!(std::fabs(theta) > 1e-6f) && !c.lose) return;
  float st = 0.0f;
  float ct = 1.0f;
  sincos_one(theta, st, ct);
  for (std::size_t x = 0; x < w; ++x) {
    rotate_pixel<float>(I, Q, x, theta, st, ct, c.lose, c.keep);
  }
}

// Each chroma row becomes the mean of itself and the row above (row 0 stays). Rows are
// cut into stretches on the pool; the row above each stretch is saved first, and each
// stretch runs bottom-up so every row still reads its upper neighbour as it was.
void vertical_blend(std::vector<float>& plane, std::size_t w, std::size_t h) {
  constexpr std::size_t kStretch = 32;
  const std::size_t stretches = (h + kStretch - 1) / kStretch;
  std::vector<float> above(stretches * w);
  for (std::size_t s = 1; s < stretches; ++s) {
    std::memcpy(above.data() + s * w, plane.data() + (s * kStretch - 1) * w, w * sizeof(float));
  }
  pool::parallel_rows(stretches, [&](std::size_t s) {
    const std::size_t begin = s * kStretch;
    const std::size_t end = begin + kStretch < h ? begin + kStretch : h;
    for (std::size_t y = end; y-- > begin;) {
      if (y == 0) break;
      float* row = plane.data() + y * w;
      const float* up = y == begin ? above.data() + s * w : row - w;
      for (std::size_t x = 0; x < w; ++x) row[x] = (row[x] + up[x]) * 0.5f;
    }
  });
}

}  // namespace

std::uint32_t box_radius_for_sigma(std::size_t length, float sigma) {
  if (sigma < 0.35f) return 0;
  const float r = num::round_away((std::sqrt(sigma * (sigma * 12.0f) / 3.0f + 1.0f) - 1.0f) * 0.5f);
  std::uint32_t ri = num::to_u32(num::max_num(r, 1.0f));
  if (ri < 1) ri = 1;
  const std::size_t cap = length / 3 + 1;
  return cap < ri ? static_cast<std::uint32_t>(cap) : ri;
}

void box_blur_row(const float* source, float* destination, std::size_t n, std::size_t radius) {
  if (n == 0) return;
  const std::size_t r = n == 1 ? (radius < 1 ? radius : 1) : (radius < n - 1 ? radius : n - 1);
  const float* const src[1] = {source};
  float* const dst[1] = {destination};
  box_sums<1>(src, dst, n, r);
  divide_row(destination, n, static_cast<float>(2 * r + 1));
}

void lowpass_row(float* row, float* scratch, std::size_t n, float sigma) {
  const std::uint32_t r = box_radius_for_sigma(n, sigma);
  if (r == 0) return;
  box_blur_row(row, scratch, n, r);
  box_blur_row(scratch, row, n, r);
  box_blur_row(row, scratch, n, r);
  std::memcpy(row, scratch, n * sizeof(float));
}

// lowpass_row on two rows at once (row a with scratch sa, row b with sb): the same
// values, with the two rows' running sums side by side.
void lowpass_rows2(float* a, float* b, float* sa, float* sb, std::size_t n, float sigma) {
  const std::uint32_t r = box_radius_for_sigma(n, sigma);
  if (r == 0) return;
  if (n == 1) {
    lowpass_row(a, sa, n, sigma);
    lowpass_row(b, sb, n, sigma);
    return;
  }
  const std::size_t rr = r < n - 1 ? r : n - 1;
  const float div = static_cast<float>(2 * rr + 1);
  auto pass = [&](float* s0, float* s1, float* d0, float* d1) {
    const float* const src[2] = {s0, s1};
    float* const dst[2] = {d0, d1};
    box_sums<2>(src, dst, n, rr);
    divide_row(d0, n, div);
    divide_row(d1, n, div);
  };
  pass(a, b, sa, sb);
  pass(sa, sb, a, b);
  pass(a, b, sa, sb);
  std::memcpy(a, sa, n * sizeof(float));
  std::memcpy(b, sb, n * sizeof(float));
}

LumaBand luma_band_values(const VhsResolved& r, const VhsFrame& f) {
  const float a = f.amount;
  const std::size_t w = f.width;
  LumaBand b;
  b.sigma = f.luma_sigma;
  b.sharpen = a * r.sharpenIntensity;
  b.ring = a * r.ringingIntensity;
  b.ring_gain = detail::LumaOps<float>::kn_luma_ring_gain(b.ring);
  const std::uint32_t taps = num::to_u32(num::clamp_num(r.ringingPower, 1.0f, 8.0f));
  const std::size_t K = std::min<std::size_t>(w / 2 + 1, 2 * std::size_t{taps} + 1);
  b.ring_taps = K >= 2 ? static_cast<std::uint32_t>(K - 1) : 0;
  detail::LumaOps<float>::kn_luma_ring_tables(r.ringingFrequency, r.ringingPower, b.ring_taps,
                                              b.ring_weight, b.ring_sine);
  b.smear = a * r.lumaSmear;
  b.smear_k = detail::LumaOps<float>::kn_luma_smear_k(b.smear);
  b.ghost_mix = num::clamp(a * r.ghosting, 0.0f, 1.0f);
  b.ghost_offset = static_cast<std::size_t>(std::max<std::uint32_t>(
      num::to_u32(num::round_away(r.ghostOffset * static_cast<float>(w))), 2));
  return b;
}

void luma_band(Planes& planes, const VhsResolved& r, const VhsFrame& f) {
  const LumaBand b = luma_band_values(r, f);
  const std::size_t w = planes.width;
  pool::parallel_for_chunks(planes.height, kRowsPerJob, [&](std::size_t begin, std::size_t end) {
    float* work = scratch_floats(w * 4);
    float* copy0 = work;
    float* copy1 = work + w;
    float* s0 = work + 2 * w;
    float* s1 = work + 3 * w;
    std::size_t y = begin;
    // Rows in pairs through the band limit, then each on its own.
    for (; y + 2 <= end; y += 2) {
      float* r0 = planes.y_row(y);
      float* r1 = planes.y_row(y + 1);
      std::memcpy(copy0, r0, w * sizeof(float));
      std::memcpy(copy1, r1, w * sizeof(float));
      lowpass_rows2(r0, r1, s0, s1, w, b.sigma);
      luma_row_rest(r0, copy0, s0, w, b);
      luma_row_rest(r1, copy1, s1, w, b);
    }
    for (; y < end; ++y) {
      float* r0 = planes.y_row(y);
      std::memcpy(copy0, r0, w * sizeof(float));
      lowpass_row(r0, s0, w, b.sigma);
      luma_row_rest(r0, copy0, s0, w, b);
    }
  });
}

void chroma_band(Planes& planes, const VhsResolved& r, const VhsFrame& f) {
  const float a = f.amount;
  ChromaBand c;
  c.sigma = f.chroma_sigma;
  c.delay = f.chroma_delay;
  c.hue_drift = a * r.lineHueDrift;
  c.phase_error = a * r.chromaPhaseError;
  c.phase_noise = a * r.chromaPhaseNoise;
  const float sat_loss = num::clamp(a * r.saturationLoss, 0.0f, 1.0f);
  const float chroma_loss = num::clamp(a * r.chromaLoss, 0.0f, 1.0f);
  c.lose = sat_loss > 0.0f || chroma_loss > 0.0f;
  c.keep = (1.0f - sat_loss) * (1.0f - chroma_loss);
  // The steady phase error, wandering slowly with time by up to ±60 %.
  const float wander = 2.0f * noise::value_noise(1.3f * f.time, 0, f.seed, 0xC01043u) - 1.0f;
  c.steady = c.phase_error + c.phase_error * wander * 0.6f;
  const std::size_t w = planes.width;
  // Chroma moves to the right of luma by the delay.
  std::vector<std::uint32_t> taps_x0;
  std::vector<float> taps_frac;
  c.taps_x0 = nullptr;
  c.taps_frac = nullptr;
  if (std::fabs(c.delay) > 0.05f) {
    taps_x0.resize(w);
    taps_frac.resize(w);
    shift_taps(c.delay, w, taps_x0.data(), taps_frac.data());
    c.taps_x0 = taps_x0.data();
    c.taps_frac = taps_frac.data();
  }
  pool::parallel_for_chunks(planes.height, kRowsPerJob, [&](std::size_t begin, std::size_t end) {
    float* work = scratch_floats(w * 3);
    for (std::size_t y = begin; y < end; ++y) {
      chroma_row(planes.i_row(y), planes.q_row(y), work, work + w, work + 2 * w, y, w, c, f);
    }
  });
  if (r.chromaVerticalBlend) {
    vertical_blend(planes.i, w, planes.height);
    vertical_blend(planes.q, w, planes.height);
  }
}

}  // namespace kinoro::vhs
