// The byte of a value's trip through linear light, taken without the trip where the
// margin allows: it must equal the full trip for every input.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <thread>
#include <vector>

#include "kinoro/common/detail/lanes.h"
#include "kinoro/common/numerics.h"
#include "kinoro/image/detail/srgb_fast.h"

namespace kinoro {

namespace {

using color::SrgbTables;

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }
float from_bits(std::uint32_t u) { return std::bit_cast<float>(u); }

float trip(const SrgbTables& t, float x) { return t.to_encoded(t.to_linear(num::max_num(x, 0.0f))); }

std::uint8_t trip_byte(const SrgbTables& t, float x) { return color::quantise8(trip(t, x)); }

// Every 97th float from 0 to 1.01, and every float within 64 ulps of each byte
// boundary (k + 0.5) / 255, of both curve thresholds, of 0 and of 1.
std::vector<float> sample() {
  std::vector<float> xs;
  for (std::uint32_t u = 0; u <= bits(1.01f); u += 97) xs.push_back(from_bits(u));
  std::vector<float> centres = {0.0031308f, 0.040448237f, 0.0f, 1.0f};
  for (int k = 0; k < 255; ++k) centres.push_back((static_cast<float>(k) + 0.5f) / 255.0f);
  for (const float c : centres) {
    for (int d = -64; d <= 64; ++d) {
      if (c == 0.0f && d < 0) continue;
      xs.push_back(from_bits(static_cast<std::uint32_t>(static_cast<std::int64_t>(bits(c)) + d)));
    }
  }
  return xs;
}

// round_trip_byte_lanes on the n values at x, on the lanes of path p (sixteen included),
// the values past the last whole vector by round_trip_byte.
void lane_bytes(lanes::Path p, const SrgbTables& t, const float* x, std::uint8_t* out,
                std::size_t n) {
  lanes::on_path<lanes::Path::Sixteen>(p, [&](auto w) __attribute__((always_inline)) {
    using V = typename decltype(w)::type;
    constexpr std::size_t kW = lanes::kWidth<V>;
    std::size_t i = 0;
    if constexpr (kW > 1) {
      for (; i + kW <= n; i += kW) {
        const auto bytes = color::round_trip_byte_lanes(t, lanes::load<V>(x + i));
        for (std::size_t k = 0; k < kW; ++k) out[i + k] = static_cast<std::uint8_t>(bytes[k]);
      }
    }
    for (; i < n; ++i) out[i] = t.round_trip_byte(x[i]);
  });
}

// Checks round_trip_byte, round_trip_bytes and round_trip_byte_lanes on every lane path
// against the full trip on xs (in blocks of up to 64, so that the vector lanes and the
// tail both run); returns the mismatches.
std::size_t mismatches(const SrgbTables& t, const std::vector<float>& xs) {
  std::size_t bad = 0;
  std::uint8_t out[64];
  std::uint8_t lane_out[64];
  for (std::size_t i = 0; i < xs.size(); i += 61) {
    const std::size_t n = std::min<std::size_t>(61, xs.size() - i);
    t.round_trip_bytes(xs.data() + i, out, n);
    for (const lanes::Path p : lanes::paths()) {
      lane_bytes(p, t, xs.data() + i, lane_out, n);
      for (std::size_t j = 0; j < n; ++j) {
        if (lane_out[j] != trip_byte(t, xs[i + j]) && bad++ < 5) {
          ADD_FAILURE() << "path " << static_cast<int>(p) << " x bits "
                        << std::hex << bits(xs[i + j]);
        }
      }
    }
    for (std::size_t j = 0; j < n; ++j) {
      const std::uint8_t want = trip_byte(t, xs[i + j]);
      if (t.round_trip_byte(xs[i + j]) != want || out[j] != want) {
        if (bad++ < 5) ADD_FAILURE() << "x bits " << std::hex << bits(xs[i + j]);
      }
    }
  }
  return bad;
}

TEST(SrgbRoundTrip, TripMovesValuesFarLessThanTheMarginAllows) {
  // The trip must stay ten times inside the bound the margin is built on, so that a
  // library whose powf differs by an ulp or two is still covered.
  const SrgbTables& t = color::srgb_tables();
  float worst = 0.0f;
  for (const float x : sample()) worst = std::max(worst, std::fabs(trip(t, x) - x));
  EXPECT_LE(worst, SrgbTables::kTripBound / 10.0f);
  EXPECT_GT(SrgbTables::kTripMargin, 255.0f * SrgbTables::kTripBound + 4.0f / 65536.0f);
}

TEST(SrgbRoundTrip, BytesEqualTheFullTrip) {
  const SrgbTables& t = color::srgb_tables();
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> xs = sample();
  const std::vector<float> specials = {nan,   -nan,     inf,   -inf,   -0.0f, 1e-45f, -1e-45f,
                                       -0.3f, 1.0001f, 2.0f,  1e30f,  -1e30f, 0.5f / 255.0f,
                                       1.0f - 1e-7f, 254.5f / 255.0f};
  for (int rep = 0; rep < 8; ++rep) xs.insert(xs.end(), specials.begin(), specials.end());
  EXPECT_EQ(mismatches(t, xs), 0u);
}

// Every one of the 2^32 floats, on all cores: set KINORO_EXHAUSTIVE=1 to run it (some
// seconds in an optimised build, much longer under the sanitizers).
TEST(SrgbRoundTrip, ExhaustiveEveryFloat) {
  if (std::getenv("KINORO_EXHAUSTIVE") == nullptr) GTEST_SKIP() << "set KINORO_EXHAUSTIVE=1";
  const SrgbTables& t = color::srgb_tables();
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  constexpr std::uint64_t kBlock = 64;
  constexpr std::uint64_t kBlocks = (std::uint64_t{1} << 32) / kBlock;
  std::atomic<std::uint64_t> bad{0};
  std::atomic<std::uint32_t> worst_bits{0};  // largest |trip − x| over 0..1.01, as bits
  std::vector<std::thread> pool;
  for (unsigned k = 0; k < threads; ++k) {
    pool.emplace_back([&, k] {
      float xs[kBlock];
      std::uint8_t out[kBlock];
      std::uint8_t widest[kBlock];  // round_trip_byte_lanes on the widest lanes
      std::uint64_t local_bad = 0;
      float worst = 0.0f;
      for (std::uint64_t blk = k; blk < kBlocks; blk += threads) {
        for (std::uint64_t j = 0; j < kBlock; ++j) {
          xs[j] = from_bits(static_cast<std::uint32_t>(blk * kBlock + j));
        }
        t.round_trip_bytes(xs, out, kBlock);
        lane_bytes(lanes::path(), t, xs, widest, kBlock);
        for (std::uint64_t j = 0; j < kBlock; ++j) {
          const float x = xs[j];
          const float y = trip(t, x);
          if (x >= 0.0f && x <= 1.01f) worst = std::max(worst, std::fabs(y - x));
          const std::uint8_t want = color::quantise8(y);
          if (out[j] != want || widest[j] != want || t.round_trip_byte(x) != want) ++local_bad;
        }
      }
      bad += local_bad;
      std::uint32_t seen = worst_bits.load();
      while (bits(worst) > seen && !worst_bits.compare_exchange_weak(seen, bits(worst))) {
      }
    });
  }
  for (std::thread& th : pool) th.join();
  EXPECT_EQ(bad.load(), 0u);
  const float worst = from_bits(worst_bits.load());
  EXPECT_LE(worst, SrgbTables::kTripBound / 10.0f);
  RecordProperty("max_trip_error", std::to_string(worst));
}

}  // namespace

}  // namespace kinoro
