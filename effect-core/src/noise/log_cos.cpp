// The exact forms of the noise's logarithm and cosine: the fast form's reductions in long
// double, with series long enough that the results stay within about 2^-62 of the exact
// values. Their coefficients are the series' own (1/(2n + 1) and ±1/n!), rounded once to
// long double when compiled.

#include "kinoro/noise/detail/log_cos.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>

#include "kinoro/common/numerics.h"

namespace kinoro::noise {

namespace log_cos_detail {
#include "log_cos_wide_tables.inc"
}  // namespace log_cos_detail

namespace {

// atanh(f) / f = 1 + w/3 + w^2/5 + ..., w = f^2 in [0, 0.0314]: the first term left out,
// w^14 / 29, stays below 2^-75.
constexpr std::array<long double, 14> kAtanh = [] {
  std::array<long double, 14> c{};
  for (int n = 0; n < 14; ++n) c[n] = 1.0L / static_cast<long double>(2 * n + 1);
  return c;
}();

// cos r = 1 - s/2! + s^2/4! - ... and sin r / r = 1 - s/3! + s^2/5! - ..., s = r^2 with
// |r| < 0.786: the first terms left out, r^22 / 22! and r^22 / 23!, stay below 2^-77.
constexpr std::array<long double, 11> kCosSeries = [] {
  std::array<long double, 11> c{};
  c[0] = 1.0L;
  for (int n = 1; n < 11; ++n) c[n] = c[n - 1] / static_cast<long double>(-(2 * n - 1) * (2 * n));
  return c;
}();
constexpr std::array<long double, 11> kSinSeries = [] {
  std::array<long double, 11> c{};
  c[0] = 1.0L;
  for (int n = 1; n < 11; ++n) c[n] = c[n - 1] / static_cast<long double>(-(2 * n) * (2 * n + 1));
  return c;
}();

// ln 2 in two parts, 2/pi, and pi/2 in three parts, the first two with at most 40
// significant bits so that n times either is exact for n below 2^24.
constexpr long double kLn2 = 0x2c5c85fdf473de6bp-62L;
constexpr long double kLn2Lo = -0xd871319ff0342543p-130L;
constexpr long double kTwoOverPi = 0x517cc1b727220a95p-63L;
constexpr long double kHalfPi[3] = {0xc90fdaa221p-39L, 0x34611a6263p-78L,
                                    0xc51701b839a25205p-144L};

template <std::size_t kCount>
long double horner(const std::array<long double, kCount>& c, long double v) {
  long double sum = c[kCount - 1];
  for (std::size_t i = kCount - 1; i-- > 0;) sum = sum * v + c[i];
  return sum;
}

std::int32_t bits_of(float x) {
  std::int32_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

float from_bits(std::int32_t b) {
  float x;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

}  // namespace

float log_exact(float x) {
  std::int32_t ix = bits_of(x);
  if (x != x) return x + x;                   // NaN, quieted
  if ((ix & 0x7FFFFFFF) == 0) return -std::numeric_limits<float>::infinity();
  if (ix < 0) return num::invalid_nan();      // negatives and -inf
  if (ix == 0x7F800000) return x;             // +inf
  // As the fast form: x = 2^k m with m in [0.699, 1.398); subnormals scaled by 2^23 first.
  std::int32_t k = 0;
  if (ix < 0x00800000) {
    ix = bits_of(x * 0x1p23f);
    k = -23;
  }
  const std::int32_t tmp = ix - 0x3F330000;
  k += tmp >> 23;
  const long double m = from_bits(ix - (tmp & static_cast<std::int32_t>(0xFF800000u)));
  const long double f = (m - 1.0L) / (m + 1.0L);
  const long double kk = static_cast<long double>(k);
  const long double v = kk * kLn2 + (kk * kLn2Lo + 2.0L * f * horner(kAtanh, f * f));
  return static_cast<float>(v);
}

float cos_exact(float x) {
  const long double a = x < 0.0f ? -static_cast<long double>(x) : static_cast<long double>(x);
  if (x != x) return x + x;                   // NaN, quieted
  if (!(a <= 65536.0L)) return num::invalid_nan();  // infinities and beyond 2^16
  // n = the nearest integer to a 2/pi (a is at most 2^16: n fits easily).
  const auto n = static_cast<std::int64_t>(a * kTwoOverPi + 0.5L);
  const long double nn = static_cast<long double>(n);
  const long double r = ((a - nn * kHalfPi[0]) - nn * kHalfPi[1]) - nn * kHalfPi[2];
  const long double s = r * r;
  long double v = (n & 1) != 0 ? r * horner(kSinSeries, s) : horner(kCosSeries, s);
  if (((n + 1) & 2) != 0) v = -v;  // quadrants 1 and 2
  return static_cast<float>(v);
}

}  // namespace kinoro::noise
