// FixedDivisor against the true division, bit for bit: every form (a float, four, eight
// and sixteen lanes) on the hard inputs and a strided sample of every float for every
// divisor the fused form covers; with KINORO_EXHAUSTIVE=1, the fused form on every float
// for each of those divisors.

#include "kinoro/common/detail/exact_divide.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "exhaustive_test_util.h"

namespace kinoro::lanes {
namespace {

// 1, 3, ..., FixedDivisor::kLargestFused.
std::vector<float> fused_divisors() {
  std::vector<float> out;
  for (std::uint32_t n = 1; n <= FixedDivisor::kLargestFused; n += 2) out.push_back(static_cast<float>(n));
  return out;
}

// Inputs where the fused form needs care or gives way to the division: zeros, the
// subnormals at either end and the smallest normals, the largest floats, infinities,
// NaNs (quiet and signalling, with payloads, of either sign), and multiples of divisors.
constexpr std::uint32_t kHard[] = {
    0x00000000, 0x80000000, 0x00000001, 0x80000001, 0x00000002, 0x00000003, 0x00000bff,
    0x807fffff, 0x007fffff, 0x00800000, 0x80800001, 0x00ffffff, 0x7f7fffff, 0xff7fffff,
    0x7f7ffffe, 0x7f000000, 0x7f800000, 0xff800000, 0x7fc00000, 0xffc00123, 0x7f800001,
    0x3f800000, 0x40400000, 0xc0a00000, 0x44ffe000, 0x3eaaaaab, 0x4b7fffff, 0x4b800001,
};

// The eight inputs at `in` divided by n in every form, compared with x / n.
int check8(const FixedDivisor& d, const float* in) {
  float want[8];
  for (int k = 0; k < 8; ++k) want[k] = in[k] / d.value();
  return test::check_every_width([d](auto x) __attribute__((always_inline)) { return d.divide(x); },
                                 in, want);
}

// Every form on the hard inputs, each group of eight holding finite inputs beside the
// non-finite ones so that a vector's fall-back to the division is seen in every lane.
TEST(FixedDivisor, HardInputsEveryFormEveryDivisor) {
  constexpr std::size_t kCount = sizeof kHard / sizeof kHard[0];
  static_assert(kCount % 8 == 4);
  for (const float n : fused_divisors()) {
    ASSERT_TRUE(FixedDivisor::proved(n)) << n;
    const FixedDivisor d(n);
    for (std::size_t start = 0; start < kCount; start += 4) {
      float in[8];
      for (std::size_t k = 0; k < 8; ++k) in[k] = std::bit_cast<float>(kHard[(start + k) % kCount]);
      ASSERT_EQ(check8(d, in), 0) << "n = " << n << ", from input " << std::hex << kHard[start];
    }
  }
}

// A strided sample of every float (both signs, NaN and infinities among them): a sparse
// one for every divisor and a dense one for a few, among them the largest.
TEST(FixedDivisor, StridedSampleEveryFormEveryDivisor) {
  const auto want = [](float) { return 0.0f; };  // check8 works out its own
  std::uint64_t bad = 0;
  for (const float n : fused_divisors()) {
    const FixedDivisor d(n);
    const bool dense = n == 3.0f || n == 271.0f || n == FixedDivisor::kLargestFused;
    const std::uint32_t stride = dense ? 65537 : 1048573;
    const std::uint32_t first = static_cast<std::uint32_t>(n) * 2654435761u % stride;
    bad += test::check_strided(first, 0xFFFFFFFFu, stride, want,
                               [&](const float* in, const float*) { return check8(d, in); });
  }
  EXPECT_EQ(bad, 0u);
}

// Beyond the divisors the fused form covers (larger, even, not whole), every form keeps
// the division.
TEST(FixedDivisor, LargerDivisorsDivide) {
  for (const float n : {2049.0f, 4095.0f, 65535.0f, 1e7f + 1.0f, 2.0f, 2046.0f, 2.5f, 0.5f}) {
    EXPECT_FALSE(FixedDivisor::proved(n)) << n;
    const FixedDivisor d(n);
    float in[8];
    for (int k = 0; k < 8; ++k) in[k] = std::bit_cast<float>(kHard[k] | 0x3f000000u);
    EXPECT_EQ(check8(d, in), 0) << n;
  }
}

// The fused form on sixteen lanes, 65536 inputs from `first` (a multiple of 65536): the
// finite inputs it gets wrong (`bad`, the first few kept), the non-finite ones (`other`,
// where divide must and does take the division), and the inputs where divide differs
// (added to `bad`).
void check_block(const FixedDivisor& d, std::uint32_t first, test::Tally& t) {
  lanes::at_width<lanes::F16>([&](auto) __attribute__((always_inline)) {
    I16 u;
    for (int k = 0; k < 16; ++k) u[k] = static_cast<std::int32_t>(first) + k;
    const F16 n = splat<F16>(d.value());
    for (int i = 0; i < 65536; i += 16, u += 16) {
      const F16 x = std::bit_cast<F16>(u);
      const I16 want = std::bit_cast<I16>(x / n);
      const I16 fused = std::bit_cast<I16>(d.fused(x));
      const I16 divided = std::bit_cast<I16>(d.divide(x));
      const I16 finite = (u & 0x7F800000) != 0x7F800000;
      const I16 wrong = fused != want;
      if (!any_set(wrong) && !any_set(divided != want)) continue;
      for (int k = 0; k < 16; ++k) {
        if (divided[k] != want[k] || (wrong[k] != 0 && finite[k] != 0)) {
          if (t.library_inputs.size() < test::Tally::kKeep) t.library_inputs.push_back(static_cast<std::uint32_t>(u[k]));
          ++t.bad;
        } else if (wrong[k] != 0) {
          ++t.other;
        }
      }
    }
  });
}

// Every float, of either sign, for every divisor the fused form covers: the fused form
// equals x / n for every finite input, and divide for every input. Set KINORO_EXHAUSTIVE=1
// to run it (minutes in an optimised build). Prints the count of non-finite inputs
// the fused form leaves to the division.
TEST(FixedDivisor, ExhaustiveEveryFloatEveryFusedDivisor) {
  if (std::getenv("KINORO_EXHAUSTIVE") == nullptr) GTEST_SKIP() << "set KINORO_EXHAUSTIVE=1";
  if (path() != Path::Sixteen) GTEST_SKIP() << "needs AVX-512";
  const std::vector<float> divisors = fused_divisors();
  // Work units of 65536 inputs: unit i is divisor i / 65536, inputs (i mod 65536) × 65536.
  const test::Tally t = test::on_all_cores(
      0, std::uint64_t{divisors.size()} << 16, [&](std::uint64_t start, std::size_t count, test::Tally& mine) {
        for (std::uint64_t i = start; i < start + count; ++i) {
          check_block(FixedDivisor(divisors[i >> 16]), static_cast<std::uint32_t>(i << 16), mine);
        }
      });
  EXPECT_EQ(t.bad, 0u);
  for (const std::uint32_t x : t.library_inputs) ADD_FAILURE() << "input " << std::hex << x;
  // Run at first: 2048 left, two per divisor (the infinities, which give NaN; every NaN
  // input comes out as the division gives it).
  std::printf("  %zu divisors (1 to %u), 2^32 inputs each: %llu wrong, %llu non-finite left to "
              "the division\n",
              divisors.size(), FixedDivisor::kLargestFused, static_cast<unsigned long long>(t.bad),
              static_cast<unsigned long long>(t.other));
}

}  // namespace
}  // namespace kinoro::lanes
