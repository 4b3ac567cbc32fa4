#pragma once
// For the tests that check a single-precision function against a correctly rounded
// reference: how near a half-way point between two floats an exact value lies, a lane
// function on every width the processor has, a check of every form on a strided
// sample, and a loop over every input of a range on every core that gathers what each
// thread found.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "kinoro/common/detail/lanes.h"

#if defined(__x86_64__)
#include <quadmath.h>
#endif

namespace kinoro::test {

// Quadruple precision (113 significand bits), for the references of inputs the long
// double functions cannot decide: GCC's __float128 and libquadmath on x86-64, long
// double itself (that format) on AArch64.
#if defined(__x86_64__)
using Quad = __float128;
inline Quad quad_log(Quad x) { return logq(x); }
inline Quad quad_cos(Quad x) { return cosq(x); }
inline Quad quad_sin(Quad x) { return sinq(x); }
inline Quad quad_tanh(Quad x) { return tanhq(x); }
inline Quad quad_asin(Quad x) { return asinq(x); }
inline Quad quad_pow(Quad x, Quad y) { return powq(x, y); }
#else
using Quad = long double;
static_assert(std::numeric_limits<Quad>::digits == 113);
inline Quad quad_log(Quad x) { return logl(x); }
inline Quad quad_cos(Quad x) { return cosl(x); }
inline Quad quad_sin(Quad x) { return sinl(x); }
inline Quad quad_tanh(Quad x) { return tanhl(x); }
inline Quad quad_asin(Quad x) { return asinl(x); }
inline Quad quad_pow(Quad x, Quad y) { return powl(x, y); }
#endif

// How far the exact value r lies from the nearest half-way point next to its float f
// (r rounded), in units of the float spacing there: 0.5 means a float exactly. Zero and
// non-finite f count as 0.5.
inline double half_way_margin(long double r, float f) {
  if (!std::isfinite(f) || f == 0.0f) return 0.5;
  const long double diff = r - static_cast<long double>(f);
  const float g = std::nextafter(f, diff > 0 ? std::numeric_limits<float>::infinity()
                                             : -std::numeric_limits<float>::infinity());
  const long double spacing = std::fabs(static_cast<long double>(g) - static_cast<long double>(f));
  return static_cast<double>(0.5L - std::fabs(diff) / spacing);
}

// fn on the 8 inputs at every width this processor runs (lanes::paths): a float at a
// time, four lanes, eight and sixteen, each over the 8 inputs twice; returns how many of
// the results differ from `want`, bit for bit.
template <class Fn>
int check_every_width(Fn fn, const float* in, const float* want) {
  float twice[16];
  std::copy(in, in + 8, twice);
  std::copy(in, in + 8, twice + 8);
  int bad = 0;
  for (const lanes::Path p : lanes::paths()) {
    float out[16];
    lanes::on_path<lanes::Path::Sixteen>(p, [&](auto w) __attribute__((always_inline)) {
      using V = typename decltype(w)::type;
      constexpr std::size_t n = lanes::kWidth<V>;
      for (std::size_t k = 0; k < 16; k += n) {
        if constexpr (n == 1) {
          out[k] = fn(twice[k]);
        } else {
          lanes::store(out + k, fn(lanes::load<V>(twice + k)));
        }
      }
    });
    for (int k = 0; k < 16; ++k) {
      bad += std::bit_cast<std::uint32_t>(out[k]) != std::bit_cast<std::uint32_t>(want[k % 8]);
    }
  }
  return bad;
}

// Under an emulator (a cross build's tests) the samples take every fifth of their inputs:
// the quadruple-precision references are software there and made these checks the
// heaviest of the emulated run. An odd stride stays odd, so the sample still meets every
// pattern of low significand bits, and every binade is still crossed many times; the
// native run checks the full sample of the same code.
#if defined(KINORO_TEST_EMULATOR)
inline constexpr std::uint32_t kSampleThinning = 5;
#else
inline constexpr std::uint32_t kSampleThinning = 1;
#endif

// Checks the inputs with bits first, first + stride, ... up to `last`, eight at a time
// (the stride times kSampleThinning): want(x) gives each expected result, check8(in,
// want) the mismatches of every form over eight inputs. Returns the mismatches; the first
// few groups with one fail the test. Inputs past the last whole group of eight are not
// checked.
template <class Want, class Check8>
std::uint64_t check_strided(std::uint32_t first, std::uint32_t last, std::uint32_t stride,
                            Want want, Check8 check8) {
  stride *= kSampleThinning;
  std::uint64_t bad = 0;
  float in[8];
  float expected[8];
  int fill = 0;
  for (std::uint64_t u = first; u <= last; u += stride) {
    in[fill] = std::bit_cast<float>(static_cast<std::uint32_t>(u));
    expected[fill] = want(in[fill]);
    if (++fill == 8) {
      const int b = check8(in, expected);
      if (b != 0 && bad < 5) {
        ADD_FAILURE() << "near input bits " << std::hex << std::bit_cast<std::uint32_t>(in[0]);
      }
      bad += static_cast<std::uint64_t>(b);
      fill = 0;
    }
  }
  return bad;
}

// What the threads found: mismatches; inputs where the C library rounds differently (the
// count and the first few); the inputs nearest a half-way point; a count, two largest
// values and a sum of the test's own choosing.
struct Tally {
  static constexpr std::size_t kKeep = 16;

  std::uint64_t bad = 0;
  std::uint64_t library_differs = 0;
  std::vector<std::uint32_t> library_inputs;
  std::vector<std::pair<double, std::uint32_t>> nearest;  // (margin, input bits)
  std::uint64_t other = 0;
  long double largest[2] = {0, 0};
  long double sum = 0;

  void library_differs_at(std::uint32_t x) {
    ++library_differs;
    if (library_inputs.size() < kKeep) library_inputs.push_back(x);
  }

  void near(double margin, std::uint32_t x) {
    nearest.emplace_back(margin, x);
    if (nearest.size() > 8 * kKeep) keep_nearest();
  }

  void keep_nearest() {
    const std::size_t keep = std::min(kKeep, nearest.size());
    std::partial_sort(nearest.begin(), nearest.begin() + static_cast<std::ptrdiff_t>(keep),
                      nearest.end());
    nearest.resize(keep);
  }

  void add(Tally&& t) {
    bad += t.bad;
    library_differs += t.library_differs;
    library_inputs.insert(library_inputs.end(), t.library_inputs.begin(), t.library_inputs.end());
    nearest.insert(nearest.end(), t.nearest.begin(), t.nearest.end());
    other += t.other;
    for (int i = 0; i < 2; ++i) largest[i] = std::max(largest[i], t.largest[i]);
    sum += t.sum;
  }
};

// Calls check(start, n, tally) on blocks of [first, end) on every core, each thread with
// a Tally of its own; returns them added up, the nearest inputs and the library's inputs
// sorted.
template <class Check>
Tally on_all_cores(std::uint64_t first, std::uint64_t end, Check check) {
  constexpr std::uint64_t kBlock = 4096;
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::atomic<std::uint64_t> next{first};
  std::mutex lock;
  Tally total;
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      Tally mine;
      for (;;) {
        const std::uint64_t start = next.fetch_add(kBlock);
        if (start >= end) break;
        check(start, static_cast<std::size_t>(std::min(kBlock, end - start)), mine);
      }
      std::lock_guard<std::mutex> g(lock);
      total.add(std::move(mine));
    });
  }
  for (std::thread& th : pool) th.join();
  total.keep_nearest();
  std::sort(total.library_inputs.begin(), total.library_inputs.end());
  return total;
}

}  // namespace kinoro::test
