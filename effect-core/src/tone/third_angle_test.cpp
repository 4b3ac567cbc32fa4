// sin(asin(z) / -3) against a reference that rounds each step correctly: the long double
// asin and sin, and where either lies too close to a half-way point between two floats
// to decide, the quadruple-precision one. Every form (scalar, four, eight and sixteen
// lanes, the batch form, the exact form) must equal it.

#include "third_angle.h"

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
#include "kinoro/common/numerics.h"

namespace kinoro::tone {
namespace {

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }
float from_bits(std::uint32_t u) { return std::bit_cast<float>(u); }

// The correctly rounded result, and each step's margin. The long double functions are
// within a few units of 2^-63: closer than 2^-50 of a spacing, ask for more.
struct Reference {
  float value;
  double asin_margin;
  double sin_margin;
};

Reference reference(float z) {
  if (z != z) return {z + z, 0.5, 0.5};
  if (!(z >= -1.0f && z <= 1.0f)) return {num::invalid_nan(), 0.5, 0.5};
  const long double a = asinl(static_cast<long double>(z));
  float af = static_cast<float>(a);
  const double asin_margin = test::half_way_margin(a, af);
  if (asin_margin < 0x1p-50) af = static_cast<float>(test::quad_asin(static_cast<test::Quad>(z)));
  const float q = af / -3.0f;
  const long double s = sinl(static_cast<long double>(q));
  float sf = static_cast<float>(s);
  const double sin_margin = test::half_way_margin(s, sf);
  if (sin_margin < 0x1p-50) sf = static_cast<float>(test::quad_sin(static_cast<test::Quad>(q)));
  return {sf, asin_margin, sin_margin};
}

// The eight-lane form, only called when the processor has AVX2.
void eight_lanes(const float* in, float* out) {
  lanes::at_width<lanes::F8>([&](auto) __attribute__((always_inline)) {
    lanes::store(out, third_angle(lanes::load<lanes::F8>(in)));
  });
}

// The fast form's doubles of asin(z) and sin(q) on eight lanes, whose multiply-adds are
// fused (only called where lanes::has_fused_eight).
void fused_doubles(float z, float q, double& a, double& s) {
  namespace d = third_angle_detail;
  lanes::at_width<lanes::F8>([&](auto) __attribute__((always_inline)) {
    a = d::asin_d(d::widen(lanes::F8{} + z)).v[0][0];
    s = d::sin_d(d::widen(lanes::F8{} + q)).v[0][0];
  });
}

// The sixteen-lane form, only called when the processor has AVX-512.
void sixteen_lanes(const float* in, float* out) {
  lanes::at_width<lanes::F16>([&](auto) __attribute__((always_inline)) {
    lanes::store(out, third_angle(lanes::load<lanes::F16>(in)));
  });
}

// Every form on 8 inputs (sixteen lanes take them twice, in either half, and the batch
// form takes them on the lanes of the chosen path); returns how many of the 8 × 6
// results differ from `want`.
int check_forms(const float* in, const float* want) {
  float four[8];
  float eight[8];
  float sixteen[16];
  float batch[16];
  lanes::store(four, third_angle(lanes::load<lanes::F4>(in)));
  lanes::store(four + 4, third_angle(lanes::load<lanes::F4>(in + 4)));
  if (lanes::path() >= lanes::Path::Eight) {
    eight_lanes(in, eight);
  } else {
    std::copy(four, four + 8, eight);
  }
  std::copy(in, in + 8, batch);
  std::copy(in, in + 8, batch + 8);
  if (lanes::path() == lanes::Path::Sixteen) {
    sixteen_lanes(batch, sixteen);
  } else {
    std::copy(eight, eight + 8, sixteen);
    std::copy(eight, eight + 8, sixteen + 8);
  }
  third_angle_each(batch, 16);
  int bad = 0;
  for (int k = 0; k < 8; ++k) {
    bad += bits(third_angle(in[k])) != bits(want[k]);
    bad += bits(four[k]) != bits(want[k]);
    bad += bits(eight[k]) != bits(want[k]);
    bad += (bits(sixteen[k]) != bits(want[k])) + (bits(sixteen[k + 8]) != bits(want[k]));
    bad += (bits(batch[k]) != bits(want[k])) + (bits(batch[k + 8]) != bits(want[k]));
    bad += bits(third_angle_exact(in[k])) != bits(want[k]);
  }
  return bad;
}

int check_one(float z, float want) {
  float in[8];
  float w[8];
  std::fill(in, in + 8, z);
  std::fill(w, w + 8, want);
  return check_forms(in, w);
}

TEST(ThirdAngle, ExactValues) {
  // Each step rounded by hand (256-bit arithmetic): asin, the division, sin.
  const struct {
    float z;
    std::uint32_t want;
  } table[] = {
      {0.0f, 0x80000000u},  // +0 -> +0 -> -0 -> -0
      {-0.0f, 0x00000000u},
      {1.0f, 0xBF000000u},
      {-1.0f, 0x3F000000u},
      {0.5f, 0xBE31D0D5u},
      {0.25f, 0xBDAC4AE2u},
      {-0.75f, 0x3E8ED0E1u},
      {-0.3f, 0x3DCFA567u},
      {0.001f, 0xB9AEC340u},
      {from_bits(0x3F3504F4u), 0xBE8483EFu},  // 0.70710683
      {from_bits(0x3F7FFFFFu), 0xBEFFF2F0u},  // the float below 1
      {from_bits(0x00800000u), 0x802AAAABu},  // the smallest normal: a subnormal result
      {from_bits(0x00000001u), 0x80000000u},  // the smallest subnormal: its third rounds to -0
      // NaN keeps its payload; outside -1..1 gives x86-64's default NaN on every processor.
      {from_bits(0x7FC01234u), 0x7FC01234u},
      {2.0f, 0xFFC00000u},
      {-std::numeric_limits<float>::infinity(), 0xFFC00000u},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(testing::Message() << std::hex << "z bits " << bits(c.z));
    EXPECT_EQ(bits(reference(c.z).value), c.want);
    EXPECT_EQ(check_one(c.z, from_bits(c.want)), 0);
  }
}

// Every form against the reference on the inputs first, first + stride, ... up to
// `last`; counts the inputs where the C library's asinf and sinf give another result.
std::uint64_t check_strided(std::uint32_t first, std::uint32_t last, std::uint32_t stride,
                            std::uint64_t& glibc_differs) {
  const auto want = [&](float z) {
    const float value = reference(z).value;
    glibc_differs += bits(std::sin(std::asin(z) / -3.0f)) != bits(value);
    return value;
  };
  return test::check_strided(first, last, stride, want, check_forms);
}

TEST(ThirdAngle, StridedSampleOfEveryBinadeIsCorrectlyRounded) {
  std::uint64_t glibc_differs = 0;
  // 0..1 and -1..0, every binade down to the subnormals.
  EXPECT_EQ(check_strided(0, bits(1.0f), 2039, glibc_differs), 0u);
  EXPECT_EQ(check_strided(0x80000000u, bits(-1.0f), 2039, glibc_differs), 0u);
  // The top of the range, where asin takes its square root form, densely.
  EXPECT_EQ(check_strided(bits(0.5f), bits(1.0f), 7, glibc_differs), 0u);
  std::printf("the C library rounds %llu of the sampled inputs differently\n",
              static_cast<unsigned long long>(glibc_differs));
}

// The inputs whose asin or sin lies nearest a half-way point between two floats (found
// by the exhaustive run below), and inputs where the C library rounds the other way,
// with the correctly rounded result.
TEST(ThirdAngle, HardCases) {
  const struct {
    std::uint32_t z;
    std::uint32_t want;
  } table[] = {
#include "third_angle_hard_cases.inc"
  };
  for (const auto& h : table) {
    SCOPED_TRACE(testing::Message() << std::hex << "z bits " << h.z);
    EXPECT_EQ(bits(reference(from_bits(h.z)).value), h.want);
    EXPECT_EQ(check_one(from_bits(h.z), from_bits(h.want)), 0);
  }
}

// The batch form over many blocks, with the hard cases (which its passes leave to the
// exact form), NaN, inputs outside -1..1 and subnormals scattered among ordinary inputs,
// and a tail shorter than any vector: each value as the reference rounds it, wherever it
// falls in its block and whichever pass leaves it in doubt.
TEST(ThirdAngle, BatchAcrossBlocksSettlesEveryValue) {
  const struct {
    std::uint32_t z;
    std::uint32_t want;
  } hard[] = {
#include "third_angle_hard_cases.inc"
  };
  const float odd[] = {from_bits(0x7FC01234u), 2.0f, -std::numeric_limits<float>::infinity(),
                       from_bits(0x00000001u), from_bits(0x00800000u), -0.0f, 1.0f};
  std::vector<float> in;
  std::uint32_t next_hard = 0;
  std::uint32_t next_odd = 0;
  for (std::uint32_t i = 0; in.size() < 1003; ++i) {
    if (i % 37 == 5) {
      in.push_back(from_bits(hard[next_hard++ % std::size(hard)].z));
    } else if (i % 101 == 17) {
      in.push_back(odd[next_odd++ % std::size(odd)]);
    } else {
      in.push_back(static_cast<float>(i % 613) / 306.0f - 1.0f);
    }
  }
  std::vector<float> out = in;
  third_angle_each(out.data(), out.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    SCOPED_TRACE(testing::Message() << std::hex << "z bits " << bits(in[i]) << " at " << std::dec << i);
    EXPECT_EQ(bits(out[i]), bits(reference(in[i]).value));
  }
}

// Every input of -1..1 on all cores: set KINORO_EXHAUSTIVE=1 to run it (under a minute
// in an optimised build). Prints how many inputs the C library rounds differently, how
// many the fast form leaves to the exact one, the fast form's largest errors, and the
// inputs nearest a half-way point, for the table above.
TEST(ThirdAngle, ExhaustiveEveryInputOfMinusOneToOne) {
  if (std::getenv("KINORO_EXHAUSTIVE") == nullptr) GTEST_SKIP() << "set KINORO_EXHAUSTIVE=1";
  namespace d = third_angle_detail;
  const std::uint64_t count = std::uint64_t{bits(1.0f)} + 1;  // 0..1 of either sign
  const bool fused = lanes::has_fused_eight();
  // `other` counts the inputs the fast form leaves; `largest` holds its largest relative
  // errors, of asin and of sin, one double at a time and fused on eight lanes (where the
  // processor fuses them: the two forms' doubles differ).
  const test::Tally found = test::on_all_cores(0, 2 * count, [&](std::uint64_t start, std::size_t n,
                                                                  test::Tally& tally) {
    std::vector<float> in(n);
    std::vector<float> want(n);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint64_t u = start + i;
      const float z = from_bits(static_cast<std::uint32_t>(u < count ? u : 0x80000000u + (u - count)));
      in[i] = z;
      const Reference ref = reference(z);
      want[i] = ref.value;
      tally.near(std::min(ref.asin_margin, ref.sin_margin), bits(z));
      if (bits(std::sin(std::asin(z) / -3.0f)) != bits(ref.value)) tally.library_differs_at(bits(z));
      // The fast form's doubles against the long double functions.
      const double a = d::asin_d(static_cast<double>(z));
      const long double a_ref = asinl(static_cast<long double>(z));
      const float q = static_cast<float>(static_cast<double>(static_cast<float>(a)) * d::kMinusThird);
      const double s = d::sin_d(static_cast<double>(q));
      const long double s_ref = sinl(static_cast<long double>(q));
      const auto errors = [&](double asin_double, double sin_double) {
        if (a_ref != 0) {
          tally.largest[0] = std::max(tally.largest[0], std::fabs((asin_double - a_ref) / a_ref));
        }
        if (s_ref != 0) {
          tally.largest[1] = std::max(tally.largest[1], std::fabs((sin_double - s_ref) / s_ref));
        }
      };
      errors(a, s);
      tally.other += (d::near_half_way<float>(a) | d::near_half_way<float>(s)) != 0;
      if (fused) {
        double fa = 0.0;
        double fs = 0.0;
        fused_doubles(z, q, fa, fs);
        errors(fa, fs);
      }
    }
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
      tally.bad += static_cast<std::uint64_t>(check_forms(&in[i], &want[i]));
    }
    // The batch form over the whole run, block after block.
    std::vector<float> batch = in;
    third_angle_each(batch.data(), n);
    for (std::size_t i = 0; i < n; ++i) tally.bad += bits(batch[i]) != bits(want[i]);
    for (std::size_t i = n / 8 * 8; i < n; ++i) {
      tally.bad += static_cast<std::uint64_t>(check_one(in[i], want[i]));
    }
  });
  EXPECT_EQ(found.bad, 0u);
  std::printf("inputs %llu, C library differs at %llu, left to the exact form %llu\n",
              static_cast<unsigned long long>(2 * count),
              static_cast<unsigned long long>(found.library_differs),
              static_cast<unsigned long long>(found.other));
  std::printf("largest relative error of the fast form (either way): asin %.3Le (2^%.1f), sin %.3Le (2^%.1f)\n",
              found.largest[0], static_cast<double>(std::log2(found.largest[0])), found.largest[1],
              static_cast<double>(std::log2(found.largest[1])));
  for (const auto& [margin, z] : found.nearest) {
    std::printf("  nearest: {0x%08Xu, 0x%08Xu},  // margin %.3e\n", z,
                bits(reference(from_bits(z)).value), margin);
  }
  for (std::size_t i = 0; i < std::min<std::size_t>(8, found.library_inputs.size()); ++i) {
    const std::uint32_t z = found.library_inputs[i];
    std::printf("  C library: {0x%08Xu, 0x%08Xu},\n", z, bits(reference(from_bits(z)).value));
  }
}

}  // namespace
}  // namespace kinoro::tone
