#include "kinoro/app/export_counter.h"

#include <gtest/gtest.h>

#include <vector>

namespace kinoro::app {
namespace {

// A clock the test moves by hand.
struct ManualClock {
  double now = 100.0;
  ExportCounter::Clock fn() {
    return [this] { return now; };
  }
};

TEST(ExportCounter, ReportsTheFirstFrameEveryFifthOfASecondAndTheLast) {
  ManualClock clock;
  ExportCounter counter(clock.fn());
  struct Step {
    double advanceBy;  // seconds before this frame is counted
    std::optional<std::int64_t> reportedDone;
  };
  const std::vector<Step> steps = {
      {0.0, 1},               // the first frame, even at the start time
      {0.125, std::nullopt},  // 0.125 s after the last report
      {0.0625, std::nullopt}, // 0.1875 s
      {0.0625, 4},            // 0.25 s
      {0.125, std::nullopt},
      {0.0, 6},               // the total
      {0.0, std::nullopt},    // past the total: an estimate, no extra report
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    clock.now += steps[i].advanceBy;
    const std::optional<ExportProgress> p = counter.advance(6);
    ASSERT_EQ(p.has_value(), steps[i].reportedDone.has_value()) << "frame " << i + 1;
    if (p) EXPECT_EQ(p->framesDone, *steps[i].reportedDone);
  }
}

TEST(ExportCounter, ProgressValues) {
  ManualClock clock;
  ExportCounter counter(clock.fn());
  clock.now += 0.5;
  EXPECT_EQ(counter.advance(4), (ExportProgress{0.25, 1, 4, 2.0}));
  clock.now += 0.5;
  EXPECT_EQ(counter.advance(4), (ExportProgress{0.5, 2, 4, 2.0}));
  clock.now += 0.5;
  counter.advance(4);
  clock.now += 0.5;
  EXPECT_EQ(counter.advance(4), (ExportProgress{1.0, 4, 4, 2.0}));
  clock.now += 0.5;
  // More frames than the estimate: the fraction stays at 1.
  EXPECT_EQ(counter.advance(4), (ExportProgress{1.0, 5, 4, 2.0}));
}

TEST(ExportCounter, NoTotalAndNoElapsedTimeGiveZeros) {
  ManualClock clock;
  ExportCounter counter(clock.fn());
  EXPECT_EQ(counter.advance(0), (ExportProgress{0.0, 1, 0, 0.0}));
}

}  // namespace
}  // namespace kinoro::app
