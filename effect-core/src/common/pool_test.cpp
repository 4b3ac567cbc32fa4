#include "kinoro/common/pool.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kinoro/common/detail/spin_until.h"
#include "run_self_test_util.h"

namespace kinoro {

namespace {

// Child tests run only when re-executed by the parent tests below: each needs a
// process whose pool has not been built yet.
const char* child_mode() { return std::getenv("KINORO_POOL_CHILD"); }

TEST(PoolChild, FirstCallBuilds) {
  if (child_mode() == nullptr) GTEST_SKIP() << "runs in a child process";
  ASSERT_FALSE(pool::is_built());
  EXPECT_TRUE(pool::set_max_threads(4));
  EXPECT_TRUE(pool::is_built());
  EXPECT_EQ(pool::max_threads(), 4u);
  EXPECT_FALSE(pool::set_max_threads(2));
  EXPECT_EQ(pool::max_threads(), 4u);
  std::printf("CHILD-OK\n");
}

TEST(PoolChild, ZeroMeansOne) {
  if (child_mode() == nullptr) GTEST_SKIP() << "runs in a child process";
  EXPECT_TRUE(pool::set_max_threads(0));
  EXPECT_EQ(pool::max_threads(), 1u);
  std::atomic<int> sum{0};
  pool::parallel_rows(10, [&](std::size_t r) { sum += static_cast<int>(r); });
  EXPECT_EQ(sum.load(), 45);
  std::printf("CHILD-OK\n");
}

TEST(PoolChild, AHugeCountIsCapped) {
  if (child_mode() == nullptr) GTEST_SKIP() << "runs in a child process";
  const std::size_t limit = pool::worker_limit();
  EXPECT_GE(limit, 8u);
  EXPECT_LE(limit, 1024u);
  EXPECT_TRUE(pool::set_max_threads(0xFFFFFFFFu));
  EXPECT_EQ(pool::max_threads(), limit);
  std::atomic<int> sum{0};
  pool::parallel_rows(100, [&](std::size_t r) { sum += static_cast<int>(r); });
  EXPECT_EQ(sum.load(), 4950);
  std::printf("CHILD-OK\n");
}

TEST(PoolChild, ParallelWorkBuildsDefault) {
  if (child_mode() == nullptr) GTEST_SKIP() << "runs in a child process";
  pool::parallel_rows(3, [](std::size_t) {});
  EXPECT_TRUE(pool::is_built());
  EXPECT_GE(pool::max_threads(), 1u);
  EXPECT_FALSE(pool::set_max_threads(4));
  std::printf("CHILD-OK\n");
}

TEST(Pool, SizeIsFixedOnceInAFreshProcess) {
  for (const char* name : {"FirstCallBuilds", "ZeroMeansOne", "AHugeCountIsCapped", "ParallelWorkBuildsDefault"}) {
    SCOPED_TRACE(name);
    const auto run = testutil::run_self(std::string("PoolChild.") + name, "KINORO_POOL_CHILD=1");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("CHILD-OK"), std::string::npos) << run.output;
  }
}

// A process forked while the pool's workers were busy or looking for work: they stayed
// with the parent, with whatever they held. The child's calls still run every job, on
// its own thread, and give the same results; before, a child could wait for ever on the
// arena. Several forks, each right after a call of the parent's, while other threads of
// the parent keep making calls of their own.
TEST(Pool, AForkedChildRunsEveryJobItself) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> busy;
  for (int t = 0; t < 3; ++t) {
    busy.emplace_back([&stop] {
      while (!stop.load()) {
        std::atomic<std::size_t> n{0};
        pool::parallel_rows(32, [&](std::size_t) { ++n; });
      }
    });
  }
  std::atomic<std::size_t> parent_sum{0};
  for (int round = 0; round < 24; ++round) {
    pool::parallel_rows(64, [&](std::size_t r) { parent_sum += r; });
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      alarm(20);  // a call that waits for ever ends the child here
      std::atomic<std::size_t> sum{0};
      std::atomic<std::size_t> calls_off_this_thread{0};
      const auto me = std::this_thread::get_id();
      pool::parallel_rows(1000, [&](std::size_t r) {
        sum += r;
        if (std::this_thread::get_id() != me) ++calls_off_this_thread;
      });
      _exit(sum.load() == 499500 && calls_off_this_thread.load() == 0 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "round " << round << ": signal "
                                   << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "round " << round;
  }
  stop = true;
  for (std::thread& t : busy) t.join();
  EXPECT_EQ(parent_sum.load(), 24u * 2016u);
}

TEST(Pool, ChunksCoverEveryItemOnce) {
  struct Case {
    std::size_t n, chunk;
    std::vector<std::pair<std::size_t, std::size_t>> first_chunks;
    std::size_t chunks;
  };
  const Case cases[] = {
      {0, 4096, {}, 0},
      {1, 4096, {{0, 1}}, 1},
      {4096, 4096, {{0, 4096}}, 1},
      {4097, 4096, {{0, 4096}, {4096, 4097}}, 2},
      {10, 3, {{0, 3}, {3, 6}, {6, 9}, {9, 10}}, 4},
      {5, 0, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "n=" << c.n << " chunk=" << c.chunk);
    std::vector<std::atomic<int>> hits(c.n);
    std::vector<std::pair<std::size_t, std::size_t>> seen(c.chunks);
    std::atomic<std::size_t> calls{0};
    const std::size_t step = c.chunk == 0 ? 1 : c.chunk;
    pool::parallel_for_chunks(c.n, c.chunk, [&](std::size_t b, std::size_t e) {
      ++calls;
      seen[b / step] = {b, e};
      for (std::size_t i = b; i < e; ++i) ++hits[i];
    });
    EXPECT_EQ(calls.load(), c.chunks);
    for (std::size_t i = 0; i < c.first_chunks.size(); ++i) EXPECT_EQ(seen[i], c.first_chunks[i]);
    for (std::size_t i = 0; i < c.n; ++i) ASSERT_EQ(hits[i].load(), 1) << i;
  }
}

TEST(Pool, JobSizesEndInEvenRounds) {
  struct Case {
    std::size_t units, least, most, workers, size;
  };
  const Case cases[] = {
      {120, 4, 8, 8, 5},      // 24 jobs, 3 rounds, rather than 30 in 4
      {240, 4, 8, 8, 6},      // 5 and 6 both end after 30 units: the larger
      {2160, 28, 40, 8, 30},  // 72 jobs in 9 full rounds
      {2160, 28, 40, 1, 40},  // one worker: every size ends together
      {3, 4, 8, 8, 8},        // fewer units than the least: one job either way
      {100, 7, 7, 3, 7},
      {64, 4, 8, 0, 8},       // no workers counts as one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.units << " units, " << c.least << ".." << c.most
                                    << ", " << c.workers << " workers");
    EXPECT_EQ(pool::even_rounds_job_size(c.units, c.least, c.most, c.workers), c.size);
  }
}

