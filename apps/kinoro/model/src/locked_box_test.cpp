/*
 * Races a writing thread against a reading one to check that LockedBox hands out whole values,
 * then checks that a stopped PlaybackSession stays stopped.
 */
#include "kinoro/app/locked_box.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <tuple>

namespace kinoro::app {
namespace {

// A reader racing a writer sees each stutter triple whole: all three old or all three new.
TEST(LockedBox, ReaderNeverSeesAMixedValue) {
  using Stutter = std::tuple<double, double, std::uint32_t>;
  LockedBox<Stutter> box(Stutter{0.0, 0.0, 0u});
  LockedBox<std::string> text(std::string{});
  std::atomic<bool> done{false};
  std::atomic<int> mixed{0};
  std::thread reader([&] {
    while (!done.load()) {
      const auto [freeze, jerk, seed] = box.get();
      // The writer keeps all three numbers equal, so any difference means parts of two writes.
      if (freeze != jerk || static_cast<double>(seed) != freeze) mixed.fetch_add(1);
      const std::string s = text.get();
      if (!s.empty() && s != std::string(s.size(), s[0])) mixed.fetch_add(1);
    }
  });
  for (std::uint32_t i = 1; i <= 20000; ++i) {
    box.set(Stutter{static_cast<double>(i), static_cast<double>(i), i});
    // Each string repeats one letter 64 to 127 times, so a mixed copy would show a second letter.
    text.set(std::string(64 + i % 64, static_cast<char>('a' + i % 26)));
  }
  // Without this the reader would loop forever and the join would never return.
  done.store(true);
  reader.join();
  EXPECT_EQ(mixed.load(), 0);
  EXPECT_EQ(std::get<2>(box.get()), 20000u);
}

TEST(PlaybackSession, StopsOnceAndForAll) {
  PlaybackSession session;
  EXPECT_FALSE(session.stopped());
  session.stop();
  EXPECT_TRUE(session.stopped());
  session.stop();
  EXPECT_TRUE(session.stopped());
}

}  // namespace
}  // namespace kinoro::app
