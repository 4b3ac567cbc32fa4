// The scalar and batch forms of the powers, and the choice of lanes.

#include "kinoro/image/detail/transfer_pow.h"

#include "kinoro/common/fork_safe.h"
#include "kinoro/image/detail/color.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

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

#if defined(KN_X86_GCC)
namespace {

// Most lanes of the round trip need neither power. A lane that decodes by the power has
// u = (x + 0.055) / 1.055, l = u^2.4f rounded, and the encoding power p = l^y (y the float
// 0x3ED55555) rounded. Since l = u^2.4f (1 + d) with |d| at most half of l's spacing,
// 2^-24 / m_l for l's mantissa m_l in 1..2, p's exact value is
// u u^delta (1 + d)^y, delta = 2.4f y - 1 = 1.59e-8:
// the second factor moves u by delta |ln u| (relative; down below 1, up above), the third
// by at most y 2^-24 / m_l either way. While the two together stay below half of u's
// spacing, 2^-24 / m_u (half of that below a power of two), p is u itself and the trip
// encodes u by the formula's last two steps (SrgbShortcutOps). The u from 0.125 to 2 are
// sorted into 32 buckets per binade by their bits; `below` holds, for each, a float under
// which every u of the bucket passes with the bucket's worst |ln u| and m_l (its first u
// if none does). Lanes decoded on the straight line, which the identity powers leave as
// the trip does, reach SrgbShortcutOps' decoding below 0.0032 where powered lanes reach u
// above 0.09: they share bucket 127 with the last of u from 1.97 to 2, and its bound 0.05
// takes them and no u. Every other lane, NaN included, is refused.
//
// Nearly every bucket passes all of its u or none (from 0.47 to 1.78 all pass), so eight
// lanes, which would read `below` one lane at a time, test a bit per bucket instead:
// bit i of `whole` is set when every u of bucket i passes. A lane of a bucket that passes
// only some of its u is then refused and takes the powers, which give the same.
struct TripShortcut {
  static constexpr std::uint32_t kFirst = 0x3E000000u;  // bits of 0.125
  static constexpr std::uint32_t kShift = 18;           // 32 buckets per binade
  static constexpr float kStraight = 0.05f;             // bucket 127's bound
  alignas(64) float below[128];
  alignas(32) std::int32_t whole[8];  // four words of bits, twice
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
  for (std::uint32_t i = 0; i < 127; ++i) {
    const std::uint32_t first_bits = TripShortcut::kFirst + (i << TripShortcut::kShift);
    const std::uint32_t end_bits = first_bits + (1u << TripShortcut::kShift);
    const float first = std::bit_cast<float>(first_bits);
    const R a = static_cast<R>(first);
    const R b = static_cast<R>(std::bit_cast<float>(end_bits));
    // The largest shift, at the bucket's u farthest from 1, and the smallest m_l (1 where
    // l crosses a power of two inside the bucket), both in units of 2^-24.
    const R shift = delta * std::max(-std::log(a), std::log(b)) * 0x1p24L;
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
    if (static_cast<R>(bound) == b) t.whole[i / 32] |= static_cast<std::int32_t>(1u << (i % 32));
  }
  t.below[127] = TripShortcut::kStraight;
  for (int k = 0; k < 4; ++k) t.whole[k + 4] = t.whole[k];
  return t;
}

const TripShortcut& trip_shortcut() {
  static const TripShortcut t = build_shortcut();
  return t;
}
[[maybe_unused]] const bool g_shortcut_made = fork_safe::made_at_load(trip_shortcut);

// Both powers of the round trip for the lanes TripShortcut refuses, without the tables'
// gathers: L = u^2.4f in double, l = L rounded, and the encoding power from u itself.
// With d = (l - L) / L, l^y = u^(1 + delta) (1 + d)^y (y the float 0x3ED55555,
// delta = 2.4f y - 1) = u (1 + t) with t = delta ln u + y d, to a relative 2^-48 (the
// dropped terms: (delta ln u)^2 / 2, y (1 - y) d^2 / 2 and their product, for
// |delta ln u| below 2^-24 and |d| at most 2^-24). ln u is taken through z^3 (the rest,
// times delta, below 2^-48). L is u^2.4f to a relative 2^-43.8, and its error enters d
// times y, so P = u + u t is l^y to a relative 2^-44.5: l and the rounded P are correct
// outside near_half_way<kUnits> of L and of P (their errors, at most 2^9.2 units in the
// last place, stay far below a quarter of kUnits). Those lanes, and u outside 0.0625..16,
// are left in doubt (up to 16, |delta ln u| stays below 2^-24.4).
//
// u = 2^k m, m in [0.699, 1.398) as in transfer_pow::reduce, in 16 intervals j (the top
// four bits of m's place in that range); z = m inv_c - 1 exactly (inv_c of 28 bits, near
// 1 / the interval's centre), |z| < 0.0304. Then L = 2^(2.4f k) (1 / inv_c)^2.4f
// (1 + z)^2.4f, the last factor by its binomial series through z^6 (the rest below
// 2^-43.9). Each table of 16 doubles sits in two registers, read by a two-register permute.
struct TripCertificate {
  static constexpr std::int32_t kUnits = 1 << 14;
  static constexpr std::int32_t kLowestK = -11;  // u of 2^-11 0.699 up to 2^4 1.398
  lanes::D8 inv_c[2];
  lanes::D8 c_pow[2];  // (1 / inv_c)^2.4f
  lanes::D8 log_c[2];  // -ln inv_c
  lanes::D8 scale[2];  // 2^(2.4f k) for k = kLowestK .. kLowestK + 15
  double b[6];         // (1 + z)^2.4f = 1 + b[0] z + ... + b[5] z^6 + ...
};

TripCertificate build_certificate() {
  using R = long double;
  TripCertificate c{};
  const R y = static_cast<R>(transfer_pow::k_decode.y);
  for (int j = 0; j < 16; ++j) {
    const std::uint32_t first = 0x3F330000u + (static_cast<std::uint32_t>(j) << 19);
    const R centre = (static_cast<R>(std::bit_cast<float>(first)) +
                      static_cast<R>(std::bit_cast<float>(first + (1u << 19) - 1u))) / 2.0L;
    int e = 0;
    const R mantissa = std::frexp(1.0L / centre, &e);
    const R inv_c = std::ldexp(std::nearbyint(std::ldexp(mantissa, 28)), e - 28);
    c.inv_c[j / 8][j % 8] = static_cast<double>(inv_c);
    c.c_pow[j / 8][j % 8] = static_cast<double>(std::pow(1.0L / inv_c, y));
    c.log_c[j / 8][j % 8] = static_cast<double>(-std::log(inv_c));
    const int k = j + TripCertificate::kLowestK;
    c.scale[j / 8][j % 8] = transfer_pow::kTripScale[k - transfer_pow::kFirstK].scale;
  }
  R binomial = 1.0L;
  for (int i = 0; i < 6; ++i) {
    binomial *= (y - static_cast<R>(i)) / static_cast<R>(i + 1);
    c.b[i] = static_cast<double>(binomial);
  }
  return c;
}

const TripCertificate& trip_certificate() {
  static const TripCertificate c = build_certificate();
  return c;
}
[[maybe_unused]] const bool g_certificate_made = fork_safe::made_at_load(trip_certificate);

// The powers of sixteen lanes of u by TripCertificate, for SrgbTripOps.
struct CertifiedPowers {
  const TripCertificate* c;

