#include "kinoro/app/stutter_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace kinoro::app {
namespace {

using StutterClock::remap;

// Holds of seed 1337, computed independently from the hash: freeze cells -1, 0 and 1
// (start, length) and the jerk hold of cell 1.
constexpr double kFreezeStartM1 = -2.4074423494408603, kFreezeLengthM1 = 0.3527857638203506;
constexpr double kFreezeStart0 = 0.21006776146650463, kFreezeLength0 = 0.5219376289220381;
constexpr double kFreezeStart1 = 2.981280861087238, kFreezeLength1 = 0.33416302818436244;
constexpr double kJerkStart1 = 0.9136897699007974;

TEST(StutterClock, RemapsIntoHoldsOfSeed1337) {
  struct Case {
    double time, freeze, jerk, expected;
  };
  const std::vector<Case> cases = {
      // Every freeze cell holds above 1; inside the hold the start, outside the time.
      {0.0, 1.5, 0.0, 0.0},
      {0.2, 1.5, 0.0, 0.2},
      {kFreezeStart0, 1.5, 0.0, kFreezeStart0},
      {0.5, 1.5, 0.0, kFreezeStart0},
      {0.7, 1.5, 0.0, kFreezeStart0},
      {0.74, 1.5, 0.0, 0.74},
      {3.0, 1.5, 0.0, kFreezeStart1},
      {3.3, 1.5, 0.0, kFreezeStart1},
      {3.4, 1.5, 0.0, 3.4},
      // Negative cell numbers use their two's-complement bits.
      {-2.3, 1.5, 0.0, kFreezeStartM1},
      {-2.0, 1.5, 0.0, -2.0},
      // Jerk cell 1 holds 0.13 s from its start.
      {1.0, 0.0, 1.5, kJerkStart1},
      {kJerkStart1 + 0.12, 0.0, 1.5, kJerkStart1},
      {kJerkStart1 + 0.14, 0.0, 1.5, kJerkStart1 + 0.14},
      // Chances of one half: cell 0's freeze and cell 1's jerk do not happen.
      {0.5, 0.5, 0.5, 0.5},
      {1.0, 0.5, 0.5, 1.0},
      // A freeze hold wins: the jerk step is skipped inside it.
      {0.5, 1.5, 1.5, kFreezeStart0},
      // At or below the threshold nothing happens, whatever the chance elsewhere.
      {0.5, 0.001, 0.001, 0.5},
      {1.0, 0.0, 0.001, 1.0},
      {0.5, -3.0, -3.0, 0.5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(remap(c.time, c.freeze, c.jerk, 1337), c.expected)
        << c.time << " freeze " << c.freeze << " jerk " << c.jerk;
  }
  EXPECT_GT(kFreezeLengthM1, 0.25);
  EXPECT_LT(kFreezeLength1, 0.75);
}

TEST(StutterClock, HoldWindowIsHalfOpen) {
  const double end = kFreezeStart0 + kFreezeLength0;
  EXPECT_EQ(remap(end, 1.5, 0.0, 1337), end);
  EXPECT_EQ(remap(std::nextafter(end, 0.0), 1.5, 0.0, 1337), kFreezeStart0);
}

TEST(StutterClock, EveryCellHoldsOnceAboveOne) {
  // Sweep many cells at 10 ms: each freeze cell has exactly one hold, lying inside the cell,
  // 0.25 to 0.75 s long; the result is never later than the time.
  for (int cell = -20; cell < 20; ++cell) {
    int holds = 0;
    double previous = std::numeric_limits<double>::quiet_NaN();
    for (int step = 0; step < 280; ++step) {
      const double t = cell * 2.8 + step * 0.01;
      const double r = remap(t, 1.5, 0.0, 99);
      EXPECT_LE(r, t);
      EXPECT_GE(r, cell * 2.8 - 1e-9);
      if (r != t && r != previous) ++holds;
      previous = r;
    }
    EXPECT_EQ(holds, 1) << cell;
  }
}

TEST(StutterClock, SeedMovesHoldsAndOddTimesPassThrough) {
  EXPECT_NE(remap(0.5, 1.5, 0.0, 1337), remap(0.5, 1.5, 0.0, 1338));
  EXPECT_EQ(remap(0.5, 1.5, 0.0, 1337), remap(0.5, 1.5, 0.0, 1337));
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(remap(inf, 1.5, 1.5, 1), inf);
  EXPECT_EQ(remap(-inf, 1.5, 1.5, 1), -inf);
  EXPECT_TRUE(std::isnan(remap(std::nan(""), 1.5, 1.5, 1)));
  EXPECT_EQ(remap(1e300, 1.5, 1.5, 1), 1e300);
}

}  // namespace
}  // namespace kinoro::app
