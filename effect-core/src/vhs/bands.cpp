// Luma and chroma bands: each scan line is low-passed to its channel's bandwidth by
// three running-sum box passes; luma then gets sharpening, ringing after edges, a
// trailing smear and a ghost; chroma is delayed, rotated in hue, reduced and optionally
// averaged with the line above.
//
// The filters carry a running value along the line, so lines go through them in groups
// side by side on vector lanes (lane_rows.h), each lane doing the one-line arithmetic of
// the shared row file on its own line.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "kinoro/common/detail/lanes.h"
#include "kinoro/common/numerics.h"
#include "kinoro/common/pool.h"
#include "kinoro/common/detail/with_flag.h"
#include "kinoro/noise/detail/noise.h"
#include "kinoro/noise/detail/noise_lanes.h"
#include "lane_rows.h"
#include "vhs_internal.h"

namespace kinoro::vhs {
namespace {

template <class V>
using Ops = detail::LumaOps<V>;

// The ringing's terms at the default ringing power (4: 2 × 4 + 1 taps, the first the
// pixel itself) on every line wider than 16 pixels.
constexpr std::uint32_t kUsualRingTerms = 8;

// The luma band of the group of lines in `copy`: the shared row's band, then the ghost.
// Returns where it is left, `row` or `scratch` (the other is work space).
template <class V>
KN_LANE V* luma_group(V* row, V* copy, V* scratch, std::size_t w, const LumaBand& b) {
  V weight[16];
  V sine[16];
  for (std::size_t k = 0; k < 16; ++k) {
    weight[k] = lanes::splat<V>(b.ring_weight[k]);
    sine[k] = lanes::splat<V>(b.ring_sine[k]);
  }
  const auto band = [&](std::size_t terms) __attribute__((always_inline)) {
    return Ops<V>::kn_luma_band(row, copy, scratch, w, b.box_r, b.sharpen, b.ring, terms, weight,
                                sine, b.smear);
  };
  // Each column's ringing sum runs over the terms in a loop; with their number known
  // here, the loop unrolls (the same operations in the same order).
  int in_scratch;
  if (b.ring_taps == kUsualRingTerms) {
    in_scratch = band(kUsualRingTerms);
  } else {
    in_scratch = band(b.ring_taps);
  }
  V* out = in_scratch != 0 ? scratch : row;
  if (b.ghost_mix > 0.001f && b.ghost_offset < w) {
    const float inv = 1.0f / (1.0f + b.ghost_mix);
    const std::size_t off = b.ghost_offset;
    // Right to left, in place: the column a ghost comes from lies to the left (or is
    // column 0, done last), so it still holds the band's value.
    for (std::size_t x = w; x-- > 0;) {
      out[x] = luma_ghost(out[x], out[x >= off ? x - off : 0], inv, b.ghost_mix);
    }
  }
  return out;
}

// Rotates chroma by phi (sine s, cosine co) where |phi| > 1e-6, then scales it by keep
// when there is a loss (kLose).
template <bool kLose, class V>
KN_LANE void rotate(V& i, V& q, V phi, V s, V co, float keep) {
  const V ap = lanes::sel(phi < 0.0f, -phi, phi);
  const auto turn = ap > 1e-6f;
  const V ni = co * i - s * q;
  const V nq = s * i + co * q;
  i = lanes::sel(turn, ni, i);
  q = lanes::sel(turn, nq, q);
  if constexpr (kLose) {
    i = i * keep;
    q = q * keep;
  }
}

// The salt of the per-pixel phase noise's hash.
constexpr std::uint32_t kPhaseSalt = 0xABCDE0u;

// True when the chroma takes a phase noise of this amount per pixel.
bool has_phase_noise(float amount) { return amount > 1e-5f; }

// The frame's values of the per-pixel phase noise, copied out of the band's values (the
// stores to the lines could otherwise be taken to change them).
struct PhaseNoise {
  float amount;
  float step;  // amount × 2^-32 (phase_offset)
  float keep;
  std::uint32_t frame;
};

// A pixel's phase noise amount × (u − 0.5), u = noise::unit_v(h), in one product: u is
// x × 2^-32 with x the hash as a float (a whole number), and scaling by a power of two
// leaves rounding alone while the results stay normal, so u − 0.5 is (x − 2^31) × 2^-32
// rounded once, and amount × that is (amount × 2^-32) × (x − 2^31) rounded once: x − 2^31
// is 0 or at least 1 in magnitude, and the amount of a phase noise above 1e-5, so no step
// leaves the normal floats.
template <class V>
KN_LANE V phase_offset(noise::LaneU<V> h, float step) {
  V x;
  if constexpr (noise::kScalar<V>) {
    x = static_cast<float>(h);
  } else {
    x = __builtin_convertvector(h, V);  // rounded to nearest, as unit_v
  }
  return step * (x - 2147483648.0f);
}

// How far the angles of a group of lines are known to reach: anywhere (sincos_lanes),
// within kSinCosReach (the polynomial with its reduction) or within the first octant
// (the polynomial alone).
enum class Reach { kAny, kReduced, kFirstOctant };

// Chroma of a column of lines `line` turned by the line's angle theta plus the pixel's
// phase noise, then reduced (kLose). `column` is the first round of the column's hash
// (ChromaBand::phase_columns): the rest of the hash gives noise::hash01_v of the pixel.
template <Reach kReach, bool kLose, class V>
KN_LANE void phase_turn(V& i, V& q, noise::LaneU<V> column, noise::LaneU<V> line, V theta,
                        PhaseNoise p) {
  const V phi = theta + phase_offset<V>(noise::hash_rest_v<V>(column, line, p.frame), p.step);
  V s, co;
  if constexpr (kReach == Reach::kFirstOctant) {
    sincos_first_octant<V>(phi, s, co);
  } else if constexpr (kReach == Reach::kReduced) {
    sincos_reduced<V>(phi, s, co);
  } else {
    sincos_lanes(phi, s, co);
  }
  rotate<kLose>(i, q, phi, s, co, p.keep);
}

// The reach of every angle theta + amount × (h − 0.5) with h in [0, 1]: |h − 0.5| ≤ 0.5,
// and rounding keeps the order of magnitudes, so the angles are at most
// |theta| + |amount| × 0.5 as rounded (kAny for NaN and infinities).
template <class V>
KN_LANE Reach phase_reach(V theta, float amount) {
  const V at = lanes::sel(theta < 0.0f, -theta, theta);
  const V top = at + std::fabs(amount) * 0.5f;
  if (!lanes::all_set(top <= kSinCosReach)) return Reach::kAny;
  float most = 0.0f;
  for (std::size_t r = 0; r < lanes::kWidth<V>; ++r) most = std::max(most, lane(top, r));
  return in_first_octant(most) ? Reach::kFirstOctant : Reach::kReduced;
}

// The chroma of column x of a group, from the band-limited group b: the delay's tap, or
// the column itself without a delay.
template <bool kTaps, class V>
KN_LANE V delayed(const V* b, std::size_t x, const ChromaBand& c) {
  if constexpr (kTaps) {
    return tap_between(b, c.taps_x0[x], c.taps_x1[x], c.taps_frac[x]);
  } else {
    return b[x];
  }
}

// The lines' I and Q, columns 0..w: turn(i, q, x) of the delayed band-limited chroma,
// put back into the lines `lines` at a time, a vector's width of columns after another.
template <bool kTaps, class V, class Turn>
KN_LANE void delay_and_turn(float* const* I, float* const* Q, std::size_t lines, const V* bi,
                            const V* bq, std::size_t w, const ChromaBand& c, Turn&& turn) {
  constexpr std::size_t W = lanes::kWidth<V>;
  V ti[W];
  V tq[W];
  for (std::size_t x = 0; x < w; x += W) {
    const std::size_t n = w - x < W ? w - x : W;
    for (std::size_t k = 0; k < n; ++k) {
      V i = delayed<kTaps>(bi, x + k, c);
      V q = delayed<kTaps>(bq, x + k, c);
      turn(i, q, x + k);
      ti[k] = i;
      tq[k] = q;
    }
    from_group(ti, I, n, lines, x);
    from_group(tq, Q, n, lines, x);
  }
}

// The chroma band of a group of lines gi, gq (`lines` of them, first line `first`) into
// the lines I and Q, before the vertical blend; lane r of the group holds line
// first + min(r, lines − 1). The band limit, with `spare` as its work space, leaves I in
// `scratch` and Q in gi (free by then); the delay's taps, the rotation and the loss then
// go in one sweep from there back into the lines. Lines nothing changes are not written.
template <class V>
KN_LANE void chroma_group(V* gi, V* gq, V* scratch, V* spare, std::size_t w, std::size_t first,
                          std::size_t lines, const ChromaBand& c, float* const* I,
                          float* const* Q) {
  using U = noise::LaneU<V>;
  constexpr std::size_t W = lanes::kWidth<V>;
  const bool taps = !c.taps_x0.empty();
  // Where each plane's band-limited group is.
  const V* bi = gi;
  const V* bq = gq;
  const bool band = Ops<V>::kn_lowpass_into(gi, spare, scratch, w, c.box_r) != 0;
  if (band) {
    Ops<V>::kn_lowpass_into(gq, spare, gi, w, c.box_r);
    bi = scratch;
    bq = gi;
  }
  // The line's hue angle: a drift from line to line and frame to frame, and the steady
  // error.
  V theta{};
  U line{};
  for (std::size_t r = 0; r < W; ++r) {
    const std::size_t y = first + std::min(r, lines - 1);
    const float n = noise::value_noise(0.5f * static_cast<float>(y), c.frame, c.seed, 0xC01042u);
    set_lane(theta, r, c.hue_drift * (2.0f * n - 1.0f) + c.steady);
    if constexpr (W == 1) {
      line = static_cast<std::uint32_t>(y);
    } else {
      line[r] = static_cast<std::uint32_t>(y);
    }
  }
  auto sweep = [&](auto&& turn) __attribute__((always_inline)) {
    if (taps) {
      delay_and_turn<true>(I, Q, lines, bi, bq, w, c, turn);
    } else {
      delay_and_turn<false>(I, Q, lines, bi, bq, w, c, turn);
    }
  };
  if (has_phase_noise(c.phase_noise)) {
    // Per-pixel phase noise on top of the line's angle.
    const PhaseNoise p{c.phase_noise, c.phase_noise * 0x1p-32f, c.keep, c.frame};
    const std::uint32_t* columns = c.phase_columns.data();
    auto turn_by = [&](auto reach) __attribute__((always_inline)) {
      // The loss is known for the frame: each sweep is made with or without it.
      with_flag(c.lose, [&](auto lose) __attribute__((always_inline)) {
        sweep([&](V& i, V& q, std::size_t x) __attribute__((always_inline)) {
          phase_turn<decltype(reach)::value, decltype(lose)::value, V>(i, q, U{} + columns[x],
                                                                       line, theta, p);
        });
      });
    };
    switch (phase_reach(theta, p.amount)) {
      case Reach::kFirstOctant:
        turn_by(std::integral_constant<Reach, Reach::kFirstOctant>{});
        break;
      case Reach::kReduced:
        turn_by(std::integral_constant<Reach, Reach::kReduced>{});
        break;
      case Reach::kAny:
        turn_by(std::integral_constant<Reach, Reach::kAny>{});
        break;
    }
    return;
  }
  // One angle per line.
  const V at = lanes::sel(theta < 0.0f, -theta, theta);
  if (!lanes::any_set(at > 1e-6f) && !c.lose) {
    if (taps || band) sweep([](V&, V&, std::size_t) {});
    return;
  }
  V s, co;
  sincos_lanes(theta, s, co);
  with_flag(c.lose, [&](auto lose) __attribute__((always_inline)) {
    sweep([&](V& i, V& q, std::size_t) __attribute__((always_inline)) {
      rotate<decltype(lose)::value>(i, q, theta, s, co, c.keep);
    });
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
  Ops<float>::kn_box_pass(source, destination, n, Ops<float>::kn_box_radius(n, radius));
}

void lowpass_row(float* row, float* scratch, std::size_t n, float sigma) {
  Ops<float>::kn_lowpass(row, scratch, n, box_radius_for_sigma(n, sigma));
}

LumaBand luma_band_values(const VhsResolved& r, const VhsFrame& f) {
  const float a = f.amount;
  const std::size_t w = f.width;
  LumaBand b;
  b.sigma = f.luma_sigma;
  b.box_r = box_radius_for_sigma(w, b.sigma);
  b.sharpen = a * r.sharpenIntensity;
  b.ring = a * r.ringingIntensity;
  b.ring_gain = Ops<float>::kn_luma_ring_gain(b.ring);
  const std::uint32_t taps = num::to_u32(num::clamp_num(r.ringingPower, 1.0f, 8.0f));
  const std::size_t K = std::min<std::size_t>(w / 2 + 1, 2 * std::size_t{taps} + 1);
  b.ring_taps = K >= 2 ? static_cast<std::uint32_t>(K - 1) : 0;
  Ops<float>::kn_luma_ring_tables(r.ringingFrequency, r.ringingPower, b.ring_taps, b.ring_weight,
                                  b.ring_sine);
  b.smear = a * r.lumaSmear;
  b.smear_k = Ops<float>::kn_luma_smear_k(b.smear);
  b.ghost_mix = num::clamp(a * r.ghosting, 0.0f, 1.0f);
  b.ghost_offset = static_cast<std::size_t>(std::max<std::uint32_t>(
      num::to_u32(num::round_away(r.ghostOffset * static_cast<float>(w))), 2));
  return b;
}

ChromaBand chroma_band_values(const VhsResolved& r, const VhsFrame& f) {
  const float a = f.amount;
  const std::size_t w = f.width;
  ChromaBand c;
  c.width = w;
  c.box_r = box_radius_for_sigma(w, f.chroma_sigma);
  c.hue_drift = a * r.lineHueDrift;
  const float phase_error = a * r.chromaPhaseError;
  c.phase_noise = a * r.chromaPhaseNoise;
  const float sat_loss = num::clamp(a * r.saturationLoss, 0.0f, 1.0f);
  const float chroma_loss = num::clamp(a * r.chromaLoss, 0.0f, 1.0f);
  c.lose = sat_loss > 0.0f || chroma_loss > 0.0f;
  c.keep = (1.0f - sat_loss) * (1.0f - chroma_loss);
  // The steady phase error, wandering slowly with time by up to ±60 %.
  const float wander = 2.0f * noise::value_noise(1.3f * f.time, 0, f.seed, 0xC01043u) - 1.0f;
  c.steady = phase_error + phase_error * wander * 0.6f;
  c.blend = r.chromaVerticalBlend;
  c.frame = f.frame;
  c.seed = f.seed;
  if (has_phase_noise(c.phase_noise)) {
    c.phase_columns.resize(w);
    for (std::size_t x = 0; x < w; ++x) {
      c.phase_columns[x] =
          noise::hash_column_v<float>(static_cast<std::uint32_t>(x), f.seed, kPhaseSalt);
    }
  }
  if (std::fabs(f.chroma_delay) > 0.05f) {
    c.taps_x0.resize(w);
    c.taps_x1.resize(w);
    c.taps_frac.resize(w);
    shift_taps(f.chroma_delay, w, c.taps_x0.data(), c.taps_frac.data());
    const std::uint32_t last = static_cast<std::uint32_t>(w - 1);
    for (std::size_t x = 0; x < w; ++x) c.taps_x1[x] = tap_next(c.taps_x0[x], last);
  }
  return c;
}

void luma_lines(float* const* y, std::size_t begin, std::size_t end, std::size_t w,
                const LumaBand& b, lanes::Path path) {
  lanes::on_widest_path(path, [&](auto lanes) __attribute__((always_inline)) {
    using V = typename decltype(lanes)::type;
    constexpr std::size_t W = lanes::kWidth<V>;
    Carve work(scratch_floats(3 * Carve::size(w * W)));
    V* row = work.group<V>(w);
    V* copy = work.group<V>(w);
    V* scratch = work.group<V>(w);
    for_each_group<V, 1>({y}, begin, end,
                         [&](std::size_t, std::size_t count, float* (&rows)[1][W])
                             __attribute__((always_inline)) {
                               to_group(rows[0], copy, w);
                               from_group(luma_group(row, copy, scratch, w, b), rows[0], w,
                                          count);
                             });
  });
}

void chroma_lines(float* const* i, float* const* q, std::size_t begin, std::size_t end,
                  const ChromaBand& c, lanes::Path path) {
  if (end <= begin) return;
  lanes::on_widest_path(path, [&](auto lanes) __attribute__((always_inline)) {
    using V = typename decltype(lanes)::type;
    constexpr std::size_t W = lanes::kWidth<V>;
    const std::size_t n = c.width;
    Carve work(scratch_floats(4 * Carve::size(n * W)));
    V* gi = work.group<V>(n);
    V* gq = work.group<V>(n);
    V* scratch = work.group<V>(n);
    V* spare = work.group<V>(n);
    for_each_group<V, 2>({i, q}, begin, end,
                         [&](std::size_t first, std::size_t count, float* (&rows)[2][W])
                             __attribute__((always_inline)) {
                               to_group(rows[0], gi, n);
                               to_group(rows[1], gq, n);
                               chroma_group(gi, gq, scratch, spare, n, first, count, c,
                                            rows[0], rows[1]);
                             });
  });
}

void blend_line(float* row, const float* up, std::size_t w, lanes::Path path) {
  const std::size_t body = w - w % 4;
  lanes::on_widest_path(path, [&](auto lanes) __attribute__((always_inline)) {
    using V = typename decltype(lanes)::type;
    constexpr std::size_t W = lanes::kWidth<V>;
    std::size_t x = 0;
    for (; x + W <= body; x += W) {
      lanes::store(row + x, blend_mean(lanes::load<V>(row + x), lanes::load<V>(up + x), false));
    }
    for (; x < w; ++x) row[x] = blend_mean(row[x], up[x], x >= body);
  });
}

// Rows are cut into stretches on the pool; the row above each stretch is saved first,
// and each stretch runs bottom-up so every row still reads its upper neighbour as it was.
void vertical_blend(spare::Floats& plane, std::size_t w, std::size_t h, lanes::Path path) {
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
      blend_line(row, y == begin ? above.data() + s * w : row - w, w, path);
    }
  });
}

void luma_band(Planes& planes, const VhsResolved& r, const VhsFrame& f, lanes::Path path) {
  const LumaBand b = luma_band_values(r, f);
  pool::parallel_for_chunks(planes.height, kLinesPerJob, [&](std::size_t begin, std::size_t end) {
    float* y[kLinesPerJob];
    for (std::size_t k = 0; k < end - begin; ++k) y[k] = planes.y_row(begin + k);
    luma_lines(y, begin, end, planes.width, b, path);
  });
}

void chroma_band(Planes& planes, const VhsResolved& r, const VhsFrame& f, lanes::Path path) {
  const ChromaBand c = chroma_band_values(r, f);
  pool::parallel_for_chunks(planes.height, kLinesPerJob, [&](std::size_t begin, std::size_t end) {
    float* i[kLinesPerJob];
    float* q[kLinesPerJob];
    for (std::size_t k = 0; k < end - begin; ++k) {
      i[k] = planes.i_row(begin + k);
      q[k] = planes.q_row(begin + k);
    }
    chroma_lines(i, q, begin, end, c, path);
  });
  if (c.blend) {
    vertical_blend(planes.i, planes.width, planes.height, path);
    vertical_blend(planes.q, planes.width, planes.height, path);
  }
}

}  // namespace kinoro::vhs
