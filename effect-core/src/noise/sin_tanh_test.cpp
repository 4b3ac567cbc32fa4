// The audio's sine and hyperbolic tangent against references that round correctly: the
// long double functions, and where their value lies too close to a half-way point
// between two floats to decide, the quadruple-precision ones. Every form (a float, four,
// eight and sixteen lanes, the exact form) must equal them.

#include "kinoro/noise/detail/sin_tanh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "../common/exhaustive_test_util.h"

namespace kinoro::math {
namespace {

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }
float from_bits(std::uint32_t u) { return std::bit_cast<float>(u); }

// The C library's sine; and the saturation's tangent before these functions, rounded
// from the C library's double exponential.
float library_sin(float x) { return std::sin(x); }
float library_tanh(float x) {
  const double a = std::fabs(static_cast<double>(x));
  if (a < 0x1p-13) return x;
  const double e = std::exp(2.0 * a);
  return static_cast<float>(std::copysign(1.0 - 2.0 / (e + 1.0), static_cast<double>(x)));
}

// The two functions: name, lane form, exact form, long double and quadruple-precision
// references, and the library's form.
struct Function {
  const char* name;
  int (*every_width)(const float* in, const float* want);
  float (*exact)(float);
  long double (*wide)(long double);
  test::Quad (*quad)(test::Quad);
  float (*library)(float);
};

template <class Lanes>
int on_every_width(const float* in, const float* want) {
  return test::check_every_width(Lanes{}, in, want);
}

struct SinOfLanes {
  template <class F>
  KN_LANE F operator()(F x) const {
    return sin_lanes(x);
  }
};
struct TanhOfLanes {
  template <class F>
  KN_LANE F operator()(F x) const {
    return tanh_lanes(x);
  }
};

long double wide_sin(long double x) { return sinl(x); }
long double wide_tanh(long double x) { return tanhl(x); }

const Function kSin{"Sin", on_every_width<SinOfLanes>, sin_exact, wide_sin, test::quad_sin, library_sin};
const Function kTanh{"Tanh", on_every_width<TanhOfLanes>, tanh_exact, wide_tanh, test::quad_tanh,
                     library_tanh};

// The correctly rounded value of a finite input (the long double reference rounded, or
// where that lies closer than 2^-50 of a float spacing to a half-way point, the
// quadruple-precision one: sinl and tanhl are within a few units of 2^-63), and the
// margin of the exact value from the nearest half-way point, in float spacings.
struct Reference {
  float value;
  double margin;

