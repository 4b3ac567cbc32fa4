// The noise's logarithm and cosine against references that round correctly: the long
// double functions, and where their value lies too close to a half-way point between two
// floats to decide, the quadruple-precision ones. Every form (a float, four, eight and
// sixteen lanes, the exact form) must equal them.

#include "kinoro/noise/detail/log_cos.h"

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
#include "kinoro/noise/detail/noise.h"

namespace kinoro::noise {
namespace {

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }
float from_bits(std::uint32_t u) { return std::bit_cast<float>(u); }

// The two functions, each with its lane form, exact form, reference and the C library's.
struct Function {
  const char* name;
  float (*lanes_form)(float);
  float (*exact)(float);
  long double (*wide)(long double);
  test::Quad (*quad)(test::Quad);
  float (*library)(float);
};

float log_one(float x) { return log_lanes(x); }
float cos_one(float x) { return cos_lanes(x); }
float library_log(float x) { return std::log(x); }
float library_cos(float x) { return std::cos(x); }
long double wide_log(long double x) { return logl(x); }
long double wide_cos(long double x) { return cosl(x); }

const Function kLog{"Log", log_one, log_exact, wide_log, test::quad_log, library_log};
const Function kCos{"Cos", cos_one, cos_exact, wide_cos, test::quad_cos, library_cos};

// The correctly rounded value of a finite input in the function's range, and its margin:
// how far the exact value lies from the nearest half-way point next to it, in float
// spacings. logl and cosl are within a few units of 2^-63: closer than 2^-50 of a
// spacing, ask for more.
struct Reference {
  float value;
  double margin;
};

Reference reference(const Function& fn, float x) {
  const long double r = fn.wide(static_cast<long double>(x));
  const float f = static_cast<float>(r);
  const double margin = test::half_way_margin(r, f);
  if (margin < 0x1p-50) return {static_cast<float>(fn.quad(static_cast<test::Quad>(x))), margin};
  return {f, margin};
}

// Every lane form and the exact form on 8 inputs; returns the number of results that
// differ from `want`.
int check_forms(const Function& fn, const float* in, const float* want) {
  int bad = 0;
  if (&fn == &kLog) {
    bad = test::check_every_width([](auto x) __attribute__((always_inline)) { return log_lanes(x); },
                                  in, want);
  } else {
    bad = test::check_every_width([](auto x) __attribute__((always_inline)) { return cos_lanes(x); },
                                  in, want);
  }
  for (int k = 0; k < 8; ++k) bad += bits(fn.exact(in[k])) != bits(want[k]);
  return bad;
}

int check_one(const Function& fn, float x, float want) {
  float in[8];
  float w[8];
  std::fill(in, in + 8, x);
  std::fill(w, w + 8, want);
  return check_forms(fn, in, w);
}

TEST(LogCos, ExactValues) {
  const float inf = std::numeric_limits<float>::infinity();
  // Rounded by hand (256-bit arithmetic), or the IEEE values.
  const struct {
    const Function* fn;
    float x;
    std::uint32_t want;
  } table[] = {
      {&kLog, 1.0f, 0x00000000u},
      {&kLog, 0.5f, 0xBF317218u},                // -ln 2
      {&kLog, 2.0f, 0x3F317218u},
      {&kLog, 1e-7f, 0xC180F1DCu},               // the smallest u1 of a gaussian
      {&kLog, from_bits(0x3F7FFFFFu), 0xB3800000u},  // the float below 1: -2^-24
      {&kLog, from_bits(0x00000001u), 0xC2CE8ED0u},  // the smallest subnormal
      {&kLog, from_bits(0x7F7FFFFFu), 0x42B17218u},  // the largest float
      {&kLog, 0.0f, 0xFF800000u},
      {&kLog, -0.0f, 0xFF800000u},
      {&kLog, inf, 0x7F800000u},
      {&kLog, -1.0f, 0xFFC00000u},
      {&kLog, -inf, 0xFFC00000u},
      {&kLog, from_bits(0x7FC01234u), 0x7FC01234u},
      {&kCos, 0.0f, 0x3F800000u},
      {&kCos, -0.0f, 0x3F800000u},
      {&kCos, 6.2831855f, 0x3F800000u},          // u2 = 1: the hash can give it
      {&kCos, 1.5707964f, 0xB33BBD2Eu},          // next to pi/2
      {&kCos, 3.1415927f, 0xBF800000u},
      {&kCos, 4.712389f, 0x324CDE2Eu},           // next to 3 pi/2
      {&kCos, -1.0f, 0x3F0A5140u},
      {&kCos, 65536.0f, 0xBF38CA2Au},            // the largest input taken
      {&kCos, from_bits(0x47800001u), 0xFFC00000u},  // beyond 2^16
      {&kCos, inf, 0xFFC00000u},
      {&kCos, from_bits(0x7FC01234u), 0x7FC01234u},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(testing::Message() << c.fn->name << std::hex << " x bits " << bits(c.x));
    if (std::isfinite(c.x) && (c.fn == &kCos ? std::fabs(c.x) <= 65536.0f : c.x > 0.0f)) {
      EXPECT_EQ(bits(reference(*c.fn, c.x).value), c.want);
    }
    EXPECT_EQ(check_one(*c.fn, c.x, from_bits(c.want)), 0);
  }
}

// Every form against the reference on the inputs first, first + stride, ... up to `last`;
// counts the inputs where the C library gives another result.
std::uint64_t check_strided(const Function& fn, std::uint32_t first, std::uint32_t last,
                            std::uint32_t stride, std::uint64_t& library_differs) {
  const auto want = [&](float x) {
    const float value = reference(fn, x).value;
    library_differs += bits(fn.library(x)) != bits(value);
    return value;
  };
  return test::check_strided(first, last, stride, want, [&](const float* in, const float* w) {
    return check_forms(fn, in, w);
  });
}

TEST(LogCos, StridedSampleIsCorrectlyRounded) {
  std::uint64_t log_differs = 0;
  std::uint64_t cos_differs = 0;
  // The gaussian's u1 from 1e-7 to 1 densely, every positive float coarsely.
  EXPECT_EQ(check_strided(kLog, bits(1e-7f), bits(1.0f), 331, log_differs), 0u);
  EXPECT_EQ(check_strided(kLog, 1, 0x7F7FFFFFu, 20011, log_differs), 0u);
  // u2 × 6.2831855f from 0 to 2 pi densely, up to 2^16 and negative inputs coarsely.
  EXPECT_EQ(check_strided(kCos, 0, bits(6.2831855f), 331, cos_differs), 0u);
  EXPECT_EQ(check_strided(kCos, 0, bits(65536.0f), 20011, cos_differs), 0u);
  EXPECT_EQ(check_strided(kCos, 0x80000000u, 0x80000000u | bits(65536.0f), 20011, cos_differs),
            0u);
  std::printf("the C library rounds %llu of the sampled logarithms and %llu cosines differently\n",
              static_cast<unsigned long long>(log_differs),
              static_cast<unsigned long long>(cos_differs));
}

// The inputs whose logarithm or cosine lies nearest a half-way point between two floats,
// and inputs where the C library rounds the other way (found by the exhaustive run
// below), with the correctly rounded result.
const struct HardCase {
  const Function* fn;
  std::uint32_t x;
  std::uint32_t want;
} kHardCases[] = {
#include "log_cos_hard_cases.inc"
};

TEST(LogCos, HardCases) {
  for (const auto& h : kHardCases) {
    SCOPED_TRACE(testing::Message() << h.fn->name << std::hex << " x bits " << h.x);
    EXPECT_EQ(bits(reference(*h.fn, from_bits(h.x)).value), h.want);
    EXPECT_EQ(check_one(*h.fn, from_bits(h.x), from_bits(h.want)), 0);
  }
}

// log_cos_arrays on every width: a float, four lanes, eight (compiled for AVX2) and
// sixteen (compiled for AVX-512); each pass keeps one of the pair.
constexpr std::size_t kRow = 64;
template <class F>
KN_LANE void arrays(const float* x, const float* y, float* lx, float* cy) {
  log_cos_arrays<F, kRow>(x, y, lx, kRow, [](auto l, auto) __attribute__((always_inline)) { return l; });
  log_cos_arrays<F, kRow>(x, y, cy, kRow, [](auto, auto c) __attribute__((always_inline)) { return c; });
}
void arrays_avx2(const float* x, const float* y, float* lx, float* cy) {
  lanes::at_width<lanes::F8>([&](auto) __attribute__((always_inline)) {
    arrays<lanes::F8>(x, y, lx, cy);
  });
}
void arrays_avx512(const float* x, const float* y, float* lx, float* cy) {
  lanes::at_width<lanes::F16>([&](auto) __attribute__((always_inline)) {
    arrays<lanes::F16>(x, y, lx, cy);
  });
}

// The array form settles the lanes its pass leaves to the exact form wherever they fall:
// the hard cases (close to half-way points, and cosines beyond the fast form's range)
// spread over a row of ordinary inputs at every offset, on every width.
TEST(LogCos, ArraysSettleTheLanesTheyLeave) {
  std::vector<float> logs;
  std::vector<float> cosines;
  for (const auto& h : kHardCases) (h.fn == &kLog ? logs : cosines).push_back(from_bits(h.x));
  std::vector<void (*)(const float*, const float*, float*, float*)> forms = {arrays<float>, arrays<lanes::F4>};
  if (lanes::path() >= lanes::Path::Eight) forms.push_back(arrays_avx2);
  if (lanes::path() == lanes::Path::Sixteen) forms.push_back(arrays_avx512);
  for (std::size_t offset = 0; offset < 16; ++offset) {
    float x[kRow];
    float y[kRow];
    for (std::size_t i = 0; i < kRow; ++i) {
      x[i] = std::max(hash01(static_cast<std::uint32_t>(i), 2, 3, 4, 5), 1e-7f);
      y[i] = hash01(static_cast<std::uint32_t>(i), 2, 3, 4, 6) * 6.2831855f;
    }
    for (std::size_t k = 0; k < logs.size(); ++k) x[(offset + 5 * k) % kRow] = logs[k];
    for (std::size_t k = 0; k < cosines.size(); ++k) y[(offset + 3 * k) % kRow] = cosines[k];
    for (std::size_t f = 0; f < forms.size(); ++f) {
      float lx[kRow];
      float cy[kRow];
      forms[f](x, y, lx, cy);
      for (std::size_t i = 0; i < kRow; ++i) {
        ASSERT_EQ(bits(lx[i]), bits(reference(kLog, x[i]).value)) << "form " << f << " at " << i;
        ASSERT_EQ(bits(cy[i]), bits(reference(kCos, y[i]).value)) << "form " << f << " at " << i;
      }
    }
  }
}

// The gaussian of a lattice point takes these functions on every path.
TEST(LogCos, BoxMullerTakesTheseFunctions) {
  for (std::uint32_t i = 0; i < 4096; ++i) {
    const float u1 = std::max(hash01(i, 3, 1, 77, 0), 1e-7f);
    const float u2 = hash01(i, 3, 1, 77, kGaussianSalt2);
    const float want = cos_exact(u2 * 6.2831855f) * std::sqrt(log_exact(u1) * -2.0f);
    ASSERT_EQ(bits(box_muller(u1, u2)), bits(want)) << i;
    ASSERT_EQ(bits(gaussian(i, 3, 1, 77, 0)), bits(want)) << i;
  }
}

// A float the hash can give as a uniform value: 0, or an integer below 2^32 rounded to a
// float, times 2^-32 (every float from 2^-9 to 1, and below that the multiples of 2^-32).
bool hash_can_give(float u) {
  if (u == 0.0f) return true;
  if (!(u >= 0x1p-32f && u <= 1.0f)) return false;
  const float h = u * 0x1p32f;
  return h == std::floor(h);
}

// The fast form's error against the long double function, in units of the last place of
// its double.
long double error_units(double v, long double ref) {
  if (v == 0.0) return ref == 0.0L ? 0.0L : std::numeric_limits<long double>::infinity();
  int e = 0;
  std::frexp(v, &e);
  return std::fabs(static_cast<long double>(v) - ref) / std::ldexp(1.0L, e - 53);
}

// The fast form of one input: its double, whether it takes the input, whether it leaves
// it to the exact form for lying too near a half-way point.
struct FastResult {
  double v;
  bool taken;
  bool doubt;
};

FastResult log_fast_one(float x) {
  const log_cos_detail::Fast<float> f = log_cos_detail::log_fast(x);
  return {f.v, f.taken < 0,
          lanes::near_half_way_of<log_cos_detail::kLogDoubt, float>(f.v) != 0};
}

FastResult cos_fast_one(float x) {
  const log_cos_detail::Fast<float> f = log_cos_detail::cos_fast(x);
  return {f.v, f.taken < 0,
          lanes::near_half_way_of<log_cos_detail::kCosDoubt, float>(f.v) != 0};
}

// The same on eight or sixteen lanes, whose doubles come from fused multiply-adds (where
// lanes::has_fused_eight; the logarithm's two forms differ there): x in every lane, lane
// 0's result.
template <std::int32_t kDoubt, class V, class Fast>
FastResult fused_one(float x, Fast fast) {
  return lanes::at_width<V>([&](auto) __attribute__((always_inline)) {
    const log_cos_detail::Fast<V> f = fast(V{} + x);
    return FastResult{f.v.v[0][0], f.taken[0] < 0,
                      lanes::near_half_way_of<kDoubt, V>(f.v)[0] != 0};
  });
}

template <class V>
FastResult log_fast_fused(float x) {
  return fused_one<log_cos_detail::kLogDoubt, V>(
      x, [](auto v) __attribute__((always_inline)) { return log_cos_detail::log_fast(v); });
}

template <class V>
FastResult cos_fast_fused(float x) {
  return fused_one<log_cos_detail::kCosDoubt, V>(
      x, [](auto v) __attribute__((always_inline)) { return log_cos_detail::cos_fast(v); });
}

// The fast forms of a function: one double at a time, and fused on eight and on sixteen
// lanes.
struct FastForms {
  FastResult (*one)(float);
  FastResult (*fused)(float);
  FastResult (*fused16)(float);
};
const FastForms kLogFast{log_fast_one, log_fast_fused<lanes::F8>, log_fast_fused<lanes::F16>};
const FastForms kCosFast{cos_fast_one, cos_fast_fused<lanes::F8>, cos_fast_fused<lanes::F16>};

// Every input with bits in [first, end) on all cores: each form checked against the
// reference; the fast forms' largest errors in units of their last place (largest[0] one
// double at a time, largest[1] fused on eight and sixteen lanes, where the processor has
// them) and the
// inputs the first leaves to the exact form (other); the inputs nearest a half-way point;
// where the C library differs.
test::Tally exhaustive(const Function& fn, const FastForms& fast, std::uint64_t first,
                       std::uint64_t end) {
  const bool fused = lanes::has_fused_eight();
  const bool sixteen = lanes::path() == lanes::Path::Sixteen;
  return test::on_all_cores(first, end, [&](std::uint64_t start, std::size_t n,
                                            test::Tally& tally) {
    std::vector<float> in(n);
    std::vector<float> want(n);
    for (std::size_t i = 0; i < n; ++i) {
      const float x = from_bits(static_cast<std::uint32_t>(start + i));
      in[i] = x;
      const Reference ref = reference(fn, x);
      want[i] = ref.value;
      tally.near(ref.margin, bits(x));
      if (bits(fn.library(x)) != bits(ref.value)) tally.library_differs_at(bits(x));
      const FastResult f = fast.one(x);
      if (f.taken) {
        tally.largest[0] = std::max(tally.largest[0],
                                    error_units(f.v, fn.wide(static_cast<long double>(x))));
        tally.other += f.doubt ? 1 : 0;
      }
      const FastResult widths[2] = {fused ? fast.fused(x) : FastResult{},
                                    sixteen ? fast.fused16(x) : FastResult{}};
      for (const FastResult& wide : widths) {
        if (wide.taken) {
          tally.largest[1] = std::max(tally.largest[1],
                                      error_units(wide.v, fn.wide(static_cast<long double>(x))));
        }
      }
    }
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
      tally.bad += static_cast<std::uint64_t>(check_forms(fn, &in[i], &want[i]));
    }
    for (std::size_t i = n / 8 * 8; i < n; ++i) {
      tally.bad += static_cast<std::uint64_t>(check_one(fn, in[i], want[i]));
    }
  });
}

