// The edge halo's sign(d) × |d|^0.6 on vector lanes against the one-value form, bit for
// bit (the power itself is proved correctly rounded over every float with the sRGB
// powers).

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "kinoro/image/detail/transfer_pow.h"
#include "stages.h"

namespace kinoro::camcorder {
namespace {

float reference(float d) { return std::copysign(color::pow_0_6(std::fabs(d)), d); }

std::vector<lanes::Path> vector_paths() {
  std::vector<lanes::Path> paths = lanes::paths(lanes::Path::Four);
  return paths;
}

// Mismatches (bit patterns; a NaN must be the same NaN) of every vector path on n
// inputs.
std::uint64_t mismatches(const float* in, std::size_t n) {
  std::vector<float> out(n);
  std::uint64_t bad = 0;
  for (const lanes::Path path : vector_paths()) {
    halo_powers(in, out.data(), n, path);
    for (std::size_t i = 0; i < n; ++i) {
      if (std::bit_cast<std::uint32_t>(out[i]) != std::bit_cast<std::uint32_t>(reference(in[i])) &&
          bad++ < 5) {
        ADD_FAILURE() << "path " << static_cast<int>(path) << " input bits " << std::hex
                      << std::bit_cast<std::uint32_t>(in[i]);
      }
    }
  }
  return bad;
}

TEST(CamcorderHaloPower, StridedSampleOfEveryFloatIsTheOneValueForm) {
  std::vector<float> in;
  for (std::uint64_t u = 0; u <= 0xFFFFFFFFu; u += 4093) {
    in.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(u)));
  }
  EXPECT_EQ(mismatches(in.data(), in.size()), 0u);
}

TEST(CamcorderHaloPower, SpecialValuesAndInputsNearAHalfWayPoint) {
  const float inf = std::numeric_limits<float>::infinity();
  // 0x2B7CFDF6 and 0x0082118D have powers near a half-way point between two floats.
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
  // The C library's powf rounds this one up; the correctly rounded power is 0x337E30D7.
  const float hard = std::bit_cast<float>(0x2B7CFDF6u);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(reference(hard)), 0x337E30D7u);
}

}  // namespace
}  // namespace kinoro::camcorder
