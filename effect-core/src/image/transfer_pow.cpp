// The scalar and batch forms of the powers, and the choice of lanes.

#include "kinoro/image/transfer_pow.h"

#include "kinoro/image/color.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include <immintrin.h>

#include "kinoro/common/table_lanes.h"

namespace kinoro::color {
namespace {

using transfer_pow::Exponent;
using transfer_pow::pow_lanes;

void pow_batch(const Exponent& e, const float* in, float* out, std::size_t n) {
  lanes::by_path([&](auto w) __attribute__((always_inline)) {
    lanes::map<typename decltype(w)::type>(
        in, out, n, [&](auto x) __attribute__((always_inline)) { return pow_lanes(x, e); });
  });
}

}  // namespace

#if !defined(__clang__)
namespace {

// Most lanes of the round trip need neither power. A lane that decodes by the power has
// u = (x + 0.055) / 1.055, l = u^2.4f rounded, and the encoding power p = l^y (y the float
// 0x3ED55555) rounded. Since l = u^2.4f (1 + d) with |d| at most half of l's spacing,
// 2^-24 / m_l for l's mantissa m_l in 1..2, p's exact value is
// u u^delta (1 + d)^y, delta = 2.4f y - 1 = 1.59e-8:
// the second factor moves u down by delta |ln u| (relative, u below 1), the third by at
// most y 2^-24 / m_l either way. While the two together stay below half of u's spacing,
// 2^-24 / m_u (half of that below a power of two), p is u itself and the trip
// encodes u by the formula's last two steps (SrgbShortcutOps). The u from 0.125 to 1 are
// sorted into 32 buckets per binade by their bits; `below` holds, for each, a float under
// which every u of the bucket passes with the bucket's worst ln u and m_l (its first u if
// none does). u = 1.0, whose powers are exact, has bucket 96. Lanes decoded on the
// straight line, which the identity powers leave as the trip does, reach SrgbShortcutOps'
// decoding below 0.0032 where powered lanes reach u above 0.09: they share bucket 127, and
// its bound 0.05 takes them and no u. Every other lane, NaN included, is refused.
struct TripShortcut {
  static constexpr std::uint32_t kFirst = 0x3E000000u;  // bits of 0.125
  static constexpr std::uint32_t kShift = 18;           // 32 buckets per binade
  alignas(64) float below[128];
};

TripShortcut build_shortcut() {
  using R = long double;
  TripShortcut t{};
  const R y = static_cast<R>(std::bit_cast<float>(0x3ED55555u));
  const R delta = static_cast<R>(2.4f) * y - 1.0L;
  const R margin = 1e-3L;  // in units of 2^-24, far above the dropped second-order terms
  const auto mantissa = [](R v) {
    int e = 0;
    return 2.0L * std::frexp(v, &e);  // in 1..2
  };
  const auto binade = [](R v) {
    int e = 0;
    std::frexp(v, &e);
    return e;
  };
  for (std::uint32_t i = 0; i < 96; ++i) {
    const std::uint32_t first_bits = TripShortcut::kFirst + (i << TripShortcut::kShift);
    const std::uint32_t end_bits = first_bits + (1u << TripShortcut::kShift);
    const float first = std::bit_cast<float>(first_bits);
    const R a = static_cast<R>(first);
    const R b = static_cast<R>(std::bit_cast<float>(end_bits));
    // The largest shift down, at the bucket's smallest u, and the smallest m_l (1 where l
    // crosses a power of two inside the bucket), both in units of 2^-24.
    const R shift = delta * -std::log(a) * 0x1p24L;
    const R la = std::pow(a, static_cast<R>(2.4f)) * (1.0L - 0x1p-20L);
    const R lb = std::pow(b, static_cast<R>(2.4f)) * (1.0L + 0x1p-20L);
    const R m_l = binade(la) == binade(lb) ? mantissa(la) : 1.0L;
    const R need = shift + y / m_l + margin;
    // u passes while m_u < 1 / need; u of mantissa 1 (a power of two) needs need < 1/2.
    const bool first_passes = (first_bits & 0x7FFFFFu) != 0 || need < 0.5L;
    const R limit = std::ldexp(1.0L / need, binade(a) - 1);
    float bound = first;
    if (first_passes && limit > a) {
      bound = limit >= b ? static_cast<float>(b) : static_cast<float>(limit);
    }
    // static_cast may round up: step down to a float not above the limit.
    while (static_cast<R>(bound) > limit && bound > first) {
      bound = std::bit_cast<float>(std::bit_cast<std::uint32_t>(bound) - 1u);
    }
    t.below[i] = bound;
  }
  t.below[96] = std::bit_cast<float>(0x3F800001u);  // u = 1.0 only
  for (std::uint32_t i = 97; i < 127; ++i) t.below[i] = -std::numeric_limits<float>::infinity();
  t.below[127] = 0.05f;
  return t;
}

const TripShortcut& trip_shortcut() {
  static const TripShortcut t = build_shortcut();
  return t;
}

// below[index] for sixteen lanes, each index 0..127: two-register permutes over the four
// groups of 32.
KN_AVX512_LANE __m512 below_of(const __m512 (&part)[8], __m512i index) {
  const __m512 g0 = _mm512_permutex2var_ps(part[0], index, part[1]);
  const __m512 g1 = _mm512_permutex2var_ps(part[2], index, part[3]);
  const __m512 g2 = _mm512_permutex2var_ps(part[4], index, part[5]);
  const __m512 g3 = _mm512_permutex2var_ps(part[6], index, part[7]);
  const __mmask16 odd = _mm512_test_epi32_mask(index, _mm512_set1_epi32(32));
  const __mmask16 high = _mm512_test_epi32_mask(index, _mm512_set1_epi32(64));
  return _mm512_mask_mov_ps(_mm512_mask_mov_ps(g0, odd, g1), high,
                            _mm512_mask_mov_ps(g2, odd, g3));
}

// srgb_round_trip on sixteen lanes: each run of up to kRun samples takes the shortcut in
// every lane TripShortcut admits, then the lanes left, packed together, take
// srgb_round_trip_lanes and are put back in their places.
__attribute__((target("avx512f,avx512dq,avx512bw,avx512vl"))) void round_trip_avx512(
    float* samples, std::size_t n) {
  using lanes::F16;
  using Ops = detail::SrgbShortcutOps<F16>;
  constexpr std::size_t kRun = 384;  // the three channels of one block of the toned row reader
  const TripShortcut& t = trip_shortcut();
  __m512 part[8];
  for (int k = 0; k < 8; ++k) part[k] = _mm512_load_ps(t.below + 16 * k);
  alignas(64) float hard[kRun + 16];
  __mmask16 left[kRun / 16];
  for (std::size_t i0 = 0; i0 < n; i0 += kRun) {
    float* s = samples + i0;
    const std::size_t m = std::min(kRun, n - i0);
    const std::size_t whole = m / 16 * 16;
    std::size_t count = 0;
    for (std::size_t j = 0; j < whole; j += 16) {
      const F16 x = lanes::load<F16>(s + j);
      const F16 v = Ops::kn_srgb_to_linear(x);
      const lanes::U16 from_first = lanes::as<lanes::U16>(v) - TripShortcut::kFirst;
      const lanes::U16 bucket = from_first >> TripShortcut::kShift;
      const lanes::U16 index = bucket < 127u ? bucket : lanes::U16{} + 127u;
      const __mmask16 easy =
          _mm512_cmp_ps_mask(v, below_of(part, reinterpret_cast<__m512i>(index)), _CMP_LT_OQ);
      lanes::store(s + j, Ops::kn_linear_to_srgb(v));
      const __mmask16 rest = static_cast<__mmask16>(~easy);
      left[j / 16] = rest;
      _mm512_storeu_ps(hard + count, _mm512_maskz_compress_ps(rest, x));
      count += static_cast<std::size_t>(__builtin_popcount(rest));
    }
    for (std::size_t k = count; k < count + 16; ++k) hard[k] = 0.5f;
    for (std::size_t k = 0; k < count; k += 16) {
      lanes::store(hard + k, srgb_round_trip_lanes(lanes::load<F16>(hard + k)));
    }
    count = 0;
    for (std::size_t j = 0; j < whole; j += 16) {
      const __mmask16 rest = left[j / 16];
      if (rest == 0) continue;
      const __m512 easy_out = _mm512_loadu_ps(s + j);
      _mm512_storeu_ps(s + j, _mm512_mask_expandloadu_ps(easy_out, rest, hard + count));
      count += static_cast<std::size_t>(__builtin_popcount(rest));
    }
    for (std::size_t j = whole; j < m; ++j) s[j] = srgb_round_trip_lanes(s[j]);
  }
}

}  // namespace
#endif

// clang, which builds only the fuzzing targets, refuses sixteen-lane values crossing from
// the AVX-512 function into the lane templates, and takes the trip on every lane.
void srgb_round_trip(float* samples, std::size_t n) {
#if !defined(__clang__)
  if (lanes::has_avx512()) {
    round_trip_avx512(samples, n);
    return;
  }
#endif
  lanes::by_path([&](auto w) __attribute__((always_inline)) {
    lanes::map<typename decltype(w)::type>(
        samples, samples, n, [](auto x) __attribute__((always_inline)) { return srgb_round_trip_lanes(x); });
  });
}

namespace transfer_pow {
void pow_exact_each(const Exponent& e, const float* in, float* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = pow_exact(in[i], e);
}
}  // namespace transfer_pow

float pow_2_4(float x) { return pow_lanes(x, transfer_pow::k_decode); }
float pow_inv_2_4(float x) { return pow_lanes(x, transfer_pow::k_encode); }
float pow_0_55(float x) { return pow_lanes(x, transfer_pow::k_0_55); }
float pow_0_6(float x) { return pow_lanes(x, transfer_pow::k_0_6); }

void pow_2_4(const float* in, float* out, std::size_t n) {
  pow_batch(transfer_pow::k_decode, in, out, n);
}
void pow_inv_2_4(const float* in, float* out, std::size_t n) {
  pow_batch(transfer_pow::k_encode, in, out, n);
}
void pow_0_55(const float* in, float* out, std::size_t n) {
  pow_batch(transfer_pow::k_0_55, in, out, n);
}
void pow_0_6(const float* in, float* out, std::size_t n) {
  pow_batch(transfer_pow::k_0_6, in, out, n);
}

}  // namespace kinoro::color