// Over every uniform value u the hash can give, the distinct inputs input(u) of fn (in
// other) and those where the C library differs from the reference (in
// library_differs); sum adds up the share of the hash's 2^32 values that give an input
// where it differs.
template <class Input>
test::Tally library_over_hash_values(const Function& fn, Input input) {
  return test::on_all_cores(0, std::uint64_t{bits(1.0f)} + 1, [&](std::uint64_t start,
                                                                 std::size_t n,
                                                                 test::Tally& tally) {
    for (std::size_t i = 0; i < n; ++i) {
      const float u = from_bits(static_cast<std::uint32_t>(start + i));
      if (!hash_can_give(u)) continue;
      // Every float of the hash from 2^-9 up; below, the multiples of 2^-32.
      const float before = u > 0x1p-9f ? std::nextafter(u, 0.0f) : u - 0x1p-32f;
      const float x = input(u);
      const bool first = u == 0.0f || input(before) != x;  // else counted with a smaller u
      tally.other += first ? 1 : 0;
      if (bits(fn.library(x)) != bits(reference(fn, x).value)) {
        if (first) tally.library_differs_at(bits(x));
        // The hash values that round to u: its spacing among the integers, at least 1
        // (half on either side of the ends of each binade, which evens out).
        const float h = u * 0x1p32f;
        const long double spacing = h < 0x1p24f ? 1.0L : std::ldexp(1.0L, std::ilogb(h) - 23);
        tally.sum += spacing / 0x1p32L;
      }
    }
  });
}

