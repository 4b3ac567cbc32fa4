// The sRGB powers against a reference that is correctly rounded: the long double power,
// and where that lies too close to a half-way point between two floats to decide, the
// quadruple-precision one. Every form (scalar, four, eight and sixteen lanes) must equal it.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "kinoro/image/detail/color.h"
#include "kinoro/image/detail/transfer_pow.h"
#include "../common/exhaustive_test_util.h"

namespace kinoro {
namespace {

using color::transfer_pow::Exponent;
using color::transfer_pow::pow_exact;
using color::transfer_pow::pow_lanes;

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }
float from_bits(std::uint32_t u) { return std::bit_cast<float>(u); }

using color::transfer_pow::k_decode;
using color::transfer_pow::k_encode;

// The encoding curve takes the power of every x above 0.0031308; the decoding curve of
// every (x + 0.055) / 1.055 for x above 0.040448237. Both run up to +inf.
std::uint32_t first_decode_input() {
  const float x = std::nextafter(0.040448237f, 1.0f);
  return bits((x + 0.055f) / 1.055f);
}
std::uint32_t first_encode_input() { return bits(std::nextafter(0.0031308f, 1.0f)); }

// The grain's clumping and the camcorder's edge compression take every positive float.
std::uint32_t first_positive() { return 1; }

struct Case {
  const char* name;
  const Exponent* e;
  std::uint32_t (*first)();  // the smallest input the sRGB curve hands to this power
  void (*batch)(const float*, float*, std::size_t);
};

const Case kCases[] = {
    {"decode", &k_decode, first_decode_input, color::pow_2_4},
    {"encode", &k_encode, first_encode_input, color::pow_inv_2_4},
    {"0_55", &color::transfer_pow::k_0_55, first_positive, color::pow_0_55},
    {"0_6", &color::transfer_pow::k_0_6, first_positive, color::pow_0_6},
};

// The correctly rounded x^y, and how far the exact value lies from the nearest
// half-way point, in units of the float spacing there (0.5 means a float exactly).
struct Reference {
  float value;
  double margin;
};

Reference reference(float x, float y) {
  const long double r = powl(static_cast<long double>(x), static_cast<long double>(y));
  const float f = static_cast<float>(r);
  const double margin = test::half_way_margin(r, f);
  // powl is within a few units of 2^-63; closer than 2^-50 of a spacing, ask for more.
  if (margin < 0x1p-50) {
    const test::Quad q = test::quad_pow(static_cast<test::Quad>(x), static_cast<test::Quad>(y));
    return {static_cast<float>(q), margin};
  }
  return {f, margin};
}

template <class F>
F run_lanes(F x, const Exponent& e) {
  return pow_lanes(x, e);
}

// The eight-lane form, only called when the processor has AVX2.
void pow8(const float* in, float* out, const Exponent& e) {
  lanes::at_width<lanes::F8>([&](auto) __attribute__((always_inline)) {
    lanes::store(out, pow_lanes(lanes::load<lanes::F8>(in), e));
  });
}

// The sixteen-lane form, only called when the processor has AVX-512.
void pow16(const float* in, float* out, const Exponent& e) {
  lanes::at_width<lanes::F16>([&](auto) __attribute__((always_inline)) {
    lanes::store(out, pow_lanes(lanes::load<lanes::F16>(in), e));
  });
}

// Every form on 8 inputs, and the exact form one value at a time (which decides the
// lanes the fast form leaves); returns how many of the 8 × 6 results differ from `want`.
// Sixteen lanes take the inputs twice, forward in the first half and backward in the
// second, so that each input is read by a lane of either half.
int check_forms(const float* in, const float* want, const Exponent& e) {
  float four[8];
  float eight[8];
  float sixteen[16];
  lanes::store(four, pow_lanes(lanes::load<lanes::F4>(in), e));
  lanes::store(four + 4, pow_lanes(lanes::load<lanes::F4>(in + 4), e));
  if (lanes::path() >= lanes::Path::Eight) {
    pow8(in, eight, e);
  } else {
    std::copy(four, four + 8, eight);
  }
  if (lanes::path() == lanes::Path::Sixteen) {
    float twice[16];
    for (int k = 0; k < 8; ++k) twice[k] = twice[15 - k] = in[k];
    pow16(twice, sixteen, e);
  } else {
    for (int k = 0; k < 8; ++k) sixteen[k] = sixteen[15 - k] = eight[k];
  }
  int bad = 0;
  for (int k = 0; k < 8; ++k) {
    const float scalar = pow_lanes(in[k], e);
    bad += bits(scalar) != bits(want[k]);
    bad += bits(four[k]) != bits(want[k]);
    bad += bits(eight[k]) != bits(want[k]);
    bad += bits(sixteen[k]) != bits(want[k]);
    bad += bits(sixteen[15 - k]) != bits(want[k]);
    bad += bits(pow_exact(in[k], e)) != bits(want[k]);
  }
  return bad;
}

// Every form against the reference on the inputs first, first + stride, ... up to `last`.
std::uint64_t check_strided(const Exponent& e, std::uint32_t first, std::uint32_t last,
                            std::uint32_t stride) {
  return test::check_strided(
      first, last, stride, [&](float x) { return reference(x, e.y).value; },
      [&](const float* in, const float* want) { return check_forms(in, want, e); });
}

TEST(TransferPow, StridedSampleOfEveryBinadeIsCorrectlyRounded) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The curve's whole domain, and every positive float below it (subnormals too).
    EXPECT_EQ(check_strided(*c.e, c.first(), 0x7F800000u, 4099), 0u);
    EXPECT_EQ(check_strided(*c.e, 1, c.first(), 65537), 0u);
  }
}

