#pragma once
// Short vectors of single-precision lanes for per-pixel loops. Arithmetic on them is,
// lane by lane, the same IEEE operation as on a float (no fusing, no reordering); a
// comparison gives a lane mask and sel(mask, a, b) picks per lane. Code written once
// over a lane type T runs as float, F4 or F8 with identical results per lane.
//
// F8 needs AVX: it is only used inside functions compiled for AVX2 (see has_avx2),
// and every helper taking or returning one is inlined, so no call ever passes one.

#include <cstddef>
#include <cstring>

#if defined(__clang__)
#pragma clang diagnostic ignored "-Wpsabi"
#elif defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace kinoro::lanes {

typedef float F4 __attribute__((vector_size(16)));
typedef float F8 __attribute__((vector_size(32)));

#define KN_LANE inline __attribute__((always_inline))

template <class T>
KN_LANE T splat(float v) {
  return T{} + v;
}

// A scalar condition (uniform for every lane) or a lane mask.
template <class T>
KN_LANE T sel(bool m, T a, T b) {
  return m ? a : b;
}
template <class M, class V>
KN_LANE V sel(M m, V a, V b) {
  return m ? a : b;
}

template <class V>
KN_LANE V load(const float* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class V>
KN_LANE void store(float* p, V v) {
  std::memcpy(p, &v, sizeof v);
}

template <class V>
inline constexpr std::size_t kWidth = sizeof(V) / sizeof(float);

// Comparison clamp: NaN passes through.
template <class T>
KN_LANE T clamp(T x, float lo, float hi) {
  x = sel(x < lo, splat<T>(lo), x);
  return sel(x > hi, splat<T>(hi), x);
}

// IEEE minNum/maxNum against a constant that is never NaN: NaN gives the constant.
template <class T>
KN_LANE T min_num(T x, float c) {
  return sel(x != x, splat<T>(c), sel(x < c, x, splat<T>(c)));
}
template <class T>
KN_LANE T max_num(T x, float c) {
  return sel(x != x, splat<T>(c), sel(x > c, x, splat<T>(c)));
}

// True when this processor runs AVX2 code; checked once.
inline bool has_avx2() {
  static const bool yes = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return yes;
}

}  // namespace kinoro::lanes
