#include "kinoro/app/serial_queue.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kinoro::app {
namespace {

using namespace std::chrono_literals;

// Records what ran, in order, and lets the test wait until a count is reached.
struct Log {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> entries;

  void add(std::string s) {
    {
      std::lock_guard<std::mutex> hold(lock);
      entries.push_back(std::move(s));
    }
    changed.notify_all();
  }
  std::vector<std::string> waitFor(std::size_t count) {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait_for(hold, 10s, [&] { return entries.size() >= count; });
    return entries;
  }
};

// A task that blocks the queue until the test opens it, so what is queued behind it
// is ordered by the queue and not by timing.
struct Gate {
  std::mutex lock;
  std::condition_variable opened;
  bool open = false;
  void wait() {
    std::unique_lock<std::mutex> hold(lock);
    opened.wait(hold, [&] { return open; });
  }
  void release() {
    {
      std::lock_guard<std::mutex> hold(lock);
      open = true;
    }
    opened.notify_all();
  }
};

TEST(SerialQueue, RunsInSubmissionOrderOneAtATime) {
  Log log;
  Gate gate;
  SerialQueue queue("kinoro.test");
  queue.async([&] { gate.wait(); });
  for (int i = 0; i < 50; ++i) queue.async([&log, i] { log.add(std::to_string(i)); });
  gate.release();
  const auto entries = log.waitFor(50);
  ASSERT_EQ(entries.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(entries[i], std::to_string(i));
}

TEST(SerialQueue, DelayedTasksRunByDueTimeAndCancelledOnesNever) {
  Log log;
  Gate gate;
  SerialQueue queue("kinoro.test");
  queue.async([&] { gate.wait(); });
  queue.asyncAfter(60ms, [&] { log.add("late"); });
  auto cancelled = queue.asyncAfter(20ms, [&] { log.add("cancelled"); });
  queue.asyncAfter(20ms, [&] { log.add("early"); });
  queue.async([&] { log.add("now"); });
  cancelled->cancel();
  gate.release();
  const auto entries = log.waitFor(3);
  EXPECT_EQ(entries, (std::vector<std::string>{"now", "early", "late"}));
}

TEST(SerialQueue, RepeatsUntilCancelled) {
  Log log;
  SerialQueue queue("kinoro.test");
  std::shared_ptr<WorkItem> timer;
  std::mutex timerLock;
  int runs = 0;
  {
    std::lock_guard<std::mutex> hold(timerLock);
    timer = queue.every(2ms, [&] {
      log.add("tick");
      if (++runs == 3) {
        std::lock_guard<std::mutex> h(timerLock);
        timer->cancel();
      }
    });
  }
  log.waitFor(3);
  // Anything queued after the cancellation runs; the timer does not come back.
  queue.asyncAfter(20ms, [&] { log.add("after"); });
  const auto entries = log.waitFor(4);
  EXPECT_EQ(entries, (std::vector<std::string>{"tick", "tick", "tick", "after"}));
}

TEST(SerialQueue, ThreadCarriesItsLabelCutTo15Bytes) {
  EXPECT_EQ(SerialQueue::threadName("kinoro.render"), "kinoro.render");
  EXPECT_EQ(SerialQueue::threadName("kinoro.render.thumbnails"), "kinoro.render.t");
  Log log;
  SerialQueue queue("kinoro.render.thumbnails");
  queue.async([&] {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    log.add(name);
  });
  EXPECT_EQ(log.waitFor(1), std::vector<std::string>{"kinoro.render.t"});
}

TEST(SerialQueue, DestructionRunsDueTasksAndDropsDelayedOnes) {
  Log log;
  {
    SerialQueue queue("kinoro.test");
    queue.async([&] { log.add("due"); });
    queue.asyncAfter(10min, [&] { log.add("delayed"); });
  }
  EXPECT_EQ(log.entries, std::vector<std::string>{"due"});
}

// The queue's thread waits for a delayed task while other threads submit many more,
// moving the entries; the wait must not hold on to the one it started with.
TEST(SerialQueue, SubmissionsWhileWaitingForADelayedTask) {
  Log log;
  SerialQueue queue("kinoro.test");
  queue.asyncAfter(400ms, [&] { log.add("first"); });
  // Paced, so the thread is back in its wait whenever the entries grow.
  for (int i = 0; i < 300; ++i) {
    queue.asyncAfter(10min, [] {});
    std::this_thread::sleep_for(200us);
  }
  queue.asyncAfter(410ms, [&] { log.add("second"); });
  EXPECT_EQ(log.waitFor(2), (std::vector<std::string>{"first", "second"}));
}

}  // namespace
}  // namespace kinoro::app