// The inputs of each domain whose exact power lies nearest a half-way point between two
// floats (found by the exhaustive run below), and the inputs there where glibc's powf
// rounds the other way, with the correctly rounded result.
struct HardCase {
  const Exponent* e;
  std::uint32_t x;
  std::uint32_t want;
};

const HardCase kHard[] = {
#include "transfer_pow_hard_cases.inc"
};

TEST(TransferPow, HardCases) {
  for (const HardCase& h : kHard) {
    const float x = from_bits(h.x);
    SCOPED_TRACE(testing::Message() << std::hex << "x bits " << h.x);
    EXPECT_EQ(bits(reference(x, h.e->y).value), h.want);
    float in[8];
    float want[8];
    std::fill(in, in + 8, x);
    std::fill(want, want + 8, from_bits(h.want));
    EXPECT_EQ(check_forms(in, want, *h.e), 0);
  }
}

TEST(TransferPow, SpecialInputs) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan_payload = from_bits(0x7FC01234u);
  struct Special {
    float x;
    std::uint32_t decode;
    std::uint32_t encode;
  };
  const Special table[] = {
      {0.0f, 0, 0},
      {-0.0f, 0, 0},
      {inf, 0x7F800000u, 0x7F800000u},
      {1.0f, 0x3F800000u, 0x3F800000u},
      {nan_payload, 0x7FC01234u, 0x7FC01234u},
      {from_bits(0x7F801234u), 0x7FC01234u, 0x7FC01234u},  // a signalling NaN is quieted
      {from_bits(1), 0, bits(std::pow(from_bits(1), color::kInvGamma))},
      {3.4e38f, 0x7F800000u, bits(std::pow(3.4e38f, color::kInvGamma))},
  };
  for (const Special& s : table) {
    SCOPED_TRACE(testing::Message() << std::hex << "x bits " << bits(s.x));
    float in[8];
    float want[8];
    std::fill(in, in + 8, s.x);
    std::fill(want, want + 8, from_bits(s.decode));
    EXPECT_EQ(check_forms(in, want, k_decode), 0);
    std::fill(want, want + 8, from_bits(s.encode));
    EXPECT_EQ(check_forms(in, want, k_encode), 0);
  }
  // Negative inputs, which no sRGB curve passes, give a NaN.
  for (const float x : {-1.0f, -1e-40f, -inf}) {
    EXPECT_TRUE(std::isnan(color::pow_2_4(x)));
    EXPECT_TRUE(std::isnan(color::pow_inv_2_4(x)));
  }
}

TEST(TransferPow, ExponentsAreTheCurves) {
  EXPECT_EQ(bits(k_decode.y), bits(2.4f));
  EXPECT_EQ(bits(k_encode.y), bits(color::kInvGamma));
  EXPECT_EQ(bits(color::transfer_pow::k_0_55.y), bits(0.55f));
  EXPECT_EQ(bits(color::transfer_pow::k_0_6.y), bits(0.6f));
}

