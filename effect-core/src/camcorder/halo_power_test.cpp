// The edge halo's sign(d) × |d|^0.6 on vector lanes against the C library's powf, bit for
// bit: the lanes take the one-double power where it proves the library's rounding and
// the library's own result elsewhere, so every float must come out as the library's.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "../common/exhaustive_test_util.h"
#include "stages.h"

namespace kinoro::camcorder {
namespace {

// Out of line, so that the compiler cannot fold a constant argument with its own
// correctly rounded power.
[[gnu::noinline]] float library(float d) { return std::copysign(std::pow(std::fabs(d), 0.6f), d); }

std::vector<lanes::Path> vector_paths() {
  std::vector<lanes::Path> paths = {lanes::Path::Sse2};
  if (lanes::has_avx2()) paths.push_back(lanes::Path::Avx2);
  return paths;
}

// Mismatches (bit patterns; a NaN must be the library's NaN) of every vector path on n
// inputs.
std::uint64_t mismatches(const float* in, std::size_t n) {
  std::vector<float> out(n);
  std::uint64_t bad = 0;
  for (const lanes::Path path : vector_paths()) {
    halo_powers(in, out.data(), n, path);
    for (std::size_t i = 0; i < n; ++i) {
      if (std::bit_cast<std::uint32_t>(out[i]) != std::bit_cast<std::uint32_t>(library(in[i])) &&
          bad++ < 5) {
        ADD_FAILURE() << "path " << static_cast<int>(path) << " input bits " << std::hex
                      << std::bit_cast<std::uint32_t>(in[i]);
      }
    }
  }
  return bad;
}

TEST(CamcorderHaloPower, StridedSampleOfEveryFloatIsTheLibrarys) {
  std::vector<float> in;
  for (std::uint64_t u = 0; u <= 0xFFFFFFFFu; u += 4093) {
    in.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(u)));
  }
  EXPECT_EQ(mismatches(in.data(), in.size()), 0u);
}

TEST(CamcorderHaloPower, SpecialValuesAndInputsWhereTheLibraryIsNotCorrectlyRounded) {
  const float inf = std::numeric_limits<float>::infinity();
  // 0x2B7CFDF6 is the input whose exact power lies farthest (2^-9.2 of a float spacing)
  // from the half-way point the library rounds across; 0x0082118D a smaller one.
  const float table[] = {0.0f,
                         -0.0f,
                         1.0f,
                         -1.0f,
                         inf,
                         -inf,
                         std::nanf(""),
                         -std::nanf(""),
                         std::bit_cast<float>(0x7FC01234u),
                         std::bit_cast<float>(0x00000481u),
                         std::bit_cast<float>(0x807FFFFFu),
                         std::bit_cast<float>(0x2B7CFDF6u),
                         std::bit_cast<float>(0xAB7CFDF6u),
                         std::bit_cast<float>(0x0082118Du),
                         3.4e38f,
                         1e-30f,
                         0.25f,
                         -0.018f};
  // Each value in every lane of a block, so that a whole vector takes it.
  for (const float x : table) {
    std::vector<float> in(19, x);
    EXPECT_EQ(mismatches(in.data(), in.size()), 0u) << x;
  }
  const float hard = std::bit_cast<float>(0x2B7CFDF6u);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(library(hard)), 0x337E30D8u);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(static_cast<float>(std::pow(
                static_cast<long double>(hard), static_cast<long double>(0.6f)))),
            0x337E30D7u)
      << "the library rounds this input the other way from the exact power";
}

// Every non-negative float and NaN on all cores: set KINORO_EXHAUSTIVE=1 to run it (about
// a minute on eight cores). A negative input takes the same power with its sign.
TEST(CamcorderHaloPower, ExhaustiveEveryPositiveFloatIsTheLibrarys) {
  if (std::getenv("KINORO_EXHAUSTIVE") == nullptr) GTEST_SKIP() << "set KINORO_EXHAUSTIVE=1";
  const test::Tally found = test::on_all_cores(0, 0x80000000u, [](std::uint64_t start, std::size_t n,
                                                                  test::Tally& t) {
    std::vector<float> in(n);
    for (std::size_t i = 0; i < n; ++i) in[i] = std::bit_cast<float>(static_cast<std::uint32_t>(start + i));
    std::vector<float> out(n);
    for (const lanes::Path path : vector_paths()) {
      halo_powers(in.data(), out.data(), n, path);
      for (std::size_t i = 0; i < n; ++i) {
        if (std::bit_cast<std::uint32_t>(out[i]) != std::bit_cast<std::uint32_t>(library(in[i]))) {
          ++t.bad;
          t.library_differs_at(std::bit_cast<std::uint32_t>(in[i]));
        }
      }
    }
  });
  EXPECT_EQ(found.bad, 0u);
  for (const std::uint32_t x : found.library_inputs) ADD_FAILURE() << "input bits " << std::hex << x;
}

}  // namespace
}  // namespace kinoro::camcorder
