#include "kinoro/noise/detail/noise_lanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace kinoro {
namespace {

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// Inputs that reach every branch of the lane forms: zeros of both signs, values at and
// around 2^23 and 2^31, NaN, infinities and a spread of ordinary coordinates.
std::vector<float> coordinates() {
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> v = {0.0f, -0.0f, 0.5f, -0.5f, -1.0f, 1.0f, 8388607.5f, -8388607.5f,
                          8388608.0f, -8388608.0f, 2147483520.0f, -2147483648.0f,
                          2147483648.0f, -2147483904.0f, 1e30f, -1e30f, inf, -inf,
                          std::numeric_limits<float>::quiet_NaN(), 1e-30f, -1e-30f};
  for (std::uint32_t i = 0; i < 3000; ++i) {
    v.push_back((noise::hash01(i, 1, 0, 9, 0) - 0.5f) * 3000.0f);
    // Any bit pattern, NaNs made quiet: coordinates come out of arithmetic, which never
    // yields a signalling NaN, and what floor does with one differs between libraries.
    const std::uint32_t b = noise::hash32(i, 2, 0, 9, 0);
    const bool nan = (b & 0x7F800000u) == 0x7F800000u && (b & 0x007FFFFFu) != 0;
    v.push_back(std::bit_cast<float>(nan ? b | 0x00400000u : b));
  }
  while (v.size() % 8 != 0) v.push_back(0.25f);
  return v;
}

// Each lane of the lane form against the scalar function (inlined into the code compiled
// for V's lanes).
template <class V>
KN_LANE void compare_all() {
  constexpr std::size_t n = lanes::kWidth<V>;
  const std::vector<float> xs = coordinates();
  for (std::size_t i = 0; i + n <= xs.size(); i += n) {
    V x = lanes::load<V>(xs.data() + i);
    V y = lanes::load<V>(xs.data() + (xs.size() - n - i));
    const V fl = noise::floor_v(x);
    const noise::LaneU<V> ix = noise::lattice_v(fl);
    const V vn = noise::value_noise_v(x, y, 7, 1337, 0x55);
    const V v1 = noise::value_noise_1d_v(x, 7, 1337, 0x55);
    const V h = noise::hash01_v<V>(ix, ix * 3u, 5, 42, 0);
    const auto g = noise::gaussian_inputs_v<V>(ix, ix + 1u, 3, 2003, 0xC50001);
    const V gauss = noise::box_muller_v(g);
    for (std::size_t k = 0; k < n; ++k) {
      const float xk = x[k], yk = y[k];
      ASSERT_EQ(bits(fl[k]), bits(std::floor(xk))) << xk;
      ASSERT_EQ(ix[k], noise::lattice(std::floor(xk))) << xk;
      ASSERT_EQ(bits(vn[k]), bits(noise::value_noise(xk, yk, 7, 1337, 0x55))) << xk << "," << yk;
      ASSERT_EQ(bits(v1[k]), bits(noise::value_noise(xk, 7, 1337, 0x55))) << xk;
      ASSERT_EQ(bits(h[k]), bits(noise::hash01(ix[k], ix[k] * 3u, 5, 42, 0)));
      const float u2 = noise::hash01(ix[k], ix[k] + 1u, 3, 2003, 0xC50001 ^ noise::kGaussianSalt2);
      ASSERT_EQ(bits(g.angle[k]), bits(u2 * 6.2831855f)) << u2;
      ASSERT_EQ(bits(noise::box_muller(g.u1[k], u2)),
                bits(noise::gaussian(ix[k], ix[k] + 1u, 3, 2003, 0xC50001)));
      ASSERT_EQ(bits(gauss[k]), bits(noise::gaussian(ix[k], ix[k] + 1u, 3, 2003, 0xC50001)));
    }
  }
}

TEST(NoiseLanes, EveryLaneEqualsTheScalarFunctions) {
  for (const lanes::Path p : lanes::paths(lanes::Path::Four)) {
    lanes::on_widest_path(p, [](auto w) __attribute__((always_inline)) {
      using V = typename decltype(w)::type;
      if constexpr (lanes::kWidth<V> > 1) compare_all<V>();
    });
  }
}

TEST(NoiseLanes, HashesNearTheTopRoundLikeTheScalarConversion) {
  // Hashes just below and above the rounding boundaries of the float conversion.
  using U = noise::LaneU<lanes::F4>;
  for (const std::uint32_t t : {3979749167u, 2607786112u, 0u, 1u, 12345u, 77777777u}) {
    const U ix = {0, 1, 2, 3};
    const lanes::F4 v = noise::hash01_v<lanes::F4>(ix, U{}, t, 0, 0);
    for (std::size_t k = 0; k < 4; ++k) {
      EXPECT_EQ(bits(v[k]), bits(noise::hash01(ix[k], 0, t, 0, 0)));
    }
  }
}

// The angle taken straight from a hash equals u2 × 6.2831855f with u2 the hash's uniform
// value: hashes whose conversion is exact, those rounding near the top, and one in every
// 257 of all the others, on one lane and on four.
TEST(NoiseLanes, TheAngleOfAHashIsTheAngleOfItsUniformValue) {
  using U = noise::LaneU<lanes::F4>;
  std::vector<std::uint32_t> hashes = {0u,          1u,          2u,          16777215u,
                                       16777217u,   16777219u,   0x80000000u, 0xFFFFFF7Fu,
                                       0xFFFFFF80u, 0xFFFFFF81u, 0xFFFFFFFEu, 0xFFFFFFFFu};
  for (std::uint64_t h = 3; h <= 0xFFFFFFFFu; h += 257) hashes.push_back(static_cast<std::uint32_t>(h));
  while (hashes.size() % 4 != 0) hashes.push_back(0xFFFFFFFFu);
  for (std::size_t i = 0; i < hashes.size(); i += 4) {
    const U h = {hashes[i], hashes[i + 1], hashes[i + 2], hashes[i + 3]};
    const lanes::F4 angle = noise::angle_of_hash_v<lanes::F4>(h);
    for (std::size_t k = 0; k < 4; ++k) {
      const float expected = noise::angle_v(noise::unit_v<float>(h[k]));
      ASSERT_EQ(bits(angle[k]), bits(expected)) << h[k];
      ASSERT_EQ(bits(noise::angle_of_hash_v<float>(h[k])), bits(expected)) << h[k];
    }
  }
}

// A row of gaussians on the widest lanes (sixteen where the processor has AVX-512), of
// any length, across the wrap of the column, and through a point whose first hash falls
// below 1e-7 (column 11248262 on row 5 with these seeds), against the scalar function.
// Rows run in blocks of 256 lanes: lengths around one and two blocks too. Every path the
// processor has, and the chosen one through noise::gaussian_row.
TEST(NoiseLanes, GaussianRowEqualsTheScalarGaussian) {
  const struct {
    std::uint32_t ix;
    std::size_t n;
  } rows[] = {{0, 0},   {0, 1},   {7, 15},   {100, 16},  {0xFFFFFFF5u, 17}, {11248262u - 20, 61},
              {3, 255}, {3, 256}, {40, 257}, {40, 529}};
  std::vector<lanes::Path> paths = lanes::paths();
  for (const auto& r : rows) {
    for (std::size_t p = 0; p <= paths.size(); ++p) {
      std::vector<float> out(r.n + 1, -7.0f);
      if (p < paths.size()) {
        noise::gaussian_row_on(paths[p], r.ix, 5, 9, 1337, 0x155001u, out.data(), r.n);
      } else {
        noise::gaussian_row(r.ix, 5, 9, 1337, 0x155001u, out.data(), r.n);
      }
      for (std::size_t i = 0; i < r.n; ++i) {
        const std::uint32_t x = r.ix + static_cast<std::uint32_t>(i);
        ASSERT_EQ(bits(out[i]), bits(noise::gaussian(x, 5, 9, 1337, 0x155001u))) << x << " path " << p;
      }
      EXPECT_EQ(out[r.n], -7.0f);  // nothing written past n
    }
  }
  EXPECT_LT(noise::hash01(11248262u, 5, 9, 1337, 0x155001u), 1e-7f);
}

// Cells whose logarithm (the first three) or cosine (the last) lies so near a half-way
// point between two floats that every width leaves it to the exact form.
constexpr std::uint32_t kLeftToExact[] = {56002u, 519604u, 740968u, 39525u};

TEST(NoiseLanes, TheseCellsAreLeftToTheExactForm) {
  namespace d = noise::log_cos_detail;
  for (std::size_t k = 0; k < 4; ++k) {
    const std::uint32_t c = kLeftToExact[k];
    const float u1 = std::max(noise::hash01(c, 5, 9, 1337, 0x155001u), 1e-7f);
    const float u2 = noise::hash01(c, 5, 9, 1337, 0x155001u ^ noise::kGaussianSalt2);
    // Half the window of the lanes' test: the doubles of every width lie this near.
    const bool near = k < 3 ? lanes::near_half_way_of<d::kLogDoubt / 2, float>(d::log_fast(u1).v) != 0
                            : lanes::near_half_way_of<d::kCosDoubt / 2, float>(
                                  d::cos_fast(noise::angle_v(u2)).v) != 0;
    EXPECT_TRUE(near) << c;
  }
}

// gaussians_at over a table of cells (or of their hashes' first rounds) in any order
// (repeated, descending, across the wrap, the point whose first hash falls below 1e-7,
// points left to the exact form), on every width, for lengths around the block of 256
// lanes: each value is the scalar gaussian of its cell, nothing is written past n (the
// table holds the lanes of the last vector).
// The cells given as they are or (kHashed) by the first rounds of their hashes.
template <class V, bool kHashed>
KN_LANE void table_gaussians(const std::vector<std::uint32_t>& cells, float* out, std::size_t n) {
  if constexpr (kHashed) {
    std::vector<std::uint32_t> first(cells.size());
    std::vector<std::uint32_t> second(cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
      first[i] = noise::hash_column_v<float>(cells[i], 1337, 0x155001u);
      second[i] = noise::hash_column_v<float>(cells[i], 1337, 0x155001u ^ noise::kGaussianSalt2);
    }
    noise::gaussians_at<V>(noise::HashedCells<V>{first.data(), second.data()}, 5, 9, 1337,
                           0x155001u, out, n);
  } else {
    noise::gaussians_at<V>(noise::TableCells<V>{cells.data()}, 5, 9, 1337, 0x155001u, out, n);
  }
}
TEST(NoiseLanes, GaussiansAtTableCellsEqualTheScalarGaussian) {
  std::vector<std::uint32_t> cells;
  for (std::uint32_t i = 0; i < 600; ++i) {
    switch (i % 5) {
      case 0: cells.push_back(i / 3); break;                   // repeats
      case 1: cells.push_back(1000u - i); break;               // descending
      case 2: cells.push_back(0xFFFFFFF0u + i % 40); break;    // across the wrap
      case 3: cells.push_back(11248262u); break;               // u1 below 1e-7
      default: cells.push_back(noise::hash32(i, 0, 0, 1, 2)); break;
    }
  }
  for (std::size_t k = 0; k < 8; ++k) cells[7 + 67 * k] = kLeftToExact[k % 4];
  // Every width, the cells' hashes taken from the table and made from the cells.
  const auto form = [&](std::size_t f, float* out, std::size_t n) {
    lanes::on_path<lanes::Path::Sixteen>(
        lanes::paths()[f / 2], [&](auto w) __attribute__((always_inline)) {
          using V = typename decltype(w)::type;
          if (f % 2 == 1) {
            table_gaussians<V, true>(cells, out, n);
          } else {
            table_gaussians<V, false>(cells, out, n);
          }
        });
  };
  for (const std::size_t n : {0u, 1u, 16u, 17u, 255u, 256u, 272u, 529u}) {
    for (std::size_t f = 0; f < 2 * lanes::paths().size(); ++f) {
      std::vector<float> out(n + 1, -7.0f);
      form(f, out.data(), n);
      for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(bits(out[i]), bits(noise::gaussian(cells[i], 5, 9, 1337, 0x155001u)))
            << "form " << f << " n " << n << " at " << i;
      }
      EXPECT_EQ(out[n], -7.0f) << "form " << f << " n " << n;
    }
  }
}

}  // namespace
}  // namespace kinoro
