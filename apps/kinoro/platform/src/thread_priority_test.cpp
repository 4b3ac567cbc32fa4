/*
 * Tests that priority changes reach only the thread that asks for them, directly and through a
 * SerialQueue. Changes are made on a helper thread or the queue's thread, so the test's own thread
 * keeps its nice value for the comparisons.
 */
#include "kinoro/app/thread_priority.h"

#include "kinoro/app/serial_queue.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <future>
#include <thread>

namespace kinoro::app {
namespace {

int ownNice() { return getpriority(PRIO_PROCESS, 0); }

TEST(ThreadPriority, LoweringTouchesOnlyTheCallingThread) {
  const int mine = ownNice();
  int before = 0, after = 0;
  std::thread other([&] {
    before = ownNice();
    lowerThisThread(3);
    after = ownNice();
  });
  other.join();
  // The step stops at 19, the lowest priority: from 18, three steps still give 19.
  EXPECT_EQ(after, std::min(19, before + 3));
  EXPECT_EQ(ownNice(), mine);
}

TEST(ThreadPriority, AQueueSteppedDownRunsItsTasksLower) {
  const int mine = ownNice();
  SerialQueue queue("kinoro.test");
  queue.lowerPriority(kPriorityLead);
  std::promise<int> seen;
  queue.async([&seen] { seen.set_value(ownNice()); });
  // A new thread starts with its creator's nice value, so the expected value counts from `mine`.
  // The lowering was queued first and has run by then.
  EXPECT_EQ(seen.get_future().get(), std::min(19, mine + kPriorityLead));
}

TEST(ThreadPriority, RaisingFollowsThePrivilege) {
  // The superuser may always raise; without the privilege raising is refused and leaves
  // the thread as it was.
  bool raised = false;
  int before = 0, after = 0;
  std::thread other([&] {
    before = ownNice();
    raised = raiseThisThread(2);
    after = ownNice();
  });
  other.join();
  // Both answers rest on the same privilege, so they must agree.
  EXPECT_EQ(raised, threadsMayBeRaised());
  EXPECT_EQ(after, raised ? std::max(-20, before - 2) : before);
  if (geteuid() == 0) {
    EXPECT_TRUE(raised);
  }
}

}  // namespace
}  // namespace kinoro::app
