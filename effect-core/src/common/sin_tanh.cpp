// The exact forms of the audio's sine and hyperbolic tangent: the fast form's steps in
// long double (and, for the sine's reduction, in integers), with series long enough that
// the results stay within about 2^-62 of the exact values. The series' coefficients are
// their own (±1/n!), rounded once to long double when compiled.

#include "kinoro/common/sin_tanh.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace kinoro::math {

namespace {

// sin r / r = 1 - s/3! + s^2/5! - ... and cos r = 1 - s/2! + ..., s = r^2 with |r| at most
// pi/4 (a hair more): the first terms left out, r^22 / 23! and r^22 / 22!, stay below 2^-77.
constexpr std::array<long double, 11> kSinSeries = [] {
  std::array<long double, 11> c{};
  c[0] = 1.0L;
  for (int n = 1; n < 11; ++n) c[n] = c[n - 1] / static_cast<long double>(-(2 * n) * (2 * n + 1));
  return c;
}();
constexpr std::array<long double, 11> kCosSeries = [] {
  std::array<long double, 11> c{};
  c[0] = 1.0L;
  for (int n = 1; n < 11; ++n) c[n] = c[n - 1] / static_cast<long double>(-(2 * n - 1) * (2 * n));
  return c;
}();
// (e^r - 1) / r = 1 + r/2! + r^2/3! + ..., |r| at most 0.3467: the first term left out,
// r^18 / 19!, stays below 2^-80 of it.
constexpr std::array<long double, 18> kExpm1Series = [] {
  std::array<long double, 18> c{};
  c[0] = 1.0L;
  for (int n = 1; n < 18; ++n) c[n] = c[n - 1] / static_cast<long double>(n + 1);
  return c;
}();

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

template <std::size_t kCount>
long double horner(const std::array<long double, kCount>& c, long double v) {
  long double sum = c[kCount - 1];
  for (std::size_t i = kCount - 1; i-- > 0;) sum = sum * v + c[i];
  return sum;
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
  if (mag >= 0x7F800000u) return x - x;  // NaN quieted, infinities give a NaN
  long double v;
  if (mag < 0x3F000000u) {  // below 1/2: no reduction
    const auto r = static_cast<long double>(x);
    v = r * horner(kSinSeries, r * r);
  } else {
    const std::uint32_t m = (mag & 0x007FFFFFu) | 0x00800000u;
    const std::int32_t e = static_cast<std::int32_t>(mag >> 23) - 150;
    const Reduced red = reduce(m, e);
    const long double r = red.y * kHalfPi + red.y * kHalfPiLo;
    const long double s = r * r;
    v = (red.quadrant & 1u) != 0 ? horner(kCosSeries, s) : r * horner(kSinSeries, s);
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
    const long double m = r * horner(kExpm1Series, r);
    const long double scale = static_cast<long double>(std::uint64_t{1} << k);
    const long double big = scale * m + (scale - 1.0L);
    one = static_cast<float>(big / (big + 2.0L));
  }
  return ix >> 31 != 0 ? -one : one;
}

}  // namespace kinoro::math
