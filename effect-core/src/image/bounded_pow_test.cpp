// x^0.55f on the bounded range without gathers against the full form
// (transfer_pow::pow_exact, correctly rounded for every float as its own exhaustive test
// shows): every width must give its bits for every input, inside the sixteen binades
// and outside them.

#include "kinoro/image/bounded_pow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "../common/exhaustive_test_util.h"

namespace kinoro::color::bounded_pow {
namespace {

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }
float from_bits(std::uint32_t u) { return std::bit_cast<float>(u); }

float full(float x) { return transfer_pow::pow_lanes(x, transfer_pow::k_0_55); }

// Every width against the full form on 8 inputs; the number of results that differ.
int check8(const float* in) {
  float want[8];
  for (int k = 0; k < 8; ++k) want[k] = full(in[k]);
  return test::check_every_width([](auto x) __attribute__((always_inline)) { return pow_0_55(x); },
                                 in, want);
}

int check_one(float x) {
  float in[8];
  std::fill(in, in + 8, x);
  return check8(in);
}

// The bits first, first + stride, ... up to last, eight at a time.
std::uint64_t check_strided(std::uint32_t first, std::uint32_t last, std::uint32_t stride) {
  std::uint64_t bad = 0;
  float in[8];
  int fill = 0;
  for (std::uint64_t u = first; u <= last; u += stride) {
    in[fill++] = from_bits(static_cast<std::uint32_t>(u));
    if (fill == 8) {
      bad += static_cast<std::uint64_t>(check8(in));
      fill = 0;
    }
  }
  for (int k = 0; k < fill; ++k) bad += static_cast<std::uint64_t>(check_one(in[k]));
  return bad;
}

TEST(BoundedPow, EdgesAndInputsOutsideTheBinades) {
  const float inf = std::numeric_limits<float>::infinity();
  const float table[] = {
      from_bits(kFrom),     from_bits(kFrom - 1), from_bits(kEnd - 1), from_bits(kEnd),
      1.0f,                 2.6f,                 0.45f,               1e-9f,
      0.0f,                 -0.0f,                from_bits(1),        from_bits(0x7F7FFFFFu),
      inf,                  from_bits(0x7FC01234u), -1.0f,               -inf,
  };
  for (const float x : table) {
    SCOPED_TRACE(testing::Message() << std::hex << "x bits " << bits(x));
    EXPECT_EQ(check_one(x), 0);
  }
  // A vector mixing lanes taken and left, in either half of sixteen lanes.
  const float mixed[8] = {0.3f, 0.0f, 2.5f, 1e-6f, from_bits(kFrom), 1.7f, inf, 0.01f};
  EXPECT_EQ(check8(mixed), 0);
}

// The double's error against the long double power, in units of its last place.
long double error_units(double v, float x) {
  const long double ref = powl(static_cast<long double>(x), static_cast<long double>(0.55f));
  int e = 0;
  std::frexp(v, &e);
  return std::fabs(static_cast<long double>(v) - ref) / std::ldexp(1.0L, e - 53);
}

// The double of lane 0 with x in every lane of sixteen, whose doubles come from fused
// multiply-adds.
__attribute__((target("avx512f,avx512dq,avx512bw,avx512vl"))) double sixteen_double(float x) {
  return pow_fast(lanes::F16{} + x).v.v[0][0];
}

TEST(BoundedPow, StridedSampleEqualsTheFullForm) {
  // Densely through the binades taken, sparsely through every other non-negative float.
  EXPECT_EQ(check_strided(kFrom, kEnd - 1, 61), 0u);
  EXPECT_EQ(check_strided(0, 0x7F800000u, 4099), 0u);
  // The double decides the lanes taken (within a quarter of the doubt), so that the exact
  // form stays rare.
  const bool sixteen = lanes::path() == lanes::Path::Avx512;
  long double largest = 0;
  for (std::uint32_t b = kFrom; b < kEnd; b += 4099) {
    const float x = from_bits(b);
    EXPECT_LT(pow_fast(x).taken, 0);
    largest = std::max(largest, error_units(pow_fast(x).v, x));
    if (sixteen) largest = std::max(largest, error_units(sixteen_double(x), x));
  }
  EXPECT_LE(4 * largest, kDoubt);
}

// Every non-negative float and NaN on all cores (with KINORO_EXHAUSTIVE=1): every width
// equals the full form; the largest error of the double one at a time and on sixteen
// lanes, which kDoubt must be at least four times; how many inputs of the binades taken
// the doubt leaves to the exact form.
TEST(BoundedPow, ExhaustiveEveryNonNegativeFloat) {
  if (std::getenv("KINORO_EXHAUSTIVE") == nullptr) GTEST_SKIP() << "set KINORO_EXHAUSTIVE=1";
  const bool sixteen = lanes::path() == lanes::Path::Avx512;
  const test::Tally all = test::on_all_cores(0, 0x80000000u, [&](std::uint64_t start,
                                                                 std::size_t n,
                                                                 test::Tally& tally) {
    std::vector<float> in(n);
    for (std::size_t i = 0; i < n; ++i) {
      const float x = from_bits(static_cast<std::uint32_t>(start + i));
      in[i] = x;
      const std::uint32_t b = bits(x);
      if (b >= kFrom && b < kEnd) {
        const double one = pow_fast(x).v;
        tally.largest[0] = std::max(tally.largest[0], error_units(one, x));
        if (sixteen) {
          tally.largest[1] = std::max(tally.largest[1], error_units(sixteen_double(x), x));
        }
        tally.other += lanes::near_half_way_of<kDoubt, float>(one) != 0;
      }
    }
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
      tally.bad += static_cast<std::uint64_t>(check8(&in[i]));
    }
  });
  EXPECT_EQ(all.bad, 0u);
  EXPECT_LE(4 * std::max(all.largest[0], all.largest[1]), kDoubt);
  std::printf("x^0.55: %u inputs in the binades taken, %llu left to the exact form by the "
              "doubt; largest error %.2Lf units (%.2Lf on sixteen lanes)\n",
              kEnd - kFrom, static_cast<unsigned long long>(all.other), all.largest[0],
              all.largest[1]);
}

}  // namespace
}  // namespace kinoro::color::bounded_pow
