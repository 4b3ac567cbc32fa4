#pragma once
// Short vectors of single-precision lanes for per-pixel loops. Arithmetic on them is,
// lane by lane, the same IEEE operation as on a float (no fusing, no reordering); a
// comparison gives a lane mask and sel(mask, a, b) picks per lane. Code written once
// over a lane type T runs as float, F4, F8 or F16 with identical results per lane
// (docs/lanes.md says how to write and dispatch such code).
//
// Every instruction set's name lives in this header and kinoro/common/detail/double_lanes.h,
// behind the architecture that has it, with a portable form beside it. F4 is the native
// vector of every 64-bit processor the engine builds for (SSE2 on x86-64, NEON on
// AArch64). F8 and F16 are x86-64's: F8 is only used inside functions compiled for AVX2
// (see on_path), F16 inside functions compiled for AVX-512, and every helper taking or
// returning one is inlined, so no call ever passes one.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__aarch64__)
#include <arm_neon.h>
#endif

#if defined(__clang__)
#pragma clang diagnostic ignored "-Wpsabi"
#elif defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace kinoro::lanes {

typedef float F4 __attribute__((vector_size(16)));
typedef float F8 __attribute__((vector_size(32)));
typedef std::int32_t I4 __attribute__((vector_size(16)));
typedef std::int32_t I8 __attribute__((vector_size(32)));
typedef float F16 __attribute__((vector_size(64)));
typedef std::int32_t I16 __attribute__((vector_size(64)));

#define KN_LANE inline __attribute__((always_inline))

// The x86-64 forms written as assembly or as GCC's builtins of one instruction, for the
// lanes only code compiled for AVX2 or AVX-512 holds. clang (which builds only the
// fuzzing targets) checks an assembly operand's width and a builtin's target against the
// enclosing function or file rather than the function the code is inlined into, so it
// takes the portable forms, which give the same lanes.
#if defined(__x86_64__) && !defined(__clang__)
#define KN_X86_GCC 1
#endif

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
// The lanes of V from consecutive entries of an unsigned table.
template <class V>
KN_LANE V load(const std::uint32_t* p) {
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

// a > b ? a : b and a < b ? a : b for every lane: b wherever the comparison fails, NaN
// and a pair of zeros included (the select, written so, is that on every processor).
// maxps and minps compute exactly that (their second operand where the comparison
// fails), where GCC 12 writes the select as a comparison and a blend: sixteen lanes,
// which only code compiled for AVX-512 holds, take the one instruction, written as
// assembly. Narrower lanes keep the select.
template <bool kGreater, class T>
KN_LANE T greater_or_lesser_of(T a, T b) {
  if constexpr (std::is_same_v<T, F16>) {
#if defined(KN_X86_GCC)
    T r;
    if constexpr (kGreater) {
      asm("vmaxps %2, %1, %0" : "=v"(r) : "v"(a), "v"(b));
    } else {
      asm("vminps %2, %1, %0" : "=v"(r) : "v"(a), "v"(b));
    }
    return r;
#endif
  }
  if constexpr (kGreater) {
    return a > b ? a : b;
  } else {
    return a < b ? a : b;
  }
}
template <class T>
KN_LANE T greater_of(T a, T b) {
  return greater_or_lesser_of<true>(a, b);
}
template <class T>
KN_LANE T lesser_of(T a, T b) {
  return greater_or_lesser_of<false>(a, b);
}

// The per-element files shared with the OpenCL kernels (*.inc) are written in a small C
// subset over a lane type KN_T: functions declared with KN_FN, lane constants made with
// KN_SPLAT, selection written as ?: on a lane mask, and KN_ALL(m) true when the
// comparison m holds in every lane (under it a step may take a shorter form that gives
// every lane what the full form gives). C++ includes them inside a class template over
// the lane type, after #define KN_T T (see kinoro/common/detail/shared_pixel.h).
#define KN_FN static KN_LANE
#define KN_SPLAT(c) ::kinoro::lanes::splat<KN_T>(c)
#define KN_ALL(m) ::kinoro::lanes::all_set(m)
#define KN_GREATER_OF(a, b) ::kinoro::lanes::greater_of<KN_T>(a, b)
#define KN_LESSER_OF(a, b) ::kinoro::lanes::lesser_of<KN_T>(a, b)

namespace detail {
template <class T>
struct PixelOps {
#define KN_T T
#include "kinoro/common/pixel.inc"
#undef KN_T
};
}  // namespace detail

// Comparison clamp: NaN passes through.
template <class T>
KN_LANE T clamp(T x, float lo, float hi) {
  return detail::PixelOps<T>::kn_clamp(x, lo, hi);
}

// IEEE minNum/maxNum against a constant that is never NaN: NaN gives the constant.
template <class T>
KN_LANE T min_num(T x, float c) {
  return detail::PixelOps<T>::kn_min_num(x, c);
}
template <class T>
KN_LANE T max_num(T x, float c) {
  return detail::PixelOps<T>::kn_max_num(x, c);
}

// Rec. 601 luminance, (0.299 r + 0.587 g) + 0.114 b summed in this order.
template <class T>
KN_LANE T luma(T r, T g, T b) {
  return detail::PixelOps<T>::kn_luma(r, g, b);
}

#if defined(__aarch64__)
// The root r of x given x's sign bit. The root of a negative number is the default NaN,
// whose sign bit x86-64 sets and AArch64 clears: this makes AArch64's that of x86-64. The
// root of every other input keeps its bits (-0's is -0, a NaN's is that NaN quieted).
template <class T>
KN_LANE T x86_default_nan(T r, T x) {
  if constexpr (std::is_floating_point_v<T>) {
    using U = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
    constexpr U kSign = U{1} << (sizeof(T) * 8 - 1);
    return std::bit_cast<T>(std::bit_cast<U>(r) | (std::bit_cast<U>(x) & kSign));
  } else {
    using E = std::remove_cvref_t<decltype(x[0])>;
    using UE = std::conditional_t<sizeof(E) == 4, std::uint32_t, std::uint64_t>;
    typedef UE U __attribute__((vector_size(sizeof(T))));
    constexpr UE kSign = UE{1} << (sizeof(E) * 8 - 1);
    return (T)((U)r | ((U)x & kSign));
  }
}
#endif

// The correctly rounded square root, lane by lane: the IEEE operation on every processor
// (sqrtss and sqrtps on x86-64, fsqrt on AArch64 round alike), and the same NaN for a
// negative input (see x86_default_nan). Eight and sixteen lanes, which only functions
// compiled for AVX2 and AVX-512 hold, take the one instruction of their width, written as
// assembly (the wider builtins are not declared here): by halves or quarters in SSE
// registers the root costs several times as much. clang (see KN_X86_GCC) takes halves.
template <class T>
KN_LANE T sqrt(T x) {
  if constexpr (kWidth<T> == 1) {
#if defined(__aarch64__)
    return x86_default_nan(__builtin_sqrtf(x), x);
#else
    return __builtin_sqrtf(x);
#endif
  } else if constexpr (kWidth<T> == 4) {
#if defined(__x86_64__)
    return __builtin_ia32_sqrtps(x);
#elif defined(__aarch64__)
    return x86_default_nan(std::bit_cast<T>(vsqrtq_f32(std::bit_cast<float32x4_t>(x))), x);
#else
    return T{__builtin_sqrtf(x[0]), __builtin_sqrtf(x[1]), __builtin_sqrtf(x[2]),
             __builtin_sqrtf(x[3])};
#endif
  } else if constexpr (kWidth<T> == 8) {
#if defined(KN_X86_GCC)
    T r;
    asm("vsqrtps %1, %0" : "=x"(r) : "x"(x));
    return r;
#else
    const F4 lo = sqrt(F4(__builtin_shufflevector(x, x, 0, 1, 2, 3)));
    const F4 hi = sqrt(F4(__builtin_shufflevector(x, x, 4, 5, 6, 7)));
    return __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7);
#endif
  } else {
#if !defined(KN_X86_GCC)
    const F8 lo = sqrt(F8(__builtin_shufflevector(x, x, 0, 1, 2, 3, 4, 5, 6, 7)));
    const F8 hi = sqrt(F8(__builtin_shufflevector(x, x, 8, 9, 10, 11, 12, 13, 14, 15)));
    return __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14,
                                   15);
#else
    T r;
    asm("vsqrtps %1, %0" : "=v"(r) : "v"(x));
    return r;
#endif
  }
}

