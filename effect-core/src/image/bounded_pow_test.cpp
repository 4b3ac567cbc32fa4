// x^0.55f and x^0.6f on their bounded ranges without gathers against the full form
// (transfer_pow::pow_exact, correctly rounded for every float as its own exhaustive test
// shows): every width must give its bits for every input, inside the binades taken and
// outside them, zeros included.

#include "kinoro/image/detail/bounded_pow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "../common/exhaustive_test_util.h"

namespace kinoro::color::bounded_pow {
namespace {

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }
float from_bits(std::uint32_t u) { return std::bit_cast<float>(u); }

// The ends of the binades as the wide form's split sorts them (one lane at a time, four and
// eight lanes) and as the sixteen intervals' does (sixteen lanes), and the inputs both
// take, over which the doubles of either are measured.
template <class E>
constexpr std::uint32_t kWideFrom = kFrom<E, noise::log_cos_detail::kWideOffset>;
template <class E>
constexpr std::uint32_t kWideEnd = kEnd<E, noise::log_cos_detail::kWideOffset>;
template <class E>
constexpr std::uint32_t kSixteenFrom = kFrom<E, 0x3F330000u>;
template <class E>
constexpr std::uint32_t kSixteenEnd = kEnd<E, 0x3F330000u>;
template <class E>
constexpr std::uint32_t kBothFrom = std::max(kWideFrom<E>, kSixteenFrom<E>);
template <class E>
constexpr std::uint32_t kBothEnd = std::min(kWideEnd<E>, kSixteenEnd<E>);

template <class E>
float full(float x) {
  return transfer_pow::pow_lanes(x, E::kFull);
}

// Every width against the full form on 8 inputs; the number of results that differ.
template <class E>
int check8(const float* in) {
  float want[8];
  for (int k = 0; k < 8; ++k) want[k] = full<E>(in[k]);
  return test::check_every_width([](auto x) __attribute__((always_inline)) { return pow<E>(x); },
                                 in, want);
}

template <class E>
int check_one(float x) {
  float in[8];
  std::fill(in, in + 8, x);
  return check8<E>(in);
}

// The bits first, first + stride, ... up to last, eight at a time.
template <class E>
std::uint64_t check_strided(std::uint32_t first, std::uint32_t last, std::uint32_t stride) {
  std::uint64_t bad = 0;
  float in[8];
  int fill = 0;
  for (std::uint64_t u = first; u <= last; u += stride) {
    in[fill++] = from_bits(static_cast<std::uint32_t>(u));
    if (fill == 8) {
      bad += static_cast<std::uint64_t>(check8<E>(in));
      fill = 0;
    }
  }
  for (int k = 0; k < fill; ++k) bad += static_cast<std::uint64_t>(check_one<E>(in[k]));
  return bad;
}

template <class E>
class BoundedPow : public testing::Test {};
struct ExponentName {
  template <class E>
  static std::string GetName(int) {
    return std::is_same_v<E, Exponent0_55> ? "y0_55" : "y0_6";
  }
};
using Exponents = testing::Types<Exponent0_55, Exponent0_6>;
TYPED_TEST_SUITE(BoundedPow, Exponents, ExponentName);

TYPED_TEST(BoundedPow, EdgesAndInputsOutsideTheBinades) {
  using E = TypeParam;
  const float inf = std::numeric_limits<float>::infinity();
  const float table[] = {
      from_bits(kWideFrom<E>),    from_bits(kWideFrom<E> - 1),    from_bits(kWideEnd<E> - 1),
      from_bits(kWideEnd<E>),     from_bits(kSixteenFrom<E>),     from_bits(kSixteenFrom<E> - 1),
      from_bits(kSixteenEnd<E> - 1), from_bits(kSixteenEnd<E>),
      1.0f,                2.6f,                   0.45f,                  1e-9f,
      0.0f,                -0.0f,                  from_bits(1),           from_bits(0x7F7FFFFFu),
      inf,                 from_bits(0x7FC01234u), -1.0f,                  -inf,
      1.4f,                6e-10f,                 0x1p-24f,               0x1p-126f,
  };
  for (const float x : table) {
    SCOPED_TRACE(testing::Message() << std::hex << "x bits " << bits(x));
    EXPECT_EQ(check_one<E>(x), 0);
  }
  // Vectors mixing lanes taken and left, in either half of sixteen lanes.
  const float mixed[2][8] = {{0.3f, 0.0f, 2.5f, 1e-6f, from_bits(kWideFrom<E>), 1.7f, inf, 0.01f},
                             {0.0f, 0.0f, 1e-12f, 0.0f, -0.0f, 0.0f, 0.0f, 3e-5f}};
  for (const auto& in : mixed) {
    EXPECT_EQ(check8<E>(in), 0);
  }
}

// Inputs of the binades whose double lies within the doubt of a half-way point (found by
// the exhaustive test's scan), so that the lanes taken still go to the exact form.
template <class E>
std::vector<std::uint32_t> near_half_way_inputs() {
  if constexpr (std::is_same_v<E, Exponent0_55>) {
    return {0x385B718Du, 0x38743CE4u, 0x3889054Au, 0x3899118Cu, 0x38CB8AA7u, 0x39807DA5u};
  } else {
    return {0x3059C084u, 0x305C86C0u, 0x30CFB57Fu, 0x30E8EC73u, 0x30F7B78Eu, 0x3138E5B0u};
  }
}

TYPED_TEST(BoundedPow, HardCasesNearHalfWayTakeTheExactForm) {
  using E = TypeParam;
  for (const std::uint32_t b : near_half_way_inputs<E>()) {
    const float x = from_bits(b);
    SCOPED_TRACE(testing::Message() << std::hex << "x bits " << b);
    EXPECT_LT(noise::log_cos_detail::doubtful<E::kDoubt>(pow_fast<E>(x)), 0);
    EXPECT_EQ(check_one<E>(x), 0);
    // Among lanes the double decides.
    const float in[8] = {0.5f, x, 0.25f, 0.125f, 0.75f, 0.01f, x, 0.3f};
    EXPECT_EQ(check8<E>(in), 0);
  }
}

// The array form on F's lanes over n values in place, each signed value raised by its
// magnitude and given its sign back (as the grain clumps its values).
template <class E, class F>
KN_LANE void signed_powers(float* v, std::size_t n) {
  pow_arrays<E, F>(
      v, v, n,
      [](auto x) __attribute__((always_inline)) {
        using T = decltype(x);
        return lanes::as<T>(lanes::as<lanes::IntOf<T>>(x) & 0x7FFFFFFF);
      },
      [](auto x, auto p) __attribute__((always_inline)) { return x < 0.0f ? -p : p; });
}
template <class E, class F>
void signed_powers_at_width(float* v, std::size_t n) {
  lanes::at_width<F>([&](auto) __attribute__((always_inline)) { signed_powers<E, F>(v, n); });
}

// The array form settles the lanes its pass leaves to the exact form wherever they fall,
// from the inputs it has overwritten: the hard cases and the inputs outside the binades
// spread over ordinary values at every offset, in a row longer than one block, on every
// width.
TYPED_TEST(BoundedPow, ArraysSettleTheLanesTheyLeave) {
  using E = TypeParam;
  std::vector<float> left = {0.0f, -0.0f, 1e-12f, -3e-9f, from_bits(kWideEnd<E>),
                             from_bits(kSixteenEnd<E>), 5.0f, from_bits(0x7FC01234u),
                             from_bits(kWideFrom<E> - 1), from_bits(kSixteenFrom<E> - 1)};
  for (const std::uint32_t b : near_half_way_inputs<E>()) {
    left.push_back(from_bits(b));
    left.push_back(-from_bits(b));
  }
  std::vector<void (*)(float*, std::size_t)> forms = {signed_powers_at_width<E, float>,
                                                      signed_powers_at_width<E, lanes::F4>};
  if (lanes::path() >= lanes::Path::Eight) forms.push_back(signed_powers_at_width<E, lanes::F8>);
  if (lanes::path() == lanes::Path::Sixteen) {
    forms.push_back(signed_powers_at_width<E, lanes::F16>);
  }
  constexpr std::size_t kRow = 320;
  for (std::size_t offset = 0; offset < 16; ++offset) {
    std::vector<float> in(kRow);
    for (std::size_t i = 0; i < kRow; ++i) {
      const float u = static_cast<float>((i * 2654435761u) % 100003u) / 100003.0f;
      in[i] = (i % 3 == 0 ? -2.5f : 2.5f) * u;
    }
    for (std::size_t k = 0; k < left.size(); ++k) in[(offset + 17 * k) % kRow] = left[k];
    for (std::size_t f = 0; f < forms.size(); ++f) {
      std::vector<float> out = in;
      forms[f](out.data(), kRow);
      for (std::size_t i = 0; i < kRow; ++i) {
        const float p = full<E>(std::fabs(in[i]));
        ASSERT_EQ(bits(out[i]), bits(in[i] < 0.0f ? -p : p))
            << "form " << f << " at " << i << std::hex << " x bits " << bits(in[i]);
      }
    }
  }
}

// The double's error against the long double power, in units of its last place.
template <class E>
long double error_units(double v, float x) {
  const long double ref =
      powl(static_cast<long double>(x), static_cast<long double>(E::kFull.y));
  int e = 0;
  std::frexp(v, &e);
  return std::fabs(static_cast<long double>(v) - ref) / std::ldexp(1.0L, e - 53);
}

// The double of lane 0 with x in every lane of the widest lanes, sixteen or eight, whose
// doubles come from fused multiply-adds (where lanes::has_fused_eight).
template <class E>
double fused_double(float x) {
  if (lanes::path() == lanes::Path::Sixteen) {
    return lanes::at_width<lanes::F16>([&](auto) __attribute__((always_inline)) {
      return pow_fast<E>(lanes::F16{} + x).v.v[0][0];
    });
  }
  return lanes::at_width<lanes::F8>([&](auto) __attribute__((always_inline)) {
    return pow_fast<E>(lanes::F8{} + x).v.v[0][0];
  });
}

TYPED_TEST(BoundedPow, StridedSampleEqualsTheFullForm) {
  using E = TypeParam;
  // Densely through the binades taken, sparsely through every other non-negative float.
  EXPECT_EQ(check_strided<E>(kWideFrom<E>, kWideEnd<E> - 1, E::kBinades > 16 ? 127 : 61), 0u);
  EXPECT_EQ(check_strided<E>(0, 0x7F800000u, 4099), 0u);
  // The double decides the lanes taken (within a quarter of the doubt), so that the exact
  // form stays rare.
  const bool fused = lanes::has_fused_eight();
  long double largest = 0;
  for (std::uint32_t b = kBothFrom<E>; b < kBothEnd<E>; b += 4099) {
    const float x = from_bits(b);
    EXPECT_LT(pow_fast<E>(x).taken, 0);
    largest = std::max(largest, error_units<E>(pow_fast<E>(x).v, x));
    if (fused) largest = std::max(largest, error_units<E>(fused_double<E>(x), x));
  }
  EXPECT_LE(4 * largest, E::kDoubt);
  // A zero taken comes out +0 from the table's zero slot, one at a time and on the fused
  // lanes (the edges' flat areas give many).
  if constexpr (kTakesZero<E>) {
    EXPECT_LT(pow_fast<E>(0.0f).taken, 0);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(pow_fast<E>(0.0f).v), 0u);
    if (fused) {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(fused_double<E>(0.0f)), 0u);
    }
  }
}