TEST(TransferPow, BatchFormsEqualTheScalarForm) {
  std::vector<float> in;
  for (std::uint32_t u = 0x3A000000u; u < 0x42000000u; u += 1000003u) in.push_back(from_bits(u));
  std::vector<float> out(in.size());
  for (const Case& c : kCases) {
    c.batch(in.data(), out.data(), in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
      EXPECT_EQ(bits(out[i]), bits(pow_lanes(in[i], *c.e))) << c.name;
    }
  }
  EXPECT_EQ(bits(color::pow_0_55(0.5f)), bits(pow_lanes(0.5f, color::transfer_pow::k_0_55)));
  EXPECT_EQ(bits(color::pow_0_6(0.5f)), bits(pow_lanes(0.5f, color::transfer_pow::k_0_6)));
}

// The round trip encoded -> linear -> encoded with both powers from one evaluation, on
// every width, against the two curves one after the other; returns the mismatches
// (bit patterns, NaNs included) over in[0, n).
void trip8(const float* in, float* out) {
  lanes::at_width<lanes::F8>([&](auto) __attribute__((always_inline)) {
    lanes::store(out, color::srgb_round_trip_lanes(lanes::load<lanes::F8>(in)));
  });
}

void trip16(const float* in, float* out) {
  lanes::at_width<lanes::F16>([&](auto) __attribute__((always_inline)) {
    lanes::store(out, color::srgb_round_trip_lanes(lanes::load<lanes::F16>(in)));
  });
}

// Every width on 16 inputs at a time, and the batch form on the whole range (sixteen
// lanes where the processor allows them).
std::uint64_t trip_mismatches(const float* in, std::size_t n) {
  std::vector<float> batch(in, in + n);
  color::srgb_round_trip(batch.data(), n);
  std::uint64_t bad = 0;
  for (std::size_t i = 0; i + 16 <= n; i += 16) {
    float four[16];
    float eight[16];
    float sixteen[16];
    for (std::size_t j = 0; j < 16; j += 4) {
      lanes::store(four + j, color::srgb_round_trip_lanes(lanes::load<lanes::F4>(in + i + j)));
    }
    if (lanes::path() >= lanes::Path::Eight) {
      trip8(in + i, eight);
      trip8(in + i + 8, eight + 8);
    } else {
      std::copy(four, four + 16, eight);
    }
    if (lanes::path() == lanes::Path::Sixteen) {
      trip16(in + i, sixteen);
    } else {
      std::copy(eight, eight + 16, sixteen);
    }
    for (std::size_t k = 0; k < 16; ++k) {
      const float x = in[i + k];
      const std::uint32_t want = bits(color::linear_to_srgb(color::srgb_to_linear(x)));
      const bool wrong = bits(color::srgb_round_trip_lanes(x)) != want ||
                         bits(four[k]) != want || bits(eight[k]) != want ||
                         bits(sixteen[k]) != want || bits(batch[i + k]) != want;
      if (wrong && bad++ < 5) ADD_FAILURE() << "x bits " << std::hex << bits(x);
    }
  }
  return bad;
}