TEST(Pool, RowsRunEachRowOnceAndNest) {
  std::vector<std::atomic<int>> hits(300);
  pool::parallel_rows(300, [&](std::size_t r) {
    // Work started from inside a job must also complete.
    std::atomic<int> inner{0};
    pool::parallel_for_chunks(8, 2, [&](std::size_t b, std::size_t e) { inner += int(e - b); });
    if (inner.load() == 8) ++hits[r];
  });
  for (std::size_t r = 0; r < hits.size(); ++r) ASSERT_EQ(hits[r].load(), 1) << r;
}

// A job that throws: the call still waits for every job begun, skips none that cannot
// be skipped safely, and passes the first exception out, whether jobs are grouped or
// each a task, and while other threads run calls of their own on the same pool.
TEST(Pool, AThrowingJobReachesItsCallerAmongConcurrentCalls) {
  struct Case {
    std::size_t jobs, failing;
    bool tasks;
  };
  const Case cases[] = {{2, 0, false}, {300, 0, false}, {300, 150, true}, {300, 299, false},
                        {9, 8, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.jobs << " jobs, job " << c.failing << " throws");
    // Three other threads keep the pool busy with calls that must all complete.
    std::atomic<bool> done{false};
    std::atomic<int> bad_sums{0};
    std::vector<std::thread> others;
    for (int t = 0; t < 3; ++t) {
      others.emplace_back([&] {
        while (!done.load()) {
          std::atomic<int> sum{0};
          pool::parallel_rows(64, [&](std::size_t r) { sum += static_cast<int>(r); });
          if (sum.load() != 64 * 63 / 2) ++bad_sums;
        }
      });
    }
    std::vector<std::atomic<int>> ran(c.jobs);
    const auto job = [&](std::size_t j) {
      ++ran[j];
      if (j == c.failing) throw std::runtime_error("job " + std::to_string(j));
    };
    try {
      if (c.tasks) {
        pool::parallel_tasks(c.jobs, job);
      } else {
        pool::parallel_rows(c.jobs, job);
      }
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "job " + std::to_string(c.failing));
    }
    done = true;
    for (std::thread& t : others) t.join();
    EXPECT_EQ(bad_sums.load(), 0);
    EXPECT_EQ(ran[c.failing].load(), 1);
    for (std::size_t j = 0; j < c.jobs; ++j) ASSERT_LE(ran[j].load(), 1) << j;
  }
}

// A call after a pause finds workers to share its jobs with, whether the helpers were
// still looking for work, had gone to sleep, or had ended: the caller's first job waits
// for its second to begin, which only another thread can take. (The wait is bounded so
// that a helper never woken fails the test instead of hanging it.)
TEST(Pool, ACallAfterAPauseWakesAHelper) {
  if (pool::max_threads() < 2) GTEST_SKIP() << "one worker";
  struct Case {
    std::chrono::microseconds pause;
    int calls;
  };
  const Case cases[] = {{std::chrono::microseconds(0), 50},
                        {std::chrono::microseconds(2000), 20},
                        {std::chrono::microseconds(60000), 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pause.count());
    for (int k = 0; k < c.calls; ++k) {
      std::this_thread::sleep_for(c.pause);
      std::atomic<bool> second_began{false};
      std::atomic<bool> met{false};
      pool::parallel_rows(2, [&](std::size_t j) {
        if (j == 1) {
          second_began = true;
          return;
        }
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!second_began.load() && std::chrono::steady_clock::now() < give_up) {
          std::this_thread::yield();
        }
        met = second_began.load();
      });
      ASSERT_TRUE(met.load()) << "call " << k;
    }
  }
}

// Workers sharing items: a failure in one item reaches the caller, and workers waiting
// for something that will now never happen give up instead of hanging the call.
TEST(Pool, AFailedItemStopsWaitersAndIsRethrown) {
  for (const std::size_t items : {1u, 2u, 64u}) {
    SCOPED_TRACE(items);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> never{false};
    std::atomic<std::size_t> gave_up{0};
    try {
      pool::each_worker([&](const std::atomic<bool>& stop) {
        for (std::size_t i; (i = next.fetch_add(1)) < items;) {
          if (i == 0) throw std::runtime_error("item 0 failed");
          if (!pool::spin_until([&] { return never.load(); }, stop)) {
            ++gave_up;
            return;
          }
        }
      });
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "item 0 failed");
    }
    EXPECT_LE(gave_up.load(), pool::max_threads() - 1);
  }
}

}  // namespace

}  // namespace kinoro
