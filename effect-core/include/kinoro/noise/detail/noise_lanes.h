#pragma once
// The noise functions over vector lanes (float, lanes::F4, lanes::F8 and lanes::F16):
// every lane gives bit for bit what the scalar function in noise.h gives for the same
// inputs. The integer work (hashes, lattice cells) and the gaussian's logarithm and
// cosine (kinoro/noise/detail/log_cos.h) run on vectors.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "kinoro/common/detail/double_lanes.h"
#include "kinoro/common/detail/lanes.h"
#include "kinoro/noise/detail/noise.h"

namespace kinoro::noise {

// The unsigned and signed 32-bit lanes that go with a float lane type.
template <class V>
struct LaneInts {
  using U = std::uint32_t;
  using I = std::int32_t;
};
template <>
struct LaneInts<lanes::F4> {
  typedef std::uint32_t U __attribute__((vector_size(16)));
  typedef std::int32_t I __attribute__((vector_size(16)));
};
template <>
struct LaneInts<lanes::F8> {
  typedef std::uint32_t U __attribute__((vector_size(32)));
  typedef std::int32_t I __attribute__((vector_size(32)));
};
template <>
struct LaneInts<lanes::F16> {
  typedef std::uint32_t U __attribute__((vector_size(64)));
  typedef std::int32_t I __attribute__((vector_size(64)));
};
template <class V>
using LaneU = typename LaneInts<V>::U;
template <class V>
using LaneI = typename LaneInts<V>::I;

template <class V>
inline constexpr bool kScalar = std::is_same_v<V, float>;

// The hash's first round, which depends on the column (with its seed and salt) alone:
// points in the same columns on many rows can take it once for all of them.
template <class V>
KN_LANE LaneU<V> hash_column_v(LaneU<V> ix, std::uint32_t seed, std::uint32_t salt) {
  const LaneU<V> h = ix * 0x85EBCA6Bu + (seed ^ salt) * 0x9E3779B9u;
  return (h ^ (h >> 15)) * 0xC2B2AE35u;
}

// The rest of the hash from the column's round.
template <class V>
KN_LANE LaneU<V> hash_rest_v(LaneU<V> column, LaneU<V> iy, std::uint32_t t) {
  LaneU<V> h = column + iy * 0x27D4EB2Fu;
  h = ((h ^ (h >> 13)) + t) * 0x165667B1u;
  return h ^ (h >> 16);
}

template <class V>
KN_LANE LaneU<V> hash32_v(LaneU<V> ix, LaneU<V> iy, std::uint32_t t, std::uint32_t seed,
                          std::uint32_t salt) {
  return hash_rest_v<V>(hash_column_v<V>(ix, seed, salt), iy, t);
}

// A hash as a float in [0, 1] (noise::hash01 of the hash's inputs).
template <class V>
KN_LANE V unit_v(LaneU<V> h) {
  if constexpr (kScalar<V>) {
    return static_cast<float>(h) * 0x1p-32f;
  } else {
    return __builtin_convertvector(h, V) * 0x1p-32f;  // rounded to nearest, as the scalar
  }
}

template <class V>
KN_LANE V hash01_v(LaneU<V> ix, LaneU<V> iy, std::uint32_t t, std::uint32_t seed,
                   std::uint32_t salt) {
  return unit_v<V>(hash32_v<V>(ix, iy, t, seed, salt));
}

// floor, exact for every float (zeros keep their sign; NaN and integers pass). Sixteen
// lanes keep every step whole (see lanes::on_widest_path): the bounds are a maximum and
// a minimum, the one mask a float comparison going straight to a selection of floats,
// and a zero's sign is put back with bit operations.
template <class V>
KN_LANE V floor_v(V x) {
  if constexpr (kScalar<V>) {
    return std::floor(x);
  } else {
    using I = LaneI<V>;
    // x within ±2^23 (beyond, every float is whole), NaN giving −2^23.
    const V xc = lanes::lesser_of(lanes::greater_of(x, V{} - 8388608.0f), V{} + 8388608.0f);
    const V t = __builtin_convertvector(__builtin_convertvector(xc, I), V);
    V fl = t > xc ? t - 1.0f : t;
    // A floor of zero takes x's sign: only −0 has it.
    fl = (V)((I)fl | ((I)x & (I{} + (-0x7FFFFFFF - 1))));
    return xc == x ? fl : x;
  }
}

// The lattice cell of a floored coordinate (noise::lattice): saturating, NaN giving 0.
// As in floor_v, sixteen lanes keep every step whole: the cells past the top are selected
// as the bits of floats.
template <class V>
KN_LANE LaneU<V> lattice_v(V fl) {
  if constexpr (kScalar<V>) {
    return lattice(fl);
  } else {
    using I = LaneI<V>;
    const V number = fl == fl ? fl : V{};
    // −2^31 converts to the lowest cell itself; the highest float below 2^31 converts.
    const V c = lanes::lesser_of(lanes::greater_of(number, V{} - 2147483648.0f), V{} + 2147483520.0f);
    const V i = (V)__builtin_convertvector(c, I);
    return (LaneU<V>)(fl >= 2147483648.0f ? (V)(I{} + 0x7FFFFFFF) : i);
  }
}

template <class V>
KN_LANE V fade_v(V f) {
  return (f * f) * (3.0f - (f + f));
}

template <class V>
KN_LANE V value_noise_v(V x, V y, std::uint32_t t, std::uint32_t seed, std::uint32_t salt) {
  const V flx = floor_v(x);
  const V fly = floor_v(y);
  const LaneU<V> ix = lattice_v(flx);
  const LaneU<V> iy = lattice_v(fly);
  const V sx = fade_v(x - flx);
  const V sy = fade_v(y - fly);
  const V a = hash01_v<V>(ix, iy, t, seed, salt);
  const V b = hash01_v<V>(ix + 1u, iy, t, seed, salt);
  const V c = hash01_v<V>(ix, iy + 1u, t, seed, salt);
  const V d = hash01_v<V>(ix + 1u, iy + 1u, t, seed, salt);
  const V bottom = a + (b - a) * sx;
  const V top = c + (d - c) * sx;
  return bottom + (top - bottom) * sy;
}

// One-dimensional value noise (noise::value_noise with its time index): row 0 of the
// two-dimensional form.
template <class V>
KN_LANE V value_noise_1d_v(V x, std::uint32_t t, std::uint32_t seed, std::uint32_t salt) {
  const V flx = floor_v(x);
  const LaneU<V> ix = lattice_v(flx);
  const V sx = fade_v(x - flx);
  const LaneU<V> row{};
  const V a = hash01_v<V>(ix, row, t, seed, salt);
  const V b = hash01_v<V>(ix + 1u, row, t, seed, salt);
  return a + (b - a) * sx;
}

// Box–Muller's angle u2 × 6.2831855f, and its deviate from log u1 and the angle's
// cosine (noise::box_muller in two steps).
template <class V>
KN_LANE V angle_v(V u2) {
  return u2 * 6.2831855f;
}

// The angle of u2 = unit_v(h) in one product: unit_v's factor 2^-32 only moves the
// exponent, and every product here is zero or a normal float (at least 6.28 × 2^-32),
// so h × (6.2831855f × 2^-32) rounds to the same float as u2 × 6.2831855f.
template <class V>
KN_LANE V angle_of_hash_v(LaneU<V> h) {
  constexpr float kScale = 6.2831855f * 0x1p-32f;
  if constexpr (kScalar<V>) {
    return static_cast<float>(h) * kScale;
  } else {
    return __builtin_convertvector(h, V) * kScale;  // rounded to nearest, as unit_v
  }
}

// The uniform value u1 of a gaussian (already raised to 1e-7) and the angle of its u2
// (angle_v); box_muller_v of each lane's pair is the deviate.
template <class V>
struct GaussianInputs {
  V u1, angle;
};

// The gaussian's inputs from the first rounds of the two hashes: hash_column_v of the
// cells with the salt (column1) and with salt ^ kGaussianSalt2 (column2).
template <class V>
KN_LANE GaussianInputs<V> gaussian_inputs_of_v(LaneU<V> column1, LaneU<V> column2, LaneU<V> iy,
                                               std::uint32_t t) {
  const V h = unit_v<V>(hash_rest_v<V>(column1, iy, t));
  // maxNum against a constant (the hash is never NaN), on the bits: the order of
  // non-negative floats is that of their bits, and no comparison is needed, which keeps
  // sixteen lanes vector code (see lanes::by_widest_path); they take the signed maximum
  // of the bits, one instruction written as assembly.
  using I = LaneI<V>;
  const I hb = lanes::as<I>(h);
  constexpr std::int32_t kLeast = 0x33D6BF95;  // the bits of 1e-7f
  I raised;
#if defined(KN_X86_GCC)  // see lanes::sqrt
  if constexpr (lanes::kWidth<V> == 16) {
    asm("vpmaxsd %2, %1, %0" : "=v"(raised) : "v"(hb), "v"(I{} + kLeast));
  } else
#endif
  {
    const I below = hb - kLeast;
    raised = hb - (below & (below >> 31));
  }
  const V u1 = lanes::as<V>(raised);
  return {u1, angle_of_hash_v<V>(hash_rest_v<V>(column2, iy, t))};
}

// The gaussian's inputs of cells ix on row iy.
template <class V>
KN_LANE GaussianInputs<V> gaussian_inputs_v(LaneU<V> ix, LaneU<V> iy, std::uint32_t t,
                                            std::uint32_t seed, std::uint32_t salt) {
  return gaussian_inputs_of_v<V>(hash_column_v<V>(ix, seed, salt),
                                 hash_column_v<V>(ix, seed, salt ^ kGaussianSalt2), iy, t);
}

template <class V>
KN_LANE V deviate_v(V log_u1, V cos_angle) {
  return cos_angle * lanes::sqrt(log_u1 * -2.0f);
}

// The gaussian of every lane: noise::box_muller with the logarithm and cosine on the
// lanes.
template <class V>
KN_LANE V box_muller_v(const GaussianInputs<V>& in) {
  const LogCos<V> lc = log_cos_lanes(in.u1, in.angle);
  return deviate_v(lc.log, lc.cos);
}

// The gaussian's inputs of the lanes from i on: from their cells, cells(i), or from the
// first rounds of their hashes where cells holds them (cells.columns(i)).
template <class V, class Cells>
KN_LANE GaussianInputs<V> cell_inputs(const Cells& cells, std::size_t i, LaneU<V> row,
                                      std::uint32_t t, std::uint32_t seed, std::uint32_t salt) {
  if constexpr (requires { cells.columns(i); }) {
    const auto [column1, column2] = cells.columns(i);
    return gaussian_inputs_of_v<V>(column1, column2, row, t);
  } else {
    return gaussian_inputs_v<V>(cells(i), row, t, seed, salt);
  }
}

// The gaussians of the lattice points of row iy whose cells cells(i) gives for the lanes
// i, i + 1, ..., i + width - 1 (i a multiple of V's width below n):
// out[i] = noise::gaussian(cell of i, iy, t, seed, salt) for every i < n. cells may be
// asked for lanes at and past n in the last vector; only those below n are written.
//
// The points run in blocks of kBlock lanes, each in two passes over arrays that stay in
// the first-level cache: the two uniform values of every lane; then their logarithms,
// cosines and deviates. Each pass's chain of dependent operations is short enough that
// the processor overlaps several vectors of it, where one pass through the whole deviate
// overlaps fewer than two. The square root stays in the second pass: on a pass of its
// own the divider that takes it is the pass's limit.
//
// then, a lane function called on V's lanes and on float, is applied to each deviate
// before it is stored (out[i] = then(gaussian)): a caller that only scales the deviates
// does so without a pass of its own.
struct AsDrawn {
  template <class T>
  KN_LANE T operator()(T deviate) const {
    return deviate;
  }
};
template <class V, class Cells, class Then = AsDrawn>
KN_LANE void gaussians_at(const Cells& cells, std::uint32_t iy, std::uint32_t t,
                          std::uint32_t seed, std::uint32_t salt, float* out, std::size_t n,
                          Then then = {}) {
  using U = LaneU<V>;
  constexpr std::size_t kW = lanes::kWidth<V>;
  constexpr std::size_t kBlock = 256;
  const U row = U{} + iy;
  alignas(64) float u1[kBlock];
  alignas(64) float angle[kBlock];
  alignas(64) float last[kBlock];  // the deviates of a block that ends inside a vector
  for (std::size_t b = 0; b < n; b += kBlock) {
    const std::size_t m = n - b < kBlock ? n - b : kBlock;
    const std::size_t whole = (m + kW - 1) / kW * kW;  // the last vector may run past m
    for (std::size_t i = 0; i < whole; i += kW) {
      const GaussianInputs<V> in = cell_inputs<V>(cells, b + i, row, t, seed, salt);
      lanes::store(u1 + i, in.u1);
      lanes::store(angle + i, in.angle);
    }
    // u1 lies in [1e-7, 1] and the angle in [0, 6.2831855]: the fast forms take them all.
    float* const dest = whole == m ? out + b : last;
    log_cos_arrays<V, kBlock, true>(u1, angle, dest, whole,
                                    [then](auto log_u1, auto cos_angle) __attribute__((always_inline)) {
                                      return then(deviate_v(log_u1, cos_angle));
                                    });
    if (dest == last) std::memcpy(out + b, last, m * sizeof(float));
  }
}

// The cells of consecutive lattice points from `first` on, for gaussians_at.
template <class V>
struct ConsecutiveCells {
  LaneU<V> lane;  // lane k holds first + k