// Two runs' findings as one.
test::Tally joined(test::Tally a, test::Tally b) {
  a.add(std::move(b));
  a.keep_nearest();
  std::sort(a.library_inputs.begin(), a.library_inputs.end());
  return a;
}

void print(const Function& fn, const test::Tally& t, std::uint64_t inputs) {
  std::printf("%s: %llu inputs, the C library differs at %llu, left to the exact form %llu, "
              "largest error of the fast form %.2Lf units (%.2Lf fused)\n",
              fn.name, static_cast<unsigned long long>(inputs),
              static_cast<unsigned long long>(t.library_differs),
              static_cast<unsigned long long>(t.other), t.largest[0], t.largest[1]);
  for (const auto& [margin, x] : t.nearest) {
    std::printf("  nearest: {&k%s, 0x%08Xu, 0x%08Xu},  // margin %.3e\n", fn.name, x,
                bits(reference(fn, from_bits(x)).value), margin);
  }
  for (std::size_t i = 0; i < std::min<std::size_t>(8, t.library_inputs.size()); ++i) {
    const float x = from_bits(t.library_inputs[i]);
    std::printf("  C library: {&k%s, 0x%08Xu, 0x%08Xu},  // gives 0x%08X\n", fn.name,
                t.library_inputs[i], bits(reference(fn, x).value), bits(fn.library(x)));
  }
}