// The 32-bit integer lanes (and masks) of a float lane type.
template <class V>
using IntOf = std::conditional_t<
    kWidth<V> == 16, I16,
    std::conditional_t<kWidth<V> == 8, I8, std::conditional_t<kWidth<V> == 4, I4, std::int32_t>>>;

// table[index] for every lane, one lane at a time: an AVX2 gather of these small tables
// is slower (the 8-bit reads of the tone among them).
template <class V>
KN_LANE V gather(const float* table, IntOf<V> index) {
  if constexpr (kWidth<V> == 1) {
    return table[index];
  } else {
    V out;
    for (std::size_t k = 0; k < kWidth<V>; ++k) out[k] = table[index[k]];
    return out;
  }
}

// p[index[k]] in lane k, for indices spread over a long row (more than one cache line
// apart): eight and sixteen lanes take the one gather instruction, written as assembly
// because the compiler builds the loop below one lane at a time.
template <class V>
KN_LANE V gather_spread(const float* p, IntOf<V> index) {
#if defined(KN_X86_GCC)
  if constexpr (kWidth<V> == 16) {
    V v;
    std::uint16_t all = 0xffff;  // the mask of lanes still to load
    asm("vgatherdps (%2,%3,4), %0%{%1%}" : "=&v"(v), "+Yk"(all) : "r"(p), "v"(index) : "memory");
    return v;
  } else if constexpr (kWidth<V> == 8) {
    V v;
    IntOf<V> all = IntOf<V>{} - 1;  // the lanes still to load
    asm("vgatherdps %1, (%2,%3,4), %0" : "=&x"(v), "+&x"(all) : "r"(p), "x"(index) : "memory");
    return v;
  }
#endif
  V v;
  for (std::size_t k = 0; k < kWidth<V>; ++k) v[k] = p[index[k]];
  return v;
}

// Lanes picked by indices known only at run time: lane k of pick(v, index) is lane
// index[k] mod kWidth<V> of v, lane k of pick2(a, b, index) is lane index[k] mod
// 2·kWidth<V> of a's lanes followed by b's. GCC builds either as one or two permutes on
// every processor; clang (the fuzzing targets) takes the lanes one at a time, which
// gives the same lanes.
template <class V>
KN_LANE V pick(V v, IntOf<V> index) {
  static_assert(kWidth<V> > 1);
#if defined(__GNUC__) && !defined(__clang__)
  return __builtin_shuffle(v, index);
#else
  V out;
  for (std::size_t k = 0; k < kWidth<V>; ++k) out[k] = v[index[k] & (kWidth<V> - 1)];
  return out;
#endif
}

template <class V>
KN_LANE V pick2(V a, V b, IntOf<V> index) {
  static_assert(kWidth<V> > 1);
#if defined(__GNUC__) && !defined(__clang__)
  return __builtin_shuffle(a, b, index);
#else
  constexpr std::size_t n = kWidth<V>;
  V out;
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t e = static_cast<std::size_t>(index[k]) & (2 * n - 1);
    out[k] = e < n ? a[e] : b[e - n];
  }
  return out;
#endif
}