TEST(TransferPow, RoundTripEqualsTheTwoCurves) {
  // A value that decodes on the straight line is encoded on the straight line too, so
  // the kept encoding power is never read for it.
  EXPECT_LE(color::srgb_to_linear(0.040448237f), 0.0031308f);
  std::vector<float> in;
  // Every float bit pattern in steps (negatives, NaNs and infinities too) ...
  for (std::uint64_t u = 0; u <= 0xFFFFFFFFu; u += 65521) in.push_back(from_bits(static_cast<std::uint32_t>(u)));
  // ... both thresholds and their neighbours, the specials ...
  for (const float c : {0.040448237f, 0.0031308f, 0.0f, 1.0f}) {
    for (int d = -32; d < 32; ++d) in.push_back(from_bits(bits(c) + static_cast<std::uint32_t>(d)));
  }
  for (const float c : {-0.0f, std::numeric_limits<float>::infinity(), -1.0f, from_bits(0x7FC01234u)}) {
    in.push_back(c);
  }
  // ... every float from 0.5 up for 2^21 inputs, and inputs whose decoded or encoded
  // power lies so near a half-way point that the one evaluation leaves them (38 of the
  // floats in 0..1 do).
  for (std::uint32_t u = bits(0.5f); u < bits(0.5f) + (1u << 21); ++u) in.push_back(from_bits(u));
  // Every 61st float from 0.04 to 1, where the batch form skips the powers for most lanes
  // and packs the others together, and the inputs whose u = (x + 0.055) / 1.055 lies on
  // either side of each 1/32 of a binade from 0.0625 to 2, where its bound on u changes.
  // Every 127th float from 1 to 17 (u from 1 to 16 and above, which the batch takes
  // without the powers below 1.97 where it can and packs otherwise), and the inputs on
  // either side of u = 16 and of each interval of the packed lanes' powers (1/16 of m's
  // range 0.699..1.398) from u = 0.0625 up to 16.
  const auto around_u = [&](std::uint32_t u) {
    const float x = 1.055f * from_bits(u) - 0.055f;
    for (int d = -24; d < 24; ++d) in.push_back(from_bits(bits(x) + static_cast<std::uint32_t>(d)));
  };
  for (std::uint32_t u = bits(0.04f); u <= bits(1.0f); u += 61) in.push_back(from_bits(u));
  for (std::uint32_t u = bits(0.0625f); u <= bits(2.0f); u += 1u << 18) around_u(u);
  for (std::uint32_t u = bits(1.0f); u <= bits(17.0f); u += 127) in.push_back(from_bits(u));
  for (std::uint32_t u = 0x3D830000u; u <= bits(16.0f); u += 1u << 19) around_u(u);
  around_u(bits(16.0f));
  // The lanes the batch packs take their decoding power nearest a half-way point at
  // 0x3D31439A and 0x3D2BE99C (u below 0.125), and 0x41465C9E and 0x402F1169 (u above 1),
  // and their encoding power at 0x3D98E37C, 0x3D60B360 and 0x3E38EED0, and 0x40C4D8C4 and
  // 0x40818508 (u above 1).
  for (const std::uint32_t u : {0x3D521BF8u, 0x3D60B360u, 0x3D98E37Cu, 0x3DD194F4u, 0x3E0A7032u,
                                0x3D31439Au, 0x3D2BE99Cu, 0x3E38EED0u, 0x41465C9Eu, 0x402F1169u,
                                0x40C4D8C4u, 0x40818508u}) {
    in.push_back(from_bits(u));
  }
  while (in.size() % 16 != 0) in.push_back(0.5f);
  // Lanes decoded on the straight line (0 first: its power's argument lies near a
  // half-way point) beside lanes decoded by the power, ordinary or near a half-way point
  // themselves, in every lane position.
  const float straight[] = {0.0f, -0.0f, 0.001f, 0.040448237f, -1.0f};
  const float powered[] = {0.5f, 0.9f, 0.040448240f, from_bits(0x3D521BF8u), from_bits(0x3E0A7032u)};
  for (const float s : straight) {
    for (const float p : powered) {
      for (std::size_t k = 0; k < 16; ++k) {
        for (std::size_t j = 0; j < 16; ++j) in.push_back(j == k ? p : (j % 3 == 0 ? s : 0.3f + 0.01f * static_cast<float>(j)));
        for (std::size_t j = 0; j < 16; ++j) in.push_back(j == k ? s : p);
      }
    }
  }
  EXPECT_EQ(trip_mismatches(in.data(), in.size()), 0u);
}

TEST(TransferPow, RoundTripBatchOfAnyLength) {
  // Lengths around the batch form's vectors and runs, starting anywhere: the lanes it
  // packs for the trip go back to their own places, and the last few take it one by one.
  std::vector<float> in;
  for (std::uint32_t u = bits(0.02f); in.size() < 2048; u += 40503) in.push_back(from_bits(u));
  in[5] = 0.0f;
  in[300] = 1.0f;
  in[301] = -0.5f;
  for (const std::size_t n : {1u, 15u, 16u, 17u, 63u, 255u, 256u, 257u, 700u, 1031u}) {
    for (const std::size_t from : {0u, 3u, 1017u}) {
      std::vector<float> batch(in.begin() + static_cast<std::ptrdiff_t>(from),
                               in.begin() + static_cast<std::ptrdiff_t>(from + n));
      color::srgb_round_trip(batch.data(), n);
      for (std::size_t i = 0; i < n; ++i) {
        const float x = in[from + i];
        ASSERT_EQ(bits(batch[i]), bits(color::linear_to_srgb(color::srgb_to_linear(x))))
            << "n " << n << " from " << from << " at " << i;
      }
    }
  }
}