// Every input on all cores: set KINORO_EXHAUSTIVE=1 to run them (a few minutes in an
// optimised build). Each prints how many inputs the C library rounds differently, over
// the function's whole range, over the noise's own range and over the inputs the hash
// can produce; how many the fast form leaves to the exact one; its largest error, which
// kLogDoubt and kCosDoubt must be at least four times; and the inputs nearest a half-way
// point and the first where the C library differs, for the table above.
TEST(LogCos, ExhaustiveEveryPositiveFloatOfTheLogarithm) {
  if (std::getenv("KINORO_EXHAUSTIVE") == nullptr) GTEST_SKIP() << "set KINORO_EXHAUSTIVE=1";
  const std::uint64_t from = bits(1e-7f);
  const std::uint64_t to = std::uint64_t{bits(1.0f)} + 1;
  const std::uint64_t end = 0x7F800000u;  // every positive finite float
  test::Tally all = exhaustive(kLog, kLogFast, from, to);
  const std::uint64_t u1_differs = all.library_differs;
  all = joined(std::move(all), exhaustive(kLog, kLogFast, 1, from));
  all = joined(std::move(all), exhaustive(kLog, kLogFast, to, end));
  EXPECT_EQ(all.bad, 0u);
  EXPECT_LE(4 * std::max(all.largest[0], all.largest[1]), log_cos_detail::kLogDoubt);
  print(kLog, all, end - 1);
  std::printf("  from 1e-7 to 1: %llu inputs, the C library differs at %llu\n",
              static_cast<unsigned long long>(to - from),
              static_cast<unsigned long long>(u1_differs));
  const test::Tally hashed =
      library_over_hash_values(kLog, [](float u) { return std::max(u, 1e-7f); });
  std::printf("  over the %llu values of u1 the hash gives, the C library differs at %llu "
              "(%.3Lf %% of the draws)\n",
              static_cast<unsigned long long>(hashed.other),
              static_cast<unsigned long long>(hashed.library_differs), 100 * hashed.sum);
}