// The edges take zeros; the grain, whose zero slot holds a binade, leaves them.
TEST(BoundedPowZero, TakenWhereTheTableHoldsZero) {
  EXPECT_TRUE(kTakesZero<Exponent0_6>);
  EXPECT_FALSE(kTakesZero<Exponent0_55>);
  EXPECT_GE(pow_fast<Exponent0_55>(0.0f).taken, 0);
}

// Every non-negative float and NaN on all cores (with KINORO_EXHAUSTIVE=1): every width
// equals the full form; the largest error of the double one at a time and on the fused
// lanes, which kDoubt must be at least four times; how many inputs of the binades taken
// the doubt leaves to the exact form.
TYPED_TEST(BoundedPow, ExhaustiveEveryNonNegativeFloat) {
  using E = TypeParam;
  if (std::getenv("KINORO_EXHAUSTIVE") == nullptr) GTEST_SKIP() << "set KINORO_EXHAUSTIVE=1";
  const bool fused = lanes::has_fused_eight();
  const test::Tally all = test::on_all_cores(0, 0x80000000u, [&](std::uint64_t start,
                                                                 std::size_t n,
                                                                 test::Tally& tally) {
    std::vector<float> in(n);
    for (std::size_t i = 0; i < n; ++i) {
      const float x = from_bits(static_cast<std::uint32_t>(start + i));
      in[i] = x;
      const std::uint32_t b = bits(x);
      if (b >= kWideFrom<E> && b < kWideEnd<E>) {
        const double one = pow_fast<E>(x).v;
        tally.largest[0] = std::max(tally.largest[0], error_units<E>(one, x));
        tally.other += lanes::near_half_way_of<E::kDoubt, float>(one) != 0;
      }
      if (fused && b >= kBothFrom<E> && b < kBothEnd<E>) {
        tally.largest[1] = std::max(tally.largest[1], error_units<E>(fused_double<E>(x), x));
      }
    }
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
      tally.bad += static_cast<std::uint64_t>(check8<E>(&in[i]));
    }
  });
  EXPECT_EQ(all.bad, 0u);
  EXPECT_LE(4 * std::max(all.largest[0], all.largest[1]), E::kDoubt);
  std::printf("x^%g: %u inputs in the binades taken, %llu left to the exact form by the "
              "doubt; largest error %.2Lf units (%.2Lf fused)\n",
              static_cast<double>(E::kFull.y), kWideEnd<E> - kWideFrom<E>,
              static_cast<unsigned long long>(all.other), all.largest[0], all.largest[1]);
}

}  // namespace
}  // namespace kinoro::color::bounded_pow
