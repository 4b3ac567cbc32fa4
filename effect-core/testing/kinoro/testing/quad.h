#pragma once
// Quadruple precision for the tests that settle a correctly rounded float where the long
// double reference lies too near a half-way point between two floats: test::Quad and the
// functions powq, logq, cosq, sinq, tanhq and asinq. On x86-64 they are GCC's __float128
// and libquadmath's; on 64-bit ARM, where GCC has no libquadmath, long double itself is
// IEEE quadruple precision and the functions are glibc's long double ones.

#if defined(__aarch64__)

#include <math.h>

namespace kinoro::test {
using Quad = long double;
}  // namespace kinoro::test

inline long double powq(long double x, long double y) { return powl(x, y); }
inline long double logq(long double x) { return logl(x); }
inline long double cosq(long double x) { return cosl(x); }
inline long double sinq(long double x) { return sinl(x); }
inline long double tanhq(long double x) { return tanhl(x); }
inline long double asinq(long double x) { return asinl(x); }

#else

#include <quadmath.h>

namespace kinoro::test {
using Quad = __float128;
}  // namespace kinoro::test

#endif