// Four vectors of whole RGBA pixels turned into one vector per channel, or back: the
// shuffle is its own inverse. The shuffles stay within 128-bit quarters, so lane k of a
// channel holds pixel (k mod 4) w/4 + k div 4 of the w: F4 lanes hold pixels 0..3 in
// order, F8 lanes pixels 0, 2, 4, 6, 1, 3, 5, 7, F16 lanes 0, 4, 8, 12, 1, 5, ...
template <class V>
KN_LANE void transpose4(V& v0, V& v1, V& v2, V& v3) {
  if constexpr (lanes::kWidth<V> == 16) {
    const V t0 = __builtin_shufflevector(v0, v1, 0, 16, 1, 17, 4, 20, 5, 21, 8, 24, 9, 25, 12, 28, 13, 29);
    const V t1 = __builtin_shufflevector(v2, v3, 0, 16, 1, 17, 4, 20, 5, 21, 8, 24, 9, 25, 12, 28, 13, 29);
    const V t2 = __builtin_shufflevector(v0, v1, 2, 18, 3, 19, 6, 22, 7, 23, 10, 26, 11, 27, 14, 30, 15, 31);
    const V t3 = __builtin_shufflevector(v2, v3, 2, 18, 3, 19, 6, 22, 7, 23, 10, 26, 11, 27, 14, 30, 15, 31);
    v0 = __builtin_shufflevector(t0, t1, 0, 1, 16, 17, 4, 5, 20, 21, 8, 9, 24, 25, 12, 13, 28, 29);
    v1 = __builtin_shufflevector(t0, t1, 2, 3, 18, 19, 6, 7, 22, 23, 10, 11, 26, 27, 14, 15, 30, 31);
    v2 = __builtin_shufflevector(t2, t3, 0, 1, 16, 17, 4, 5, 20, 21, 8, 9, 24, 25, 12, 13, 28, 29);
    v3 = __builtin_shufflevector(t2, t3, 2, 3, 18, 19, 6, 7, 22, 23, 10, 11, 26, 27, 14, 15, 30, 31);
  } else if constexpr (lanes::kWidth<V> == 8) {
    const V t0 = __builtin_shufflevector(v0, v1, 0, 8, 1, 9, 4, 12, 5, 13);
    const V t1 = __builtin_shufflevector(v2, v3, 0, 8, 1, 9, 4, 12, 5, 13);
    const V t2 = __builtin_shufflevector(v0, v1, 2, 10, 3, 11, 6, 14, 7, 15);
    const V t3 = __builtin_shufflevector(v2, v3, 2, 10, 3, 11, 6, 14, 7, 15);
    v0 = __builtin_shufflevector(t0, t1, 0, 1, 8, 9, 4, 5, 12, 13);
    v1 = __builtin_shufflevector(t0, t1, 2, 3, 10, 11, 6, 7, 14, 15);
    v2 = __builtin_shufflevector(t2, t3, 0, 1, 8, 9, 4, 5, 12, 13);
    v3 = __builtin_shufflevector(t2, t3, 2, 3, 10, 11, 6, 7, 14, 15);
  } else {
    const V t0 = __builtin_shufflevector(v0, v1, 0, 4, 1, 5);
    const V t1 = __builtin_shufflevector(v2, v3, 0, 4, 1, 5);
    const V t2 = __builtin_shufflevector(v0, v1, 2, 6, 3, 7);
    const V t3 = __builtin_shufflevector(v2, v3, 2, 6, 3, 7);
    v0 = __builtin_shufflevector(t0, t1, 0, 1, 4, 5);
    v1 = __builtin_shufflevector(t0, t1, 2, 3, 6, 7);
    v2 = __builtin_shufflevector(t2, t3, 0, 1, 4, 5);
    v3 = __builtin_shufflevector(t2, t3, 2, 3, 6, 7);
  }
}

// w whole RGBA pixels at p (w the lane count of V) as one vector per channel, in
// transpose4's lane order, and back: store_pixels puts every pixel where load_pixels
// found it.
template <class V>
KN_LANE void load_pixels(const float* p, V& r, V& g, V& b, V& a) {
  constexpr std::size_t w = kWidth<V>;
  r = load<V>(p);
  g = load<V>(p + w);
  b = load<V>(p + 2 * w);
  a = load<V>(p + 3 * w);
  transpose4(r, g, b, a);
}

template <class V>
KN_LANE void store_pixels(float* p, V r, V g, V b, V a) {
  constexpr std::size_t w = kWidth<V>;
  transpose4(r, g, b, a);
  store(p, r);
  store(p + w, g);
  store(p + 2 * w, b);
  store(p + 3 * w, a);
}