  Reference(const Function& fn, float x) {
    const long double wide = fn.wide(static_cast<long double>(x));
    value = static_cast<float>(wide);
    margin = test::half_way_margin(wide, value);
    if (!(margin >= 0x1p-50)) value = static_cast<float>(fn.quad(static_cast<test::Quad>(x)));
  }
};

// The mismatches of every lane width and of the exact form against `want`, on 8 inputs,
// or on one input put in all 8 lanes.
int check_forms(const Function& fn, const float* in, const float* want) {
  int bad = fn.every_width(in, want);
  for (int k = 0; k < 8; ++k) bad += static_cast<int>(bits(fn.exact(in[k])) != bits(want[k]));
  return bad;
}

int check_one(const Function& fn, float x, float want) {
  const std::array<float, 8> in = {x, x, x, x, x, x, x, x};
  const std::array<float, 8> w = {want, want, want, want, want, want, want, want};
  return check_forms(fn, in.data(), w.data());
}

// The reference (for a finite input) and every form give `want` at x.
void expect_correctly_rounded(const Function& fn, float x, std::uint32_t want) {
  SCOPED_TRACE(testing::Message() << fn.name << std::hex << " x bits " << bits(x));
  if (std::isfinite(x)) {
    EXPECT_EQ(bits(Reference(fn, x).value), want);
  }
  EXPECT_EQ(check_one(fn, x, from_bits(want)), 0);
}

constexpr float inf = std::numeric_limits<float>::infinity();

// Rounded with 512-bit arithmetic, or the IEEE values.
TEST(SinTanh, ExactValues) {
  struct Case {
    const Function* fn;
    float x;
    std::uint32_t want;
  };
  const Case table[] = {
      {&kSin, 0.0f, 0x00000000u},
      {&kSin, -0.0f, 0x80000000u},
      {&kSin, from_bits(0x00000001u), 0x00000001u},  // the smallest subnormal: itself
      {&kSin, 1.5707964f, 0x3F800000u},              // next to pi/2
      {&kSin, 3.1415927f, 0xB3BBBD2Eu},              // next to pi
      {&kSin, -1.0f, 0xBF576AA4u},
      {&kSin, 268435456.0f, 0xBF7C777Cu},            // 2^28, the first left to the exact form
      {&kSin, from_bits(0x5A7DF2C9u), 0x3E901382u},   // 1.787e16
      {&kSin, from_bits(0x7F7FFFFFu), 0xBF0599B3u},   // the largest float
      {&kSin, inf, 0xFFC00000u},
      {&kSin, from_bits(0x7FC01234u), 0x7FC01234u},
      {&kTanh, 0.0f, 0x00000000u},
      {&kTanh, -0.0f, 0x80000000u},
      {&kTanh, 0x1p-14f, 0x38800000u},               // below 2^-13: itself
      {&kTanh, 0x1p-13f, 0x39000000u},
      {&kTanh, 1.0f, 0x3F42F7D6u},
      {&kTanh, -0.5f, 0xBEEC9A9Fu},
      {&kTanh, 9.0f, 0x3F7FFFFFu},
      {&kTanh, 9.1f, 0x3F800000u},
      {&kTanh, 10.0f, 0x3F800000u},
      {&kTanh, 1e30f, 0x3F800000u},
      {&kTanh, -inf, 0xBF800000u},
      {&kTanh, from_bits(0x7FC01234u), 0x7FC01234u},
  };
  for (const auto& c : table) expect_correctly_rounded(*c.fn, c.x, c.want);
}

// Every form against the reference on the inputs first, first + stride, ... up to `last`;
// counts the inputs where the library's form gives another result.
std::uint64_t check_strided(const Function& fn, std::uint32_t first, std::uint32_t last,
                            std::uint32_t stride, std::uint64_t& library_differs) {
  return test::check_strided(
      first, last, stride,
      [&](float x) {
        const Reference ref(fn, x);
        library_differs += bits(fn.library(x)) != bits(ref.value) ? 1 : 0;
        return ref.value;
      },
      [&](const float* in, const float* w) { return check_forms(fn, in, w); });
}

TEST(SinTanh, StridedSampleIsCorrectlyRounded) {
  std::uint64_t sin_differs = 0;
  std::uint64_t tanh_differs = 0;
  // The hum's arguments of the first hours densely, every float coarsely, either sign.
  EXPECT_EQ(check_strided(kSin, 0, bits(65536.0f), 331, sin_differs), 0u);
  EXPECT_EQ(check_strided(kSin, 0, 0x7F7FFFFFu, 20011, sin_differs), 0u);
  EXPECT_EQ(check_strided(kSin, 0x80000000u, 0xFF7FFFFFu, 20011, sin_differs), 0u);
  // The tangent from 2^-13 to 10 densely, every float coarsely.
  EXPECT_EQ(check_strided(kTanh, bits(0x1p-13f), bits(10.0f), 331, tanh_differs), 0u);
  EXPECT_EQ(check_strided(kTanh, 0, 0x7F7FFFFFu, 20011, tanh_differs), 0u);
  EXPECT_EQ(check_strided(kTanh, 0x80000000u, 0xFF7FFFFFu, 20011, tanh_differs), 0u);
  std::printf("the C library rounds %s of the sampled sines and %s tangents differently\n",
              std::to_string(sin_differs).c_str(), std::to_string(tanh_differs).c_str());
}

// The inputs whose sine or tangent lies nearest a half-way point between two floats, and
// inputs where the library's form rounds the other way (found by the exhaustive run
// below), with the correctly rounded result.
struct HardCase {
  const Function* fn;
  std::uint32_t x;
  std::uint32_t want;
};

TEST(SinTanh, HardCases) {
  const HardCase table[] = {
#include "sin_tanh_hard_cases.inc"
  };
  for (const auto& h : table) expect_correctly_rounded(*h.fn, from_bits(h.x), h.want);
}

// The fast form of one input, as the exhaustive run measures it: its error against the
// long double reference in units of the last place of its double (when it takes the
// input), and whether it leaves the input to the exact form for lying too near a
// half-way point.
struct FastResult {
  long double error = 0;
  bool doubt = false;

