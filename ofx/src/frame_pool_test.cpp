#include "frame_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <cstdint>
#include <set>
#include <thread>
#include <vector>

namespace obvara {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kFrameFloats = kMiB;  // 4 MiB frames

TEST(FramePool, OneThreadGetsItsFrameBack) {
  FramePool pool(16 * kMiB);
  float* first = nullptr;
  {
    FramePool::Frame f = pool.borrow(kFrameFloats);
    ASSERT_NE(f.data(), nullptr);
    first = f.data();
    f.data()[kFrameFloats - 1] = 1.0f;  // the whole frame is usable
  }
  EXPECT_EQ(pool.spare_count(), 1u);
  EXPECT_EQ(pool.spare_bytes(), kFrameFloats * sizeof(float));
  for (int i = 0; i < 3; ++i) {
    FramePool::Frame f = pool.borrow(kFrameFloats - 100);  // smaller fits the same frame
    EXPECT_EQ(f.data(), first);
    EXPECT_EQ(pool.spare_count(), 0u);
  }
  EXPECT_EQ(pool.spare_count(), 1u);
}

// 32 threads hold a frame each at the same moment, then give them back: the pool keeps
// no more than its budget.
TEST(FramePool, ThirtyTwoThreadsLeaveTheBudgetBehind) {
  constexpr int kThreads = 32;
  FramePool pool(10 * kMiB);  // two and a half frames
  std::barrier all_hold(kThreads);
  std::vector<float*> held(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      FramePool::Frame f = pool.borrow(kFrameFloats);
      if (f.data() != nullptr) std::fill_n(f.data(), kFrameFloats, static_cast<float>(t));
      held[static_cast<std::size_t>(t)] = f.data();
      all_hold.arrive_and_wait();
      // Nobody else wrote into this frame while it was lent.
      if (f.data() != nullptr) {
        EXPECT_TRUE(std::all_of(f.data(), f.data() + kFrameFloats,
                                [&](float v) { return v == static_cast<float>(t); }));
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(std::count(held.begin(), held.end(), nullptr), 0);
  EXPECT_EQ(std::set<float*>(held.begin(), held.end()).size(), std::size_t{kThreads});
  EXPECT_EQ(pool.spare_count(), 2u);
  EXPECT_EQ(pool.spare_bytes(), 2 * kFrameFloats * sizeof(float));
}

TEST(FramePool, LargerFramesPushOutSmallerSpares) {
  FramePool pool(10 * kMiB);
  {
    FramePool::Frame a = pool.borrow(kFrameFloats);
    FramePool::Frame b = pool.borrow(kFrameFloats);
  }
  ASSERT_EQ(pool.spare_count(), 2u);
  float* large = nullptr;
  {
    // Neither spare holds it: a new frame, and on its return the small ones make room.
    FramePool::Frame f = pool.borrow(2 * kFrameFloats);
    ASSERT_NE(f.data(), nullptr);
    large = f.data();
    EXPECT_EQ(pool.spare_count(), 2u);
  }
  EXPECT_EQ(pool.spare_count(), 1u);
  EXPECT_EQ(pool.spare_bytes(), 2 * kFrameFloats * sizeof(float));
  {
    FramePool::Frame f = pool.borrow(2 * kFrameFloats);
    EXPECT_EQ(f.data(), large);
  }
  // A frame above the whole budget is still kept when it is the only one.
  FramePool small_budget(kMiB);
  { FramePool::Frame f = small_budget.borrow(kFrameFloats); }
  EXPECT_EQ(small_budget.spare_count(), 1u);
}

TEST(FramePool, SizesThatCannotBeMappedGiveAnEmptyFrame) {
  FramePool pool(kMiB);
  EXPECT_EQ(pool.borrow(0).data(), nullptr);
  EXPECT_EQ(pool.borrow(SIZE_MAX / 2).data(), nullptr);
  EXPECT_EQ(pool.spare_count(), 0u);
}

}  // namespace
}  // namespace obvara
