#include "third_angle.h"

#include <cmath>

#include "kinoro/common/numerics.h"

namespace kinoro::tone {

namespace {

// asin(x) = x (1 + t P(t)), t = x^2 in [0, 1/4], and sin(q) = q (1 + s S(s)), s = q^2 in
// [0, 0.275], fitted to 2^-67 and 2^-86: with the roundings of long double arithmetic
// both stay within about 2^-62 of the exact values.
constexpr long double kP[16] = {
    0x5555555555555555p-65L,  0x9999999999999d65p-67L, 0xb6db6db6db63a9c5p-68L,
    0x7c71c71c77085a07p-68L,  0x2dd1745c5f011141p-67L, 0x11c4ec5dfe81d8afp-66L,
    0x7266593a38b7a1efp-69L,  0xbd45b9ee0d803adp-66L,  0x9fd4971c91cac4b3p-70L,
    0x8a7bf5e7fe4111b7p-70L,  0xe1191487bd73abe5p-71L, 0x8f36d7f64347e39fp-70L,
    -0x1641b6703bb10475p-69L, 0x364173b8453d6a4bp-67L, -0x77f760c992a5df7dp-68L,
    0x836028df129bb6b9p-68L};
constexpr long double kS[8] = {-0xaaaaaaaaaaaaaaabp-66L, 0x8888888888888889p-70L,
                               -0xd00d00d00d00cff7p-76L, 0x5c778e955b1c7e5p-77L,
                               -0x6b99159fd2d88eb3p-88L, 0x58491845fa9ca45fp-95L,
                               -0x6b9faa6b0d38973p-99L,  0x327bebba14e89923p-110L};
constexpr long double kHalfPi = 0xc90fdaa22168c235p-63L;

template <std::size_t kCount>
long double horner(const long double (&c)[kCount], long double v) {
  long double sum = c[kCount - 1];
  for (std::size_t i = kCount - 1; i-- > 0;) sum = sum * v + c[i];
  return sum;
}

// asin(z) for |z| <= 1, as the fast form computes it; t is exact either way (a float
// squared, or (1 - a) / 2).
long double asin_long(float z) {
  const long double a = std::fabs(static_cast<long double>(z));
  const bool big = a > 0.5L;
  const long double t = big ? (1.0L - a) * 0.5L : a * a;
  const long double x = big ? std::sqrt(t) : a;
  const long double p = x * (1.0L + t * horner(kP, t));
  return std::copysign(big ? kHalfPi - 2.0L * p : p, static_cast<long double>(z));
}

long double sin_long(float q) {
  const long double v = q;
  const long double s = v * v;
  return v * (1.0L + s * horner(kS, s));
}

}  // namespace

void third_angle_each(float* values, std::size_t n) {
  lanes::by_widest_path([&](auto w) __attribute__((always_inline)) {
    third_angle_array<typename decltype(w)::type>(values, n);
  });
}

float third_angle_exact(float z) {
  if (z != z) return z + z;  // NaN, quieted
  if (!(z >= -1.0f && z <= 1.0f)) return num::invalid_nan();
  const float q = static_cast<float>(asin_long(z)) / -3.0f;
  return static_cast<float>(sin_long(q));
}

}  // namespace kinoro::tone
