/*
 * Maps a time to the start of a freeze or jerk hold when it falls inside one, and otherwise
 * returns it unchanged. Time is cut into fixed cells, and a hash of seed and cell number decides
 * whether a cell has a hold and where. No state is kept, so times may be asked for in any order.
 */
#include "kinoro/app/stutter_clock.h"

#include <cmath>

namespace kinoro::app::StutterClock {

namespace {

constexpr double kFreezeCell = 2.8;
constexpr double kJerkCell = 0.9;
constexpr double kJerkStartSpan = 0.75;
constexpr double kJerkHold = 0.13;
constexpr std::uint32_t kCellMultiplier = 0x9E3779B9u;
constexpr std::uint32_t kFreezeHappens = 0xc121b299u;
constexpr std::uint32_t kFreezeLength = 0x470d7d04u;
constexpr std::uint32_t kFreezeStart = 0xccf9476fu;
constexpr std::uint32_t kJerkHappens = 0xfc579ac7u;
constexpr std::uint32_t kJerkStart = 0x82436532u;

std::uint32_t mix(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return x;
}

// The result spans 0 to 1 with both ends included, so only a chance above 1 is certain to exceed
// it.
double unit(std::uint32_t key, std::uint32_t salt) {
  return static_cast<double>(mix(key ^ salt)) / 4294967295.0;
}

std::uint32_t cellKey(std::uint32_t seed, std::int64_t cell) {
  // Low 32 bits of the product; a negative cell contributes its two's-complement bits.
  const auto low = static_cast<std::uint32_t>(static_cast<std::uint64_t>(cell));
  return seed ^ (low * kCellMultiplier);
}

// The cell number of `time`, or nothing when it does not fit a signed 64-bit integer.
bool cellOf(double time, double cellLength, std::int64_t& cell) {
  const double n = std::floor(time / cellLength);
  // The upper bound is exclusive because 2^63 itself does not fit; the negated form also rejects
  // NaN.
  if (!(n >= -9223372036854775808.0 && n < 9223372036854775808.0)) return false;
  cell = static_cast<std::int64_t>(n);
  return true;
}

}  // namespace

double remap(double time, double freeze, double jerk, std::uint32_t seed) {
  if (!std::isfinite(time)) return time;
  double r = time;
  std::int64_t n = 0;
  if (freeze > kThreshold && cellOf(time, kFreezeCell, n)) {
    const std::uint32_t k = cellKey(seed, n);
    if (unit(k, kFreezeHappens) < freeze) {
      const double length = 0.25 + 0.5 * unit(k, kFreezeLength);
      const double start =
          static_cast<double>(n) * kFreezeCell + unit(k, kFreezeStart) * (kFreezeCell - length);
      if (start <= time && time < start + length) r = start;
    }
  }
  // Jerk applies only where the freeze left the time unchanged. A hold starts at most 0.75 into
  // its cell and lasts 0.13, so it ends by 0.88, before the cell's 0.9.
  if (jerk > kThreshold && r == time && cellOf(time, kJerkCell, n)) {
    const std::uint32_t k = cellKey(seed, n);
    if (unit(k, kJerkHappens) < jerk) {
      const double start = static_cast<double>(n) * kJerkCell + kJerkStartSpan * unit(k, kJerkStart);
      if (start <= time && time < start + kJerkHold) r = start;
    }
  }
  return r;
}

}  // namespace kinoro::app::StutterClock
