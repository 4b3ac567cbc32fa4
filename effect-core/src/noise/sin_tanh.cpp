// The exact forms of the audio's sine and hyperbolic tangent: the fast form's steps in
// long double (and, for the sine's reduction, in integers), with series long enough that
// the results stay within about 2^-62 of the exact values. The series' coefficients are
// their own (±1/n!), rounded once to long double when compiled.

#include "kinoro/noise/detail/sin_tanh.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "kinoro/common/numerics.h"

namespace kinoro::math {

namespace {

// The coefficients of a power series whose term n is sign^n first! / (first + step n)!:
// each the one before divided by the product of the step's next factors (negated where
// the signs alternate), in long double.
template <std::size_t kCount>
constexpr std::array<long double, kCount> factorial_series(int first, int step, long double sign) {
  std::array<long double, kCount> c{};
  long double term = 1.0L;
  int at = first;
  for (std::size_t n = 0; n < kCount; ++n) {
    c[n] = term;
    long double factors = 1.0L;
    for (int j = 0; j < step; ++j) factors = factors * static_cast<long double>(++at);
    term = term / factors * sign;
  }
  return c;
}

// sin r / r = 1 - s/3! + s^2/5! - ... and cos r = 1 - s/2! + ..., s = r^2 with |r| at most
// pi/4 (a hair more): the first terms left out, r^22 / 23! and r^22 / 22!, stay below 2^-77.
constexpr auto kSinSeries = factorial_series<11>(1, 2, -1.0L);
constexpr auto kCosSeries = factorial_series<11>(0, 2, -1.0L);
// (e^r - 1) / r = 1 + r/2! + r^2/3! + ..., |r| at most 0.3467: the first term left out,
// r^18 / 19!, stays below 2^-80 of it.
constexpr auto kExpm1Series = factorial_series<18>(1, 1, 1.0L);

// The first 320 bits of 2/pi after the binary point, most significant first.
constexpr std::uint64_t kTwoOverPiBits[5] = {0xA2F9836E4E441529ULL, 0xFC2757D1F534DDC0ULL,
                                             0xDB6295993C439041ULL, 0xFE5163ABDEBBC561ULL,
                                             0xB7246E3A424DD2E0ULL};
// pi/2 in two parts (the first the long double nearest it); 1/ln 2; ln 2 in two parts,
// the first with 40 significant bits so that k times it is exact.
constexpr long double kHalfPi = 0xc90fdaa22168c235p-63L;
constexpr long double kHalfPiLo = -0xece675d1fc8f8cbbp-129L;
constexpr long double kInvLn2 = 0x2e2a8eca5705fc2fp-61L;
constexpr long double kLn2 = 0x58b90bfbe9p-39L;
constexpr long double kLn2Lo = -0xc21950d871319ffp-102L;

// A series' sum at v, highest term first.
template <std::size_t kCount>
long double sum(const std::array<long double, kCount>& c, long double v) {
  long double s = 0.0L;
  for (auto it = c.rbegin(); it != c.rend(); ++it) s = s * v + *it;
  return s;
}

std::uint32_t bits_of(float x) {
  std::uint32_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

using U128 = unsigned __int128;

// a 2/pi = n + y for a = m 2^e (m below 2^24, e at least -24): n mod 4 and y in
// [-1/2, 1/2], from the product of m with 192 bits of 2/pi in integers. The bits of 2/pi
// before the window only add multiples of 4 to a 2/pi; those after it stay below 2^-103.
struct Reduced {
  std::uint32_t quadrant;
  long double y;
};

Reduced reduce(std::uint32_t m, std::int32_t e) {
  // Bits i of 2/pi (weight 2^-i) with i <= e - 2 give multiples of 4: the window starts
  // at the word holding bit max(1, e - 1).
  const std::int32_t first = e - 1 > 1 ? e - 1 : 1;
  const std::int32_t word = (first - 1) / 64;
  // m times the window W (192 bits) is m W 2^(e - 64 word - 192): four 64-bit words,
  // least significant first.
  std::uint64_t p[4] = {0, 0, 0, 0};
  U128 carry = 0;
  for (int k = 2; k >= 0; --k) {
    const U128 part = static_cast<U128>(kTwoOverPiBits[word + k]) * m + carry;
    p[2 - k] = static_cast<std::uint64_t>(part);
    carry = part >> 64;
  }
  p[3] = static_cast<std::uint64_t>(carry);
  // a 2/pi / 4 mod 1 is the product's bits below position b = 192 + 64 word - e + 2, of
  // which the 128 below b make f.
  const std::int32_t b = 192 + 64 * word - e + 2;  // 129 to 218
  const auto bits_below = [&](std::int32_t from) {  // the 64 bits below position `from`
    const std::int32_t lo = from - 64;
    const std::int32_t w = lo / 64;
    const std::int32_t sh = lo % 64;
    if (sh == 0) return p[w];
    const std::uint64_t high = w + 1 < 4 ? p[w + 1] : 0;
    return (p[w] >> sh) | (high << (64 - sh));
  };
  const U128 f = (static_cast<U128>(bits_below(b)) << 64) | bits_below(b - 64);
  // n mod 4: the top two bits of f rounded; y: the rest, as a signed fraction of 2^126.
  const U128 rounded = f + (static_cast<U128>(1) << 125);
  const auto quadrant = static_cast<std::uint32_t>(rounded >> 126);
  const auto rest = static_cast<__int128>(f - (static_cast<U128>(quadrant) << 126));
  return {quadrant & 3u, static_cast<long double>(rest) * 0x1p-126L};
}

}  // namespace

float sin_exact(float x) {
  const std::uint32_t ix = bits_of(x);
  const std::uint32_t mag = ix & 0x7FFFFFFFu;
  if (mag > 0x7F800000u) return x + x;  // NaN, quieted
  if (mag == 0x7F800000u) return num::invalid_nan();
  long double v;
  if (mag < 0x3F000000u) {  // below 1/2: no reduction
    const auto r = static_cast<long double>(x);
    v = r * sum(kSinSeries, r * r);
  } else {
    const std::uint32_t m = (mag & 0x007FFFFFu) | 0x00800000u;
    const std::int32_t e = static_cast<std::int32_t>(mag >> 23) - 150;
    const Reduced red = reduce(m, e);
    const long double r = red.y * kHalfPi + red.y * kHalfPiLo;
    const long double s = r * r;
    v = (red.quadrant & 1u) != 0 ? sum(kCosSeries, s) : r * sum(kSinSeries, s);
    if ((red.quadrant & 2u) != 0) v = -v;
    if (ix >> 31 != 0) v = -v;
  }
  return static_cast<float>(v);
}

float tanh_exact(float x) {
  const std::uint32_t ix = bits_of(x);
  const std::uint32_t mag = ix & 0x7FFFFFFFu;
  if (mag > 0x7F800000u) return x + x;  // NaN, quieted
  if (mag < static_cast<std::uint32_t>(sin_tanh_detail::kTanhTinyBits)) return x;
  float one = 1.0f;
  if (mag < static_cast<std::uint32_t>(sin_tanh_detail::kTanhOneBits)) {
    // tanh a = E / (E + 2), E = e^(2a) - 1 = 2^k (1 + m) - 1, 2a = k ln 2 + r.
    const long double u = 2.0L * (x < 0.0f ? -static_cast<long double>(x) : static_cast<long double>(x));
    const auto k = static_cast<std::int32_t>(u * kInvLn2 + 0.5L);
    const long double kk = static_cast<long double>(k);
    const long double r = (u - kk * kLn2) - kk * kLn2Lo;
    const long double m = r * sum(kExpm1Series, r);
    const long double scale = static_cast<long double>(std::uint64_t{1} << k);
    const long double big = scale * m + (scale - 1.0L);
    one = static_cast<float>(big / (big + 2.0L));
  }
  return ix >> 31 != 0 ? -one : one;
}

}  // namespace kinoro::math