// Every input of every exponent's domain on all cores: set KINORO_EXHAUSTIVE=1 to run it
// (a few minutes in an optimised build). Prints how many inputs glibc's powf rounds the other
// way and the inputs nearest a half-way point, for the table above.
TEST(TransferPow, ExhaustiveEveryInputOfEveryExponent) {
  if (std::getenv("KINORO_EXHAUSTIVE") == nullptr) GTEST_SKIP() << "set KINORO_EXHAUSTIVE=1";
  for (const Case& c : kCases) {
    const Exponent& e = *c.e;
    const std::uint64_t first = c.first();
    const std::uint64_t end = 0x7F800001u;  // +inf included
    // `other` counts the inputs decided in quadruple precision.
    const test::Tally found = test::on_all_cores(first, end, [&](std::uint64_t start, std::size_t n,
                                                                  test::Tally& tally) {
      std::vector<float> in(n);
      std::vector<float> out(n);
      for (std::size_t i = 0; i < n; ++i) in[i] = from_bits(static_cast<std::uint32_t>(start + i));
      c.batch(in.data(), out.data(), n);
      // Sixteen lanes where the processor has them (the last block padded with ones).
      std::vector<float> wide(out);
      for (std::size_t i = 0; i < n && lanes::path() == lanes::Path::Sixteen; i += 16) {
        float block[16];
        float result[16];
        const std::size_t m = std::min<std::size_t>(16, n - i);
        std::fill(std::copy(in.begin() + i, in.begin() + i + m, block), block + 16, 1.0f);
        pow16(block, result, e);
        std::copy(result, result + m, wide.begin() + i);
      }
      for (std::size_t i = 0; i < n; ++i) {
        const Reference ref = reference(in[i], e.y);
        if (ref.margin < 0x1p-50) ++tally.other;
        const float scalar = pow_lanes(in[i], e);
        const float exact = pow_exact(in[i], e);
        if (bits(out[i]) != bits(ref.value) || bits(scalar) != bits(ref.value) ||
            bits(exact) != bits(ref.value) || bits(wide[i]) != bits(ref.value)) {
          ++tally.bad;
        }
        if (bits(std::pow(in[i], e.y)) != bits(ref.value)) tally.library_differs_at(bits(in[i]));
        if (std::isfinite(ref.value)) tally.near(ref.margin, bits(in[i]));
      }
    });
    EXPECT_EQ(found.bad, 0u) << c.name;
    std::printf("%s: %llu inputs, %llu where glibc powf differs, %llu decided in quad precision\n",
                c.name, static_cast<unsigned long long>(end - first),
                static_cast<unsigned long long>(found.library_differs),
                static_cast<unsigned long long>(found.other));
    for (std::size_t i = 0; i < std::min<std::size_t>(8, found.nearest.size()); ++i) {
      const float x = from_bits(found.nearest[i].second);
      std::printf("  nearest half-way: {&k_%s, 0x%08Xu, 0x%08Xu},  // margin %.3g\n", c.name,
                  found.nearest[i].second, bits(reference(x, e.y).value), found.nearest[i].first);
    }
    for (std::size_t i = 0; i < std::min<std::size_t>(8, found.library_inputs.size()); ++i) {
      const float x = from_bits(found.library_inputs[i]);
      std::printf("  glibc differs: {&k_%s, 0x%08Xu, 0x%08Xu},  // powf gives 0x%08X\n", c.name,
                  found.library_inputs[i], bits(reference(x, e.y).value), bits(std::pow(x, e.y)));
    }
    RecordProperty(std::string(c.name) + "_glibc_differs", std::to_string(found.library_differs));
  }
}

// The round trip on every float bit pattern, on all cores (with KINORO_EXHAUSTIVE=1).
TEST(TransferPow, ExhaustiveRoundTripEveryFloat) {
  if (std::getenv("KINORO_EXHAUSTIVE") == nullptr) GTEST_SKIP() << "set KINORO_EXHAUSTIVE=1";
  const test::Tally found = test::on_all_cores(0, 0x100000000u, [](std::uint64_t start, std::size_t n,
                                                                    test::Tally& tally) {
    std::vector<float> in(n);
    for (std::size_t i = 0; i < n; ++i) in[i] = from_bits(static_cast<std::uint32_t>(start + i));
    tally.bad += trip_mismatches(in.data(), n);
  });
  EXPECT_EQ(found.bad, 0u);
}

}  // namespace

}  // namespace kinoro