  KN_LANE explicit ConsecutiveCells(std::uint32_t first) {
    if constexpr (kScalar<V>) {
      lane = first;
    } else {
      for (std::size_t k = 0; k < lanes::kWidth<V>; ++k) {
        lane[k] = first + static_cast<std::uint32_t>(k);
      }
    }
  }
  KN_LANE LaneU<V> operator()(std::size_t i) const { return lane + static_cast<std::uint32_t>(i); }
};

// The cells of a table, cell[i] for lane i, for gaussians_at (the table holds the lanes
// of every vector asked for).
template <class V>
struct TableCells {
  const std::uint32_t* cell;

  KN_LANE LaneU<V> operator()(std::size_t i) const { return lanes::load<LaneU<V>>(cell + i); }
};

// The cells of a table given by the first rounds of their two hashes (hash_column_v
// with gaussians_at's seed and salt, and with salt ^ kGaussianSalt2), each table holding
// the lanes of every vector asked for: a row of cells read on many lattice rows takes
// those rounds once.
template <class V>
struct HashedCells {
  const std::uint32_t* column1;
  const std::uint32_t* column2;

  struct Pair {
    LaneU<V> first, second;
  };
  KN_LANE Pair columns(std::size_t i) const {
    return {lanes::load<LaneU<V>>(column1 + i), lanes::load<LaneU<V>>(column2 + i)};
  }
};

// The gaussians of lattice points ix, ix + 1, ..., ix + n - 1 on row iy:
// out[i] = noise::gaussian(ix + i, iy, t, seed, salt), on the lanes of the chosen path
// (sixteen where it allows AVX-512).
void gaussian_row(std::uint32_t ix, std::uint32_t iy, std::uint32_t t, std::uint32_t seed,
                  std::uint32_t salt, float* out, std::size_t n);

// The same on the lanes of path p (lanes::on_widest_path): tests and benchmarks name each
// path in turn.
void gaussian_row_on(lanes::Path p, std::uint32_t ix, std::uint32_t iy, std::uint32_t t,
                     std::uint32_t seed, std::uint32_t salt, float* out, std::size_t n);

}  // namespace kinoro::noise