// One value per pixel for kWidth<V> pixels, in the pixels' own order, put in the lane
// order of load_pixels (for eight lanes pixels 0, 2, 4, 6, 1, 3, 5, 7), and back. V may
// be a vector of floats or of 32-bit integers.
template <class V>
KN_LANE V to_pixel_lanes(V v) {
  if constexpr (sizeof(V) == 64) {
    return __builtin_shufflevector(v, v, 0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  } else if constexpr (sizeof(V) == 32) {
    return __builtin_shufflevector(v, v, 0, 2, 4, 6, 1, 3, 5, 7);
  } else {
    return v;
  }
}
template <class V>
KN_LANE V from_pixel_lanes(V v) {
  if constexpr (sizeof(V) == 64) {
    return to_pixel_lanes(v);  // a transpose of four by four: its own inverse
  } else {
    // The eight-lane order is a rotation of three steps: two more of them undo one.
    return to_pixel_lanes(to_pixel_lanes(v));
  }
}

// Every whole RGBA pixel of v rearranged alike: sample k of each pixel takes that pixel's
// sample Ik (each_pixel<2, 1, 0, 3> swaps red and blue; each_pixel<3, 3, 3, 3> gives
// every sample its pixel's alpha). V holds whole pixels: 4, 8 or 16 lanes.
template <int I0, int I1, int I2, int I3, class V>
KN_LANE V each_pixel(V v) {
  if constexpr (kWidth<V> == 16) {
    return __builtin_shufflevector(v, v, I0, I1, I2, I3, 4 + I0, 4 + I1, 4 + I2, 4 + I3,
                                   8 + I0, 8 + I1, 8 + I2, 8 + I3, 12 + I0, 12 + I1, 12 + I2,
                                   12 + I3);
  } else if constexpr (kWidth<V> == 8) {
    return __builtin_shufflevector(v, v, I0, I1, I2, I3, 4 + I0, 4 + I1, 4 + I2, 4 + I3);
  } else {
    static_assert(kWidth<V> == 4, "each_pixel needs whole pixels");
    return __builtin_shufflevector(v, v, I0, I1, I2, I3);
  }
}

namespace detail {
// One round of the sixteen-lane transpose: the B × B blocks off the diagonal of rows k and
// k + B change places (lane j of the new row k is row k + B's lane j − B where j has the
// bit B, and the new row k + B is row k's lane j + B where j has not), for every k without
// the bit B; each swap is one two-vector permute.
template <int B, int... J, class V>
KN_LANE void swap_blocks(V* v, std::integer_sequence<int, J...>) {
  constexpr int W = static_cast<int>(kWidth<V>);
  for (int k = 0; k < W; ++k) {
    if ((k & B) != 0) continue;
    const V a = v[k];
    const V b = v[k + B];
    v[k] = __builtin_shufflevector(a, b, ((J & B) == 0 ? J : W + J - B)...);
    v[k + B] = __builtin_shufflevector(a, b, ((J & B) == 0 ? J + B : W + J)...);
  }
}
}  // namespace detail

// The W × W block v[0..W) transposed in place (W the lanes of V; a plain float is a block
// of one): where v[r] held W columns of row r, v[c] holds column c of every row, row r in
// lane r. Its own inverse. This is how rows go onto lanes, one row a lane, for the filters
// that carry a running value along a row. Four and eight lanes interleave within 128-bit
// quarters first (the unpack and pair shuffles of one instruction each on SSE and AVX2,
// zip and transpose on NEON), eight then change halves; sixteen lanes swap blocks of 8, 4,
// 2 and 1 lanes, each swap one AVX-512 permute.
template <class V>
KN_LANE void transpose_square(V* v) {
  if constexpr (kWidth<V> == 16) {
    constexpr auto lanes16 = std::make_integer_sequence<int, 16>{};
    detail::swap_blocks<8>(v, lanes16);
    detail::swap_blocks<4>(v, lanes16);
    detail::swap_blocks<2>(v, lanes16);
    detail::swap_blocks<1>(v, lanes16);
  } else if constexpr (kWidth<V> == 8) {
    V t[8], u[8];
    for (int k = 0; k < 8; k += 2) {
      t[k] = __builtin_shufflevector(v[k], v[k + 1], 0, 8, 1, 9, 4, 12, 5, 13);
      t[k + 1] = __builtin_shufflevector(v[k], v[k + 1], 2, 10, 3, 11, 6, 14, 7, 15);
    }
    for (int k = 0; k < 8; k += 4) {
      u[k] = __builtin_shufflevector(t[k], t[k + 2], 0, 1, 8, 9, 4, 5, 12, 13);
      u[k + 1] = __builtin_shufflevector(t[k], t[k + 2], 2, 3, 10, 11, 6, 7, 14, 15);
      u[k + 2] = __builtin_shufflevector(t[k + 1], t[k + 3], 0, 1, 8, 9, 4, 5, 12, 13);
      u[k + 3] = __builtin_shufflevector(t[k + 1], t[k + 3], 2, 3, 10, 11, 6, 7, 14, 15);
    }
    for (int k = 0; k < 4; ++k) {
      v[k] = __builtin_shufflevector(u[k], u[k + 4], 0, 1, 2, 3, 8, 9, 10, 11);
      v[k + 4] = __builtin_shufflevector(u[k], u[k + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
  } else if constexpr (kWidth<V> == 4) {
    const V t0 = __builtin_shufflevector(v[0], v[1], 0, 4, 1, 5);
    const V t1 = __builtin_shufflevector(v[0], v[1], 2, 6, 3, 7);
    const V t2 = __builtin_shufflevector(v[2], v[3], 0, 4, 1, 5);
    const V t3 = __builtin_shufflevector(v[2], v[3], 2, 6, 3, 7);
    v[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    v[1] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    v[2] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    v[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
  }
}

// The lane type of a path, as a value for the generic lambdas that on_path calls.
template <class V>
struct Width {
  using type = V;
};

namespace detail {
#if defined(__x86_64__)
// The eight-lane call, compiled for AVX2: fn is inlined here, so its F8 code is AVX2
// code and no vector crosses a call.
template <class Fn>
__attribute__((target("avx2"))) decltype(auto) call_eight(Fn& fn) {
  return fn(Width<F8>{});
}

// The same for sixteen lanes, compiled for AVX-512. Its target attribute also declares
// GCC's AVX and AVX-512 builtins, which narrow_bytes and mask_bits below name: it must
// come first.
template <class Fn>
__attribute__((target("avx512f,avx512dq,avx512bw,avx512vl"))) decltype(auto) call_sixteen(
    Fn& fn) {
  return fn(Width<F16>{});
}
#endif
}  // namespace detail

// store, but past this core's caches where the processor can (x86-64's non-temporal
// store, for a p aligned to V's size; an ordinary store otherwise): for rows another
// core reads next, whose cache lines a store would first fetch from the cores that held
// them last only to overwrite them. Other threads may see these stores late until
// stores_streamed() has run on the storing thread.
template <class V>
KN_LANE void store_streaming(float* p, V v) {
#if defined(KN_X86_GCC)
  if constexpr (kWidth<V> >= 4) {
    if (reinterpret_cast<std::uintptr_t>(p) % sizeof(V) == 0) {
      if constexpr (kWidth<V> == 16) {
        __builtin_ia32_movntps512(p, v);
      } else if constexpr (kWidth<V> == 8) {
        __builtin_ia32_movntps256(p, v);
      } else {
        __builtin_ia32_movntps(p, v);
      }
      return;
    }
  }
#endif
  store(p, v);
}
// store_streaming with kStreaming, store without: for a loop compiled both ways.
template <bool kStreaming, class V>
KN_LANE void store_as(float* p, V v) {
  if constexpr (kStreaming) {
    store_streaming(p, v);
  } else {
    store(p, v);
  }
}
// Every store_streaming of this thread so far made visible before its later stores (a
// store fence on x86-64): run before other threads are told the rows are there.
KN_LANE void stores_streamed() {
#if defined(__x86_64__)
  __builtin_ia32_sfence();
#endif
}

// A table of 16·N floats read at sixteen indices at once (sixteen lanes only): the table
// held in N registers (GCC's builtins of one instruction each on x86-64, see KN_X86_GCC), each lane's entry chosen by the two-register permute of its group
// of 32 entries, the groups then chosen by the index's bits 5 and up. Faster than a gather
// for tables of up to 256 entries. look_up's indices lie in 0..16·N − 1.
template <int N>
struct Table16 {
  static_assert(N >= 2 && (N & (N - 1)) == 0);
  F16 part[N];
};

template <int N>
KN_LANE Table16<N> load_table(const float* table) {
  Table16<N> t;
  for (int k = 0; k < N; ++k) std::memcpy(&t.part[k], table + 16 * k, sizeof(F16));
  return t;
}

template <int N>
KN_LANE F16 look_up(const Table16<N>& t, I16 index) {
#if defined(KN_X86_GCC)
  F16 group[N / 2];
  for (int k = 0; k < N / 2; ++k) {
    group[k] = __builtin_ia32_vpermt2varps512_mask(index, t.part[2 * k], t.part[2 * k + 1],
                                                   0xFFFF);
  }
  // Halve the candidates by one bit of the index at a time, from bit 5 up.
  for (int n = N / 2, bit = 32; n > 1; n /= 2, bit *= 2) {
    const std::uint16_t high = __builtin_ia32_ptestmd512(index, I16{} + bit, 0xFFFF);
    for (int k = 0; k < n / 2; ++k) {
      group[k] = __builtin_ia32_movaps512_mask(group[2 * k + 1], group[2 * k], high);
    }
  }
  return group[0];
#else
  F16 out;
  for (std::size_t k = 0; k < 16; ++k) {
    const std::int32_t i = index[k];
    out[k] = t.part[i / 16][i % 16];
  }
  return out;
#endif
}

#if defined(KN_X86_GCC)
template <class M>
KN_LANE auto mask_bits(M m);
#endif

// Bit k set where lane k of a is below b (an ordered comparison: never for NaN): on
// sixteen lanes the comparison into a mask register, on eight the comparison's signs read
// by movmskps.
template <class V>
KN_LANE std::uint32_t below_bits(V a, V b) {
#if defined(KN_X86_GCC)
  if constexpr (kWidth<V> == 16) {
    return __builtin_ia32_cmpps512_mask(a, b, 17 /* less, ordered, quiet */, 0xFFFF, 4);
  } else if constexpr (kWidth<V> == 8) {
    return static_cast<std::uint32_t>(mask_bits(a < b));
  }
#endif
  if constexpr (kWidth<V> == 1) {
    return a < b ? 1u : 0u;
  } else {
    std::uint32_t m = 0;
    for (std::size_t k = 0; k < kWidth<V>; ++k) m |= (a[k] < b[k] ? 1u : 0u) << k;
    return m;
  }
}

namespace detail {
// For each mask of eight lanes, as eight bytes (lane k in byte k): `packed` the lanes
// whose bit is set, in order, then 7s; `spread`, in each set lane, its rank among the set
// lanes (0 elsewhere). compress and expand permute by them.
struct PackOrders {
  std::uint64_t packed[256];
  std::uint64_t spread[256];
};
inline constexpr PackOrders kPackOrders = [] {
  PackOrders o{};
  for (std::uint32_t m = 0; m < 256; ++m) {
    std::uint64_t packed = 0;
    std::uint64_t spread = 0;
    std::uint32_t n = 0;
    for (std::uint32_t k = 0; k < 8; ++k) {
      if ((m >> k) & 1u) {
        packed |= std::uint64_t{k} << (8 * n);
        spread |= std::uint64_t{n} << (8 * k);
        ++n;
      }
    }
    for (std::uint32_t k = n; k < 8; ++k) packed |= std::uint64_t{7} << (8 * k);
    o.packed[m] = packed;
    o.spread[m] = spread;
  }
  return o;
}();

// Eight byte-sized lane numbers as 32-bit lanes: by vpmovzxbd in AVX2 code.
KN_LANE I8 widen_order(std::uint64_t order) {
#if defined(KN_X86_GCC)
  typedef char B16 __attribute__((vector_size(16)));
  typedef long long Q2 __attribute__((vector_size(16)));
  return std::bit_cast<I8>(
      __builtin_ia32_pmovzxbd256(std::bit_cast<B16>(Q2{static_cast<long long>(order), 0})));
#else
  typedef std::uint8_t B8 __attribute__((vector_size(8)));
  return __builtin_convertvector(std::bit_cast<B8>(order), I8);
#endif
}
}  // namespace detail

// The lanes of v whose bit is set in `keep`, in order, in the first lanes; zeros after.
// Sixteen lanes take the compress instruction, eight a permute from a table of orders.
template <class V>
KN_LANE V compress(V v, std::uint32_t keep) {
  static_assert(kWidth<V> > 1);
#if defined(KN_X86_GCC)
  if constexpr (kWidth<V> == 16) {
    return __builtin_ia32_compresssf512_mask(v, V{}, static_cast<std::uint16_t>(keep));
  }
#endif
  if constexpr (kWidth<V> == 8) {
    const I8 first = I8{0, 1, 2, 3, 4, 5, 6, 7} < __builtin_popcount(keep & 0xFFu);
    return sel(first, pick(v, detail::widen_order(detail::kPackOrders.packed[keep & 0xFFu])), V{});
  }
  V r{};
  std::size_t n = 0;
  for (std::size_t k = 0; k < kWidth<V>; ++k) {
    if ((keep >> k) & 1u) r[n++] = v[k];
  }
  return r;
}

// v with the lanes whose bit is set in `put` replaced, in order, by the floats at p (as
// many as there are bits set); compress's inverse. Eight lanes read the eight floats at p
// whatever `put`, and permute them into place from a table of orders.
template <class V>
KN_LANE V expand(V v, std::uint32_t put, const float* p) {
  static_assert(kWidth<V> > 1);
#if defined(KN_X86_GCC)
  if constexpr (kWidth<V> == 16) {
    return __builtin_ia32_expandloadsf512_mask(reinterpret_cast<const V*>(p), v,
                                               static_cast<std::uint16_t>(put));
  }
#endif
  if constexpr (kWidth<V> == 8) {
    const I8 bit = I8{1, 2, 4, 8, 16, 32, 64, 128};
    const I8 set = (bit & static_cast<std::int32_t>(put & 0xFFu)) != 0;
    const V spread = pick(load<V>(p), detail::widen_order(detail::kPackOrders.spread[put & 0xFFu]));
    return sel(set, spread, v);
  }
  std::size_t n = 0;
  for (std::size_t k = 0; k < kWidth<V>; ++k) {
    if ((put >> k) & 1u) v[k] = p[n++];
  }
  return v;
}

// The 32 bytes at p as 32-bit integer lanes, in order, and 32 integer lanes each in 0..255
// stored as bytes at p, in order (8 RGBA pixels either way; four lanes or more). Four
// lanes on x86-64 interleave with zeros and narrow with the saturating packs (SSE2 has no
// one-instruction widening), eight narrow with AVX2's packs, which work within 128-bit
// halves, and a permutation, sixteen widen by the one instruction (GCC takes the generic
// conversion apart there); the rest convert lane by lane as one vector operation.
template <class V>
KN_LANE void widen_bytes(const std::uint8_t* p, IntOf<V> (&q)[32 / kWidth<V>]) {
  constexpr std::size_t w = kWidth<V>;
  static_assert(w >= 4);
#if defined(__x86_64__)
  if constexpr (w == 4) {
    typedef std::uint8_t B16 __attribute__((vector_size(16)));
    typedef std::uint16_t W8 __attribute__((vector_size(16)));
    for (std::size_t k = 0; k < 2; ++k) {
      B16 b;
      std::memcpy(&b, p + 16 * k, sizeof b);
      const B16 z{};
      const W8 lo = std::bit_cast<W8>(__builtin_shufflevector(b, z, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23));
      const W8 hi = std::bit_cast<W8>(__builtin_shufflevector(b, z, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31));
      const W8 zw{};
      q[4 * k] = std::bit_cast<I4>(__builtin_shufflevector(lo, zw, 0, 8, 1, 9, 2, 10, 3, 11));
      q[4 * k + 1] = std::bit_cast<I4>(__builtin_shufflevector(lo, zw, 4, 12, 5, 13, 6, 14, 7, 15));
      q[4 * k + 2] = std::bit_cast<I4>(__builtin_shufflevector(hi, zw, 0, 8, 1, 9, 2, 10, 3, 11));
      q[4 * k + 3] = std::bit_cast<I4>(__builtin_shufflevector(hi, zw, 4, 12, 5, 13, 6, 14, 7, 15));
    }
    return;
  }
#endif
#if defined(KN_X86_GCC)
  if constexpr (w == 16) {
    typedef char B16 __attribute__((vector_size(16)));
    for (std::size_t k = 0; k < 2; ++k) {
      B16 b;
      std::memcpy(&b, p + 16 * k, sizeof b);
      q[k] = __builtin_ia32_pmovzxbd512_mask(b, I16{}, 0xFFFF);
    }
    return;
  }
#endif
  typedef std::uint8_t Bytes __attribute__((vector_size(w)));
  for (std::size_t k = 0; k < 32 / w; ++k) {
    Bytes b;
    std::memcpy(&b, p + k * w, w);
    q[k] = __builtin_convertvector(b, IntOf<V>);
  }
}

template <class V>
KN_LANE void narrow_bytes(const IntOf<V> (&q)[32 / kWidth<V>], std::uint8_t* p) {
  constexpr std::size_t w = kWidth<V>;
  static_assert(w >= 4);
#if defined(__x86_64__)
  typedef short W8 __attribute__((vector_size(16)));
  typedef char B16 __attribute__((vector_size(16)));
  if constexpr (w == 4) {
    for (std::size_t k = 0; k < 8; k += 4) {
      const W8 words0 = __builtin_ia32_packssdw128(q[k], q[k + 1]);
      const W8 words1 = __builtin_ia32_packssdw128(q[k + 2], q[k + 3]);
      const B16 bytes = __builtin_ia32_packuswb128(words0, words1);
      std::memcpy(p + k * 4, &bytes, sizeof bytes);
    }
    return;
  }
#endif
#if defined(KN_X86_GCC)
  if constexpr (w == 8) {
    typedef short W16 __attribute__((vector_size(32)));
    const W16 words0 = __builtin_ia32_packssdw256(q[0], q[1]);
    const W16 words1 = __builtin_ia32_packssdw256(q[2], q[3]);
    const I8 bytes = std::bit_cast<I8>(__builtin_ia32_packuswb256(words0, words1));
    const I8 ordered = __builtin_ia32_permvarsi256(bytes, I8{0, 4, 1, 5, 2, 6, 3, 7});
    std::memcpy(p, &ordered, sizeof ordered);
    return;
  }
#endif
  typedef std::uint8_t Bytes __attribute__((vector_size(w)));
  for (std::size_t k = 0; k < 32 / w; ++k) {
    const Bytes b = __builtin_convertvector(q[k], Bytes);
    std::memcpy(p + k * w, &b, w);
  }
}

// The sign bits of a vector's lanes read at once rather than lane by lane (x86-64): four
// lanes by movmskps; sixteen (AVX-512 code only) into a mask register by vpmovd2m, and
// eight, the fold of sixteen, by the 256-bit movmskps. These two builtins are checked
// against the function they end up in, so a lambda that on_path calls may use them;
// clang checks them against the lambda itself, so there (KN_MASK_BITS16 undefined) only
// four lanes are read. A mask straight from a float comparison is not read at sixteen
// lanes (see all_set): GCC then builds the mask lane by lane, and with it every selection
// on the same mask.
#if defined(KN_X86_GCC)
#define KN_MASK_BITS16 1
#endif
#if defined(__x86_64__)
template <class M>
KN_LANE auto mask_bits(M m) {
#if defined(KN_MASK_BITS16)
  if constexpr (sizeof(M) == sizeof(I16)) {
    return __builtin_ia32_cvtd2mask512(std::bit_cast<I16>(m));
  } else if constexpr (sizeof(M) == sizeof(F8)) {
    return __builtin_ia32_movmskps256(std::bit_cast<F8>(m));  // AVX code only
  } else
#endif
  {
    static_assert(sizeof(M) == sizeof(F4));
    return __builtin_ia32_movmskps(std::bit_cast<F4>(m));
  }
}
#endif

// The two halves of a mask of 8 or 16 lanes and-ed (kEvery) or or-ed: one fold.
template <bool kEvery, class M>
KN_LANE auto fold_halves(M m) {
  constexpr int kHalf = static_cast<int>(sizeof(M) / sizeof(std::int32_t) / 2);
  typedef std::int32_t Whole __attribute__((vector_size(sizeof(M))));
  typedef std::int32_t Half __attribute__((vector_size(sizeof(M) / 2)));
  const auto v = std::bit_cast<Whole>(m);
  return [&]<int... k>(std::integer_sequence<int, k...>) __attribute__((always_inline)) {
    const Half lo = __builtin_shufflevector(v, v, k...);
    const Half hi = __builtin_shufflevector(v, v, (k + kHalf)...);
    return kEvery ? (lo & hi) : (lo | hi);
  }(std::make_integer_sequence<int, kHalf>{});
}

// The lanes of a mask of 8 or 16 lanes folded to 4, fold by fold.
template <bool kEvery, class M>
KN_LANE I4 fold_to_four(M m) {
  if constexpr (sizeof(M) == sizeof(F4)) {
    return std::bit_cast<I4>(m);
  } else {
    return fold_to_four<kEvery>(fold_halves<kEvery>(m));
  }
}

// True when the sign bit of every lane (kEvery) or of some lane of four is set: movmskps
// on x86-64, the lanes' signed maximum or minimum on AArch64.
template <bool kEvery>
KN_LANE bool signs_of_four(I4 m) {
#if defined(__x86_64__)
  const int bits = mask_bits(m);
  return kEvery ? bits == 0xF : bits != 0;
#elif defined(__aarch64__)
  const int32x4_t v = std::bit_cast<int32x4_t>(m);
  return (kEvery ? vmaxvq_s32(v) : vminvq_s32(v)) < 0;
#else
  const std::int32_t folded =
      kEvery ? (m[0] & m[1]) & (m[2] & m[3]) : (m[0] | m[1]) | (m[2] | m[3]);
  return folded < 0;
#endif
}

// all_set and any_set of a comparison's mask (or of any lanes, by their sign bits): eight
// lanes and sixteen are folded into four (and / or of the halves), so one test of four
// signs decides; under GCC on x86-64 sixteen are folded into eight only, read by the
// 256-bit movmskps (three instructions where the folds take five). A single value's
// condition is taken as it is.
template <class M>
KN_LANE bool all_set(M m) {
  if constexpr (std::is_arithmetic_v<M>) {
    return m != 0;
  } else {
#if defined(KN_MASK_BITS16)
    if constexpr (sizeof(M) == sizeof(I16)) return mask_bits(fold_halves<true>(m)) == 0xFF;
#endif
    return signs_of_four<true>(fold_to_four<true>(m));
  }
}

template <class M>
KN_LANE bool any_set(M m) {
  if constexpr (std::is_arithmetic_v<M>) {
    return m != 0;
  } else {
#if defined(KN_MASK_BITS16)
    if constexpr (sizeof(M) == sizeof(I16)) return mask_bits(fold_halves<false>(m)) != 0;
#endif
    return signs_of_four<false>(fold_to_four<false>(m));
  }
}

// True when no lane of the index is negative.
template <class I>
KN_LANE bool none_negative(I index) {
  if constexpr (sizeof(I) == sizeof(std::int32_t)) {
    return index >= 0;
  } else {
    bool all = true;
    for (std::size_t k = 0; k < sizeof(I) / sizeof(std::int32_t); ++k) all = all && index[k] >= 0;
    return all;
  }
}

// The widths a per-pixel loop runs at, named by their number of lanes. Four lanes are
// every processor's (SSE2, which every x86-64 processor has; NEON on AArch64, chosen
// without asking the processor). On x86-64 Eight takes AVX2 and FMA where the processor
// has them, and Sixteen AVX-512 (F, DQ, BW and VL) for the kernels that have a sixteen-lane form,
// every other kernel running eight lanes there. KINORO_LANES=16, 8, 4 or 1 in the
// environment forces a narrower width, the same for every kernel, so that tests can show
// every path renders the same; a request the processor cannot meet falls back to the
// widest it has. Read once.
enum class Path { One, Four, Eight, Sixteen };

// The number of lanes on_path<kWidest> runs on path p.
template <Path kWidest = Path::Eight>
constexpr std::size_t lane_count(Path p) {
  constexpr std::size_t kCount[] = {1, 4, 8, 16};
  return kCount[static_cast<int>(p < kWidest ? p : kWidest)];
}

namespace detail {
// The widest path this processor runs.
inline Path widest_path() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  const bool avx512 = __builtin_cpu_supports("avx512f") != 0 &&
                      __builtin_cpu_supports("avx512dq") != 0 &&
                      __builtin_cpu_supports("avx512bw") != 0 &&
                      __builtin_cpu_supports("avx512vl") != 0;
  // Eight lanes take fused multiply-adds of doubles (lanes::mul_add), so they need FMA
  // beside AVX2; every processor with AVX2 made so far has it.
  const bool avx2 = __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("fma") != 0;
  return !avx2    ? Path::Four
         : avx512 ? Path::Sixteen
                  : Path::Eight;
#else
  return Path::Four;
#endif
}
}  // namespace detail

inline Path path() {
  static const Path chosen = [] {
    const Path best = detail::widest_path();
    const char* want = std::getenv("KINORO_LANES");
    if (want == nullptr) return best;
    constexpr const char* kNames[] = {"1", "4", "8", "16"};
    for (const Path p : {Path::One, Path::Four, Path::Eight, Path::Sixteen}) {
      if (std::strcmp(want, kNames[static_cast<int>(p)]) == 0) return p < best ? p : best;
    }
    return best;
  }();
  return chosen;
}

// Every path from `narrowest` up to the chosen one, narrowest first: the paths a test
// compares.
inline std::vector<Path> paths(Path narrowest = Path::One) {
  std::vector<Path> out;
  for (Path p = narrowest; p <= path(); p = static_cast<Path>(static_cast<int>(p) + 1)) {
    out.push_back(p);
  }
  return out;
}


// The one dispatch of lane code: fn(Width<V>{}) with V the lane type of path p, or of
// kWidest where p is wider: float, F4, F8 (in a function compiled for AVX2) or F16 (for
// AVX-512). A kernel written once over V names the widest form it has in kWidest: eight
// lanes for most, sixteen for the few steps that have a sixteen-lane form (see
// on_widest_path). fn must be an always_inline generic lambda; p a path the processor
// runs (path() or one of paths()).
template <Path kWidest = Path::Eight, class Fn>
KN_LANE decltype(auto) on_path(Path p, Fn&& fn) {
#if defined(__x86_64__)
  if constexpr (kWidest >= Path::Sixteen) {
    if (p == Path::Sixteen) return detail::call_sixteen(fn);
  }
  if constexpr (kWidest >= Path::Eight) {
    if (p >= Path::Eight) return detail::call_eight(fn);
  }
#endif
  if (p >= Path::Four) return fn(Width<F4>{});
  return fn(Width<float>{});
}

// on_path on the chosen path.
template <Path kWidest = Path::Eight, class Fn>
KN_LANE decltype(auto) by_path(Fn&& fn) {
  return on_path<kWidest>(path(), fn);
}

// on_path for the steps that have a sixteen-lane form. A sixteen-lane step builds its
// masks from signs and bit operations (as kinoro/common/detail/double_lanes.h does), with one
// exception: a comparison of float lanes whose mask goes straight to a selection between
// float lanes, or to all_set / any_set, stays one vector operation. Integer comparisons,
// a float mask selecting integers and masks combined by bit operations are expanded into
// single lanes by GCC 12 in functions not compiled for AVX-512, such as fn, before they
// are inlined; -Wvector-operation-performance reports such a slip.
template <class Fn>
KN_LANE decltype(auto) on_widest_path(Path p, Fn&& fn) {
  return on_path<Path::Sixteen>(p, fn);
}

// on_widest_path on the chosen path.
template <class Fn>
KN_LANE decltype(auto) by_widest_path(Fn&& fn) {
  return on_path<Path::Sixteen>(path(), fn);
}

// fn(Width<V>{}) inside code compiled for V's lanes, for tests and benches that name one
// width (which the processor must run: see paths).
template <class V, class Fn>
KN_LANE decltype(auto) at_width(Fn&& fn) {
#if defined(__x86_64__)
  if constexpr (kWidth<V> == 16) {
    return detail::call_sixteen(fn);
  } else if constexpr (kWidth<V> == 8) {
    return detail::call_eight(fn);
  } else
#endif
  {
    return fn(Width<V>{});
  }
}

// True when the lanes of the chosen path fuse multiply-adds: eight and sixteen lanes,
// whose processors have FMA (see widest_path), where fused_product_sub,
// fused_sub_product and mul_add (kinoro/common/detail/double_lanes.h) take the one instruction.
// (Only GCC's x86-64 code says yes: see KN_X86_GCC.)
inline bool has_fused_eight() {
#if defined(KN_X86_GCC)
  return path() >= Path::Eight;
#else
  return false;
#endif
}

// a·b − c and c − a·b, each rounded once, for eight or sixteen lanes on a processor
// that fuses them (has_fused_eight): the one instruction, written as assembly. This is
// the only fused arithmetic of the engine, for the forms proved to give what the unfused
// arithmetic would (kinoro/common/detail/exact_divide.h); elsewhere it is the fused function of
// each lane, which gives the same.
template <class V>
KN_LANE V fused_product_sub(V a, V b, V c) {
  static_assert(kWidth<V> >= 8);
#if defined(KN_X86_GCC)
  if constexpr (kWidth<V> == 16) {
    asm("vfmsub213ps %2, %1, %0" : "+v"(a) : "v"(b), "v"(c));
  } else {
    asm("vfmsub213ps %2, %1, %0" : "+x"(a) : "x"(b), "x"(c));
  }
  return a;
#else
  for (std::size_t k = 0; k < kWidth<V>; ++k) a[k] = __builtin_fmaf(a[k], b[k], -c[k]);
  return a;
#endif
}
template <class V>
KN_LANE V fused_sub_product(V c, V a, V b) {
  static_assert(kWidth<V> >= 8);
#if defined(KN_X86_GCC)
  if constexpr (kWidth<V> == 16) {
    asm("vfnmadd213ps %2, %1, %0" : "+v"(a) : "v"(b), "v"(c));
  } else {
    asm("vfnmadd213ps %2, %1, %0" : "+x"(a) : "x"(b), "x"(c));
  }
  return a;
#else
  for (std::size_t k = 0; k < kWidth<V>; ++k) a[k] = __builtin_fmaf(-a[k], b[k], c[k]);
  return a;
#endif
}

// True when a lane of q is NaN, tested at once: as a mask register on sixteen lanes, by
// vptest of the comparison on eight (all_set would fold the mask in halves).
template <class V>
KN_LANE bool any_nan(V q) {
#if defined(KN_X86_GCC)
  if constexpr (kWidth<V> == 16) {
    std::uint16_t nan;
    asm("vcmpunordps %1, %1, %0" : "=k"(nan) : "v"(q));
    return nan != 0;
  } else if constexpr (kWidth<V> == 8) {
    bool none;
    V nan;
    asm("vcmpunordps %2, %2, %1\n\tvptest %1, %1" : "=@ccz"(none), "=&x"(nan) : "x"(q));
    return !none;
  }
#endif
  return any_set(q != q);
}

// A hint to the processor that this thread spins on a value another thread writes
// (pause on x86-64, yield on AArch64): it lets the other hardware thread of the core run.
inline void spin_pause() {
#if defined(__x86_64__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// out[i] = f(in[i]) for every i < n (out may be in), V lanes at a time and the rest one
// by one; f is an always_inline generic lambda.
template <class V, class F>
KN_LANE void map(const float* in, float* out, std::size_t n, F&& f) {
  constexpr std::size_t w = kWidth<V>;
  std::size_t i = 0;
  for (; i + w <= n; i += w) store(out + i, f(load<V>(in + i)));
  for (; i < n; ++i) out[i] = f(in[i]);
}

// The lanes of V that hold alpha when V holds whole RGBA pixels: every fourth.
template <class V>
KN_LANE IntOf<V> alpha_lanes() {
  IntOf<V> m{};
  if constexpr (kWidth<V> > 1) {
    for (std::size_t k = 3; k < kWidth<V>; k += 4) m[k] = -1;
  }
  return m;
}

// f(a, b) applied to R, G and B of `pixels` RGBA pixels from `in` and the same samples of
// `other` into `out` (which may be in), alpha copied from `in`: V lanes at a time, each
// vector's alpha lanes put back, and the samples after the last whole vector one by one;
// f is an always_inline generic lambda.
template <class V, class F>
KN_LANE void map_rgb_with(const float* in, const float* other, float* out, std::size_t pixels,
                          F&& f) {
  constexpr std::size_t w = kWidth<V>;
  const std::size_t n = pixels * 4;
  std::size_t i = 0;
  if constexpr (w > 1) {
    const IntOf<V> alpha = alpha_lanes<V>();
    for (; i + w <= n; i += w) {
      const V v = load<V>(in + i);
      store(out + i, sel(alpha, v, f(v, load<V>(other + i))));
    }
  }
  for (; i < n; ++i) out[i] = i % 4 == 3 ? in[i] : f(in[i], other[i]);
}

// f applied to R, G and B of `pixels` RGBA pixels from `in` into `out` (which may be in),
// alpha copied as it is (map_rgb_with of one picture).
template <class V, class F>
KN_LANE void map_rgb(const float* in, float* out, std::size_t pixels, F&& f) {
  map_rgb_with<V>(in, in, out, pixels, [&](auto v, auto) __attribute__((always_inline)) { return f(v); });
}

// f(x, r, g, b) for the RGBA pixels 0..pixels − 1 at `rgba`: V lanes of whole pixels at a
// time, each channel's lanes in the pixels' own order (so that f may store a value of
// every pixel at x), then the pixels after the last whole vector one at a time as floats;
// f is an always_inline generic lambda.
template <class V, class F>
KN_LANE void for_pixel_channels(const float* rgba, std::size_t pixels, F&& f) {
  constexpr std::size_t w = kWidth<V>;
  std::size_t x = 0;
  if constexpr (w > 1) {
    for (; x + w <= pixels; x += w) {
      V r, g, b, a;
      load_pixels(rgba + x * 4, r, g, b, a);
      f(x, from_pixel_lanes(r), from_pixel_lanes(g), from_pixel_lanes(b));
    }
  }
  for (; x < pixels; ++x) f(x, rgba[x * 4], rgba[x * 4 + 1], rgba[x * 4 + 2]);
}

// The lanes of an integer vector stored in memory, to be read one at a time: the empty
// assembly statement makes the compiler store the vector once and load each lane as a
// scalar, where it would otherwise take the lanes out of the register one by one. At
// sixteen lanes that takes a shuffle or two per lane, on the ports the arithmetic needs,
// and the round trip runs faster from memory; at four and eight lanes it runs slower.
template <class I>
struct InMemory {
  alignas(sizeof(I)) std::int32_t lane[sizeof(I) / sizeof(std::int32_t)];
};

template <class I>
KN_LANE InMemory<I> in_memory(I v) {
  InMemory<I> out;
  std::memcpy(out.lane, &v, sizeof v);
  asm("" : "+m"(out.lane));
  return out;
}

}  // namespace kinoro::lanes