  FastResult(double v, bool taken, bool doubt_mask, long double wide) {
    if (!taken) return;
    doubt = doubt_mask;
    int e = 0;
    std::frexp(v, &e);
    error = v == 0.0 ? (wide == 0.0L ? 0.0L : std::numeric_limits<long double>::infinity())
                     : std::fabs(static_cast<long double>(v) - wide) / std::ldexp(1.0L, e - 53);
  }
};

// The sine's double carries the quadrant's sign only; the input's comes on the float.
FastResult sin_fast_one(float x, long double wide) {
  const auto f = sin_tanh_detail::sin_fast(x);
  const bool doubt = lanes::near_half_way_of<sin_tanh_detail::kSinDoubt, float>(f.v) != 0;
  return {std::copysign(1.0, static_cast<double>(x)) * f.v, f.taken != 0, doubt, wide};
}

// Below 2^-13 the tangent is x itself, and from 10 on the double is tanh 10.
FastResult tanh_fast_one(float x, long double wide) {
  const auto f = sin_tanh_detail::tanh_fast(x);
  const bool doubt = lanes::near_half_way_of<sin_tanh_detail::kTanhDoubt, float>(f.v) != 0;
  const bool computed = std::fabs(x) >= 0x1p-13f && std::fabs(x) < 10.0f;
  return {std::copysign(f.v, static_cast<double>(x)), f.taken != 0 && computed, doubt, wide};
}

// Every input with bits in [first, end) and its negation, on all cores: each form
// checked against the reference (a negation's result is the negated result); the fast
// form's largest error (largest[0]) and the inputs it leaves to the exact form (other);
// the inputs nearest a half-way point; where the library's form differs.
test::Tally exhaustive(const Function& fn, FastResult (*fast)(float, long double),
                       std::uint64_t first, std::uint64_t end) {
  return test::on_all_cores(first, end, [&](std::uint64_t start, std::size_t n,
                                            test::Tally& tally) {
    std::vector<float> in;
    std::vector<float> want;
    in.reserve(2 * n + 8);
    want.reserve(2 * n + 8);
    for (std::size_t i = 0; i < n; ++i) {
      const float x = from_bits(static_cast<std::uint32_t>(start + i));
      const Reference ref(fn, x);
      for (const float sign : {1.0f, -1.0f}) {
        in.push_back(sign * x);
        want.push_back(sign * ref.value);
        if (bits(fn.library(sign * x)) != bits(sign * ref.value)) {
          tally.library_differs_at(bits(sign * x));
        }
      }
      tally.near(ref.margin, bits(x));
      const FastResult f = fast(x, fn.wide(static_cast<long double>(x)));
      tally.largest[0] = std::max(tally.largest[0], f.error);
      tally.other += f.doubt ? 1 : 0;
    }
    // Padded to whole groups of eight with the first input.
    while (in.size() % 8 != 0) {
      in.push_back(in[0]);
      want.push_back(want[0]);
    }
    for (std::size_t i = 0; i < in.size(); i += 8) {
      tally.bad += static_cast<std::uint64_t>(check_forms(fn, &in[i], &want[i]));
    }
  });
}

void print(const Function& fn, const test::Tally& t, std::uint64_t inputs) {
  std::printf("%s: %llu inputs of either sign, the library's form differs at %llu, left to the "
              "exact form %llu, largest error of the fast form %.2Lf units\n",
              fn.name, static_cast<unsigned long long>(2 * inputs),
              static_cast<unsigned long long>(t.library_differs),
              static_cast<unsigned long long>(t.other), t.largest[0]);
  for (const auto& [margin, x] : t.nearest) {
    const float value = Reference(fn, from_bits(x)).value;
    std::printf("  nearest: {&k%s, 0x%08Xu, 0x%08Xu},  // margin %.3e\n", fn.name, x, bits(value),
                margin);
  }
  const std::size_t shown = std::min<std::size_t>(8, t.library_inputs.size());
  for (std::size_t i = 0; i < shown; ++i) {
    const float x = from_bits(t.library_inputs[i]);
    const float value = Reference(fn, x).value;
    std::printf("  library: {&k%s, 0x%08Xu, 0x%08Xu},  // gives 0x%08X\n", fn.name,
                t.library_inputs[i], bits(value), bits(fn.library(x)));
  }
}

// Every finite input of either sign on all cores: set KINORO_EXHAUSTIVE=1 to run them (a
// few minutes in an optimised build). Each prints how many inputs the library's form
// rounds differently, how many the fast form leaves to the exact one, its largest error
// (which kSinDoubt and kTanhDoubt must be at least four times), and the inputs nearest a
// half-way point and the first where the library's form differs, for the table above.
TEST(SinTanh, ExhaustiveEveryFloatOfTheSine) {
  if (std::getenv("KINORO_EXHAUSTIVE") == nullptr) GTEST_SKIP() << "set KINORO_EXHAUSTIVE=1";
  const std::uint64_t hum = std::uint64_t{bits(65536.0f)} + 1;
  const std::uint64_t end = 0x7F800000u;
  test::Tally all = exhaustive(kSin, sin_fast_one, 0, hum);
  const std::uint64_t hum_differs = all.library_differs;
  all.add(exhaustive(kSin, sin_fast_one, hum, end));
  all.keep_nearest();
  std::sort(all.library_inputs.begin(), all.library_inputs.end());
  EXPECT_EQ(all.bad, 0u);
  EXPECT_LE(4 * all.largest[0], sin_tanh_detail::kSinDoubt);
  print(kSin, all, end);
  std::printf("  up to 2^16 in magnitude: the C library differs at %llu\n",
              static_cast<unsigned long long>(hum_differs));
}

TEST(SinTanh, ExhaustiveEveryFloatOfTheTangent) {
  if (std::getenv("KINORO_EXHAUSTIVE") == nullptr) GTEST_SKIP() << "set KINORO_EXHAUSTIVE=1";
  const std::uint64_t end = 0x7F800000u;
  test::Tally all = exhaustive(kTanh, tanh_fast_one, 0, end);
  EXPECT_EQ(all.bad, 0u);
  EXPECT_LE(4 * all.largest[0], sin_tanh_detail::kTanhDoubt);
  print(kTanh, all, end);
}

}  // namespace
}  // namespace kinoro::math