TEST(LogCos, ExhaustiveEveryFloatOfTheCosineUpTo2To16) {
  if (std::getenv("KINORO_EXHAUSTIVE") == nullptr) GTEST_SKIP() << "set KINORO_EXHAUSTIVE=1";
  const std::uint64_t to = std::uint64_t{bits(6.2831855f)} + 1;
  const std::uint64_t end = std::uint64_t{bits(65536.0f)} + 1;
  test::Tally all = exhaustive(kCos, kCosFast, 0, to);
  const std::uint64_t two_pi_differs = all.library_differs;
  all = joined(std::move(all), exhaustive(kCos, kCosFast, to, end));
  EXPECT_EQ(all.bad, 0u);
  EXPECT_LE(4 * std::max(all.largest[0], all.largest[1]), log_cos_detail::kCosDoubt);
  print(kCos, all, end);
  std::printf("  from 0 to 6.2831855: %llu inputs, the C library differs at %llu\n",
              static_cast<unsigned long long>(to), static_cast<unsigned long long>(two_pi_differs));
  const test::Tally hashed =
      library_over_hash_values(kCos, [](float u) { return u * 6.2831855f; });
  std::printf("  over the %llu inputs u2 × 6.2831855f the hash gives, the C library differs "
              "at %llu (%.3Lf %% of the draws)\n",
              static_cast<unsigned long long>(hashed.other),
              static_cast<unsigned long long>(hashed.library_differs), 100 * hashed.sum);
}

}  // namespace
}  // namespace kinoro::noise