  // The lanes whose u (by its bits) the certificate takes, as sign bits: u in
  // [0.0625, 16]; the others are left in doubt.
  KN_LANE static lanes::I16 domain(lanes::I16 bits) {
    return lanes::in_range<lanes::I16>(bits, 0x3D800000, 0x41800001) & ~(bits >> 31);
  }

  KN_LANE transfer_pow::TripResult<lanes::F16> operator()(lanes::F16 u) const {
    using lanes::D8;
    using lanes::F16;
    using lanes::F8;
    using lanes::I16;
    using lanes::L8;
    using transfer_pow::pick16;
    typedef std::int32_t I8v __attribute__((vector_size(32)));
    const TripCertificate& cert = *c;
    const transfer_pow::Trip& trip = transfer_pow::k_trip;
    const I16 ix0 = lanes::as<I16>(u);
    const I16 domain = CertifiedPowers::domain(ix0);
    const I16 ix = (ix0 & domain) | ((I16{} + 0x3F000000) & ~domain);
    const I16 tmp = ix - 0x3F330000;
    const I16 j = (tmp >> 19) & 15;
    const I16 k = tmp >> 23;
    const I16 k_at = (k - TripCertificate::kLowestK) & 15;
    const F16 m = lanes::as<F16>(ix - (tmp & static_cast<std::int32_t>(0xFF800000u)));
    const F16 uu = lanes::as<F16>(ix);
    const double* b = cert.b;
    D8 power[2];
    D8 encoded[2];
    F8 linear[2];
    const auto part = [&]<int h>() __attribute__((always_inline)) {
      // Lanes 8 h .. 8 h + 7 of v.
      const auto eight = [](I16 v) __attribute__((always_inline)) {
        return I8v(__builtin_shufflevector(v, v, 8 * h, 8 * h + 1, 8 * h + 2, 8 * h + 3,
                                           8 * h + 4, 8 * h + 5, 8 * h + 6, 8 * h + 7));
      };
      const L8 place = __builtin_convertvector(eight(j), L8);
      const L8 k_place = __builtin_convertvector(eight(k_at), L8);
      const D8 inv_c = pick16(cert.inv_c[0], cert.inv_c[1], place);
      const D8 z = lanes::cvt<D8>(lanes::half<h>(m)) * inv_c - 1.0;
      const D8 z2 = z * z;
      const D8 series =
          z * ((b[0] + z * b[1]) + z2 * ((b[2] + z * b[3]) + z2 * (b[4] + z * b[5])));
      const D8 head = pick16(cert.scale[0], cert.scale[1], k_place) *
                      pick16(cert.c_pow[0], cert.c_pow[1], place);
      const D8 big_l = head + head * series;
      const F8 l = lanes::cvt<F8>(big_l);
      const D8 d = (lanes::cvt<D8>(l) - big_l) * transfer_pow::inverse(big_l);
      const D8 log_u = (__builtin_convertvector(eight(k), D8) * transfer_pow::kLn2 +
                        pick16(cert.log_c[0], cert.log_c[1], place)) +
                       z * (1.0 - z * (0.5 - z * (1.0 / 3.0)));
      const D8 t = trip.delta * log_u + trip.y_encode * d;
      const D8 ud = lanes::cvt<D8>(lanes::half<h>(uu));
      power[h] = big_l;
      linear[h] = l;
      encoded[h] = ud + ud * t;
    };
    part.template operator()<0>();
    part.template operator()<1>();
    transfer_pow::TripResult<F16> out;
    out.linear = lanes::join<F16>(linear[0], linear[1]);
    out.encoded = lanes::join<F16>(lanes::cvt<F8>(encoded[0]), lanes::cvt<F8>(encoded[1]));
    constexpr std::int32_t kUnits = TripCertificate::kUnits;
    out.doubt = lanes::near_half_way<kUnits>(lanes::low_words<F16>(power[0], power[1])) |
                lanes::near_half_way<kUnits>(lanes::low_words<F16>(encoded[0], encoded[1])) |
                ~domain;
    return out;
  }
};

// srgb_round_trip on eight or sixteen lanes: each run of up to kRun samples takes the
// shortcut in every lane TripShortcut admits, then the lanes left are packed together and
// take the trip, and the results are put back in their places. Sixteen lanes pack each
// lane left with its u = (x + 0.055) / 1.055 as the shortcut decoded it: TripShortcut
// admits every lane decoded on the straight line, so each lane left is decoded by the
// power (or is NaN), and its round trip is the encoding curve of CertifiedPowers'
// decoding power. A vector with a lane in doubt takes srgb_round_trip_lanes from x, and so
// does a vector with no lane in the certificate's domain (u above 16) without trying it.
// Eight lanes, which have no certificate, take srgb_round_trip_lanes from x.
template <class V>
KN_LANE void round_trip_packed(float* samples, std::size_t n) {
  using I = lanes::IntOf<V>;
  using U = lanes::UnsignedOf<I>;
  using Ops = detail::SrgbShortcutOps<V>;
  constexpr std::size_t w = lanes::kWidth<V>;
  constexpr std::uint32_t kLanes = (1u << w) - 1u;
  constexpr bool kCertified = w == 16;
  constexpr std::size_t kRun = 384;  // the three channels of one block of the toned row reader
  const TripShortcut& t = trip_shortcut();
  // The lanes that pass, as bits: sixteen lanes compare v with their bucket's bound read
  // from registers; eight take their bucket's bit of `whole` (by a permute of its words
  // and a shift to the sign), and pass v below bucket 127's bound.
  const auto passing = [&]() __attribute__((always_inline)) {
    if constexpr (kCertified) {
      return [below = lanes::load_table<8>(t.below)](V v, I index) __attribute__((always_inline)) {
        return lanes::below_bits(v, lanes::look_up(below, index));
      };
    } else {
      return [whole = lanes::load<I>(reinterpret_cast<const std::uint32_t*>(t.whole))](
                 V v, I index) __attribute__((always_inline)) {
        const I bit = lanes::pick(whole, index >> 5) << (31 - (index & 31));
        return static_cast<std::uint32_t>(lanes::mask_bits(bit)) |
               lanes::below_bits(v, V{} + TripShortcut::kStraight);
      };
    }
  }();
  alignas(64) float hard[kRun + w];    // x of the lanes left
  alignas(64) float hard_u[kRun + w];  // and their u (sixteen lanes)
  std::uint32_t left[kRun / w];
  for (std::size_t i0 = 0; i0 < n; i0 += kRun) {
    float* s = samples + i0;
    const std::size_t m = std::min(kRun, n - i0);
    const std::size_t whole = m / w * w;
    std::size_t count = 0;
    for (std::size_t j = 0; j < whole; j += w) {
      const V x = lanes::load<V>(s + j);
      const V v = Ops::kn_srgb_to_linear(x);
      // The bucket of v's bits, buckets from 127 on (and u below the first) taking 127:
      // the sign of bucket − 127 chooses, bucket being at most 2^14.
      const I bucket = lanes::as<I>((lanes::as<U>(v) - TripShortcut::kFirst) >>
                                    TripShortcut::kShift);
      const I low = (bucket - 127) >> 31;
      const I index = (bucket & low) | ((I{} + 127) & ~low);
      const std::uint32_t rest = ~passing(v, index) & kLanes;
      lanes::store(s + j, Ops::kn_linear_to_srgb(v));
      left[j / w] = rest;
      lanes::store(hard + count, lanes::compress(x, rest));
      if constexpr (kCertified) lanes::store(hard_u + count, lanes::compress(v, rest));
      count += static_cast<std::size_t>(__builtin_popcount(rest));
    }
    for (std::size_t k = count; k < count + w; ++k) {
      hard[k] = 0.5f;
      if constexpr (kCertified) hard_u[k] = 0.5f;
    }
    for (std::size_t k = 0; k < count; k += w) {
      if constexpr (kCertified) {
        const V u = lanes::load<V>(hard_u + k);
        if (!lanes::any_set(CertifiedPowers::domain(lanes::as<I>(u)))) {
          lanes::store(hard + k, srgb_round_trip_lanes(lanes::load<V>(hard + k)));
          continue;
        }
        detail::SrgbTripOps<V, CertifiedPowers> ops{.powers = CertifiedPowers{&trip_certificate()}};
        V out = ops.kn_linear_to_srgb(ops.decode_keep(u));
        if (lanes::any_set(ops.doubt)) [[unlikely]] {
          out = srgb_round_trip_lanes(lanes::load<V>(hard + k));
        }
        lanes::store(hard + k, out);
      } else {
        lanes::store(hard + k, srgb_round_trip_lanes(lanes::load<V>(hard + k)));
      }
    }
    count = 0;
    for (std::size_t j = 0; j < whole; j += w) {
      const std::uint32_t rest = left[j / w];
      if (rest == 0) continue;
      lanes::store(s + j, lanes::expand(lanes::load<V>(s + j), rest, hard + count));
      count += static_cast<std::size_t>(__builtin_popcount(rest));
    }
    for (std::size_t j = whole; j < m; ++j) s[j] = srgb_round_trip_lanes(s[j]);
  }
}

}  // namespace
#endif

// clang, which builds only the fuzzing targets, refuses sixteen-lane values crossing into
// the lane templates of the certificate, and takes the trip on every lane of eight.
void srgb_round_trip(float* samples, std::size_t n) {
#if defined(KN_X86_GCC)
  constexpr lanes::Path kWidest = lanes::Path::Sixteen;
#else
  constexpr lanes::Path kWidest = lanes::Path::Eight;
#endif
  lanes::by_path<kWidest>([&](auto w) __attribute__((always_inline)) {
    using V = typename decltype(w)::type;
#if defined(KN_X86_GCC)
    if constexpr (lanes::kWidth<V> >= 8) {
      round_trip_packed<V>(samples, n);
      return;
    }
#endif
    lanes::map<V>(samples, samples, n, [](auto x) __attribute__((always_inline)) {
      return srgb_round_trip_lanes(x);
    });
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
