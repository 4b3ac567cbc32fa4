// A process forked while other threads render: every lock the engine shares across the
// process (the spare pool's, the camcorder's scratch desks', the worker pool's build lock)
// may be held by one of them at the fork. The child must still render; before, about one
// fork in a hundred under load left a child waiting for ever on the spare pool's lock.
// And a process forked while other threads render their first frames, making what is made
// once (the worker pool, the tables, the spare pool): before, about one such fork in six
// left a child waiting for ever on something a parent's thread was half-way through.
// And a process forked while other threads resolve symbols, whose child starts a thread
// and then builds its pool.
//
// Not run under AddressSanitizer, whose allocator is not fork-safe (kForkUnsafeAllocator).

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "child_test_util.h"
#include "kinoro.h"
#include "kinoro/common/pool.h"
#include "preset_test_util.h"

namespace {

using kinoro::ffi::test::preset_recipe;
using kinoro::ffi::test::wait_for;

constexpr std::uint32_t kWidth = 24, kHeight = 16;

// One frame of `recipe`; true when it rendered.
bool render_once(const std::string& recipe, std::int64_t frame) {
  std::vector<std::uint8_t> pixels(std::size_t{kWidth} * kHeight * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 37 + 11);
  return kn_process_frame_into(pixels.data(), 0, pixels.data(), 0, kWidth, kHeight, 0,
                               recipe.c_str(), frame, 30.0f) == KN_OK;
}

// Looks whose modules keep planes in the spare pool (camcorder, film) and claim the
// camcorder's scratch desks.
constexpr const char* kLooks[] = {"camcorder-1998", "35mm-fine", "super-8-home-movie",
                                  "hi8-camcorder-1994"};
constexpr std::size_t kLookCount = sizeof kLooks / sizeof kLooks[0];

// The recipe of look `k` (cycling), or "" (which fails to render). Without gtest, for
// forked processes.
std::string look_recipe(std::size_t k) {
  char* text = kn_recipe_from_preset(kLooks[k % kLookCount], nullptr);
  std::string recipe = text != nullptr ? text : "";
  kn_string_free(text);
  return recipe;
}

// The first renders of a process that has never rendered, in a child forked for it:
// kFirstRenderThreads threads begin rendering, and grandchildren are forked from 0 to 3 ms
// later, `trial` setting where in that span, each to render a frame of its own (its recipe
// read there too). Returns how they ended (wait_for's four counts; a fork that failed
// counts as ended otherwise).
constexpr std::size_t kFirstRenderThreads = 6;
constexpr int kForksPerTrial = 6;
std::array<int, 4> fork_during_first_renders(int trial) {
  alarm(300);  // ends this process should its own threads wait for ever
  std::atomic<bool> stop{false};
  std::vector<std::thread> renderers;
  for (std::size_t t = 0; t < kFirstRenderThreads; ++t) {
    renderers.emplace_back([&, t] {
      const std::string recipe = look_recipe(t);
      for (std::int64_t frame = 0; !stop.load(std::memory_order_relaxed); ++frame) {
        render_once(recipe, frame);
      }
    });
  }
  const auto begun = std::chrono::steady_clock::now();
  std::vector<pid_t> children;
  for (int k = 0; k < kForksPerTrial; ++k) {
    std::this_thread::sleep_until(begun + std::chrono::microseconds(500 * k + 100 * (trial % 5)));
    const pid_t child = fork();
    if (child == 0) {
#if defined(KINORO_TEST_EMULATOR)
      // qemu-user cannot start a thread in a child forked from a threaded process, as a
      // child forked before the pool was built does to build its own: there it renders
      // with one worker, its pool built without threads.
      kn_set_max_threads(1);
#endif
      _exit(render_once(look_recipe(static_cast<std::size_t>(k)), k) ? 0 : 1);
    }
    if (child != -1) children.push_back(child);
  }
  std::array<int, 4> outcomes{};
  outcomes[kinoro::ffi::test::kChildLost] = kForksPerTrial - static_cast<int>(children.size());
  for (const pid_t child : children) ++outcomes[wait_for(child, std::chrono::seconds(10))];
  stop = true;
  for (std::thread& t : renderers) t.join();
  return outcomes;
}

// Runs `work` while another thread of this process waits, once that thread has begun
// waiting, and returns what `work` returns.
template <class Work>
bool with_idle_thread(Work&& work) {
  std::mutex m;
  std::condition_variable woken;
  bool waiting = false, done = false;
  std::thread idle([&] {
    std::unique_lock<std::mutex> lock(m);
    waiting = true;
    woken.notify_all();
    woken.wait(lock, [&] { return done; });
  });
  {
    std::unique_lock<std::mutex> lock(m);
    woken.wait(lock, [&] { return waiting; });
  }
  const bool result = work();
  {
    const std::lock_guard<std::mutex> lock(m);
    done = true;
  }
  woken.notify_all();
  idle.join();
  return result;
}

// Forks 200 children one after another, each calling child(k), its round k, which tells
// whether it rendered; expects each to have rendered and ended well within the deadline.
template <class Child>
void expect_every_child_renders(Child&& child) {
  constexpr int kForks = 200;
  int outcomes[4] = {};
  for (int round = 0; round < kForks; ++round) {
    const pid_t pid = fork();
    ASSERT_NE(pid, -1);
    if (pid == 0) _exit(child(round) ? 0 : 1);
    ++outcomes[wait_for(pid, std::chrono::seconds(10))];
  }
  EXPECT_EQ(outcomes[0], kForks);
  EXPECT_EQ(outcomes[1], 0) << "children whose render failed";
  EXPECT_EQ(outcomes[2], 0) << "children still waiting at the deadline";
  EXPECT_EQ(outcomes[3], 0) << "children that ended otherwise";
}

}  // namespace

TEST(Fork, AChildForkedWhileOthersRenderRendersItsFrame) {
  if (kinoro::ffi::test::kForkUnsafeAllocator) GTEST_SKIP() << "the allocator is not fork-safe";
  std::vector<std::string> looks;
  for (std::size_t k = 0; k < kLookCount; ++k) looks.push_back(preset_recipe(kLooks[k]));
  std::atomic<bool> stop{false};
  std::atomic<std::size_t> failed_in_parent{0};
  std::atomic<std::size_t> started{0};
  std::vector<std::thread> renderers;
  for (std::size_t t = 0; t < looks.size(); ++t) {
    renderers.emplace_back([&, t] {
      for (std::int64_t frame = 0; !stop.load(std::memory_order_relaxed); ++frame) {
        if (!render_once(looks[t], frame)) ++failed_in_parent;
        if (frame == 0) ++started;
      }
    });
  }
  // The forks begin once every thread has rendered (forks among the first renders are the
  // next test's).
  while (started.load() < looks.size()) std::this_thread::yield();
  expect_every_child_renders([&](int round) {
    return render_once(looks[static_cast<std::size_t>(round) % looks.size()], round);
  });
  stop = true;
  for (std::thread& t : renderers) t.join();
  EXPECT_EQ(failed_in_parent.load(), 0u);
}

// Forks that land while several threads render the first frames of their process. Each
// trial is a child forked from this process, which has not rendered: there the threads
// begin, and its own children are forked among their first renders.
TEST(Fork, AChildForkedDuringTheFirstRendersRendersItsFrame) {
  if (kinoro::ffi::test::kForkUnsafeAllocator) GTEST_SKIP() << "the allocator is not fork-safe";
  if (kinoro::pool::is_built()) {
    GTEST_SKIP() << "this process has rendered: run the test in a process of its own";
  }
  constexpr int kTrials = 8;
  int outcomes[4] = {};
  int trials_lost = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    const auto counts = kinoro::ffi::test::counts_from_child(
        [trial] { return fork_during_first_renders(trial); }, std::chrono::seconds(240));
    if (!counts) {
      ++trials_lost;
      continue;
    }
    for (int k = 0; k < 4; ++k) outcomes[k] += (*counts)[static_cast<std::size_t>(k)];
  }
  EXPECT_EQ(trials_lost, 0) << "trials whose own process did not end well";
  EXPECT_EQ(outcomes[0], kTrials * kForksPerTrial - trials_lost * kForksPerTrial);
  EXPECT_EQ(outcomes[1], 0) << "children whose render failed";
  EXPECT_EQ(outcomes[2], 0) << "children still waiting at the deadline";
  EXPECT_EQ(outcomes[3], 0) << "children that ended otherwise, or forks that failed";
}

// Forks that land while the parent's other threads resolve symbols (dlsym), into children
// that start a thread of their own (as loading a runtime does) and then render, building
// their pool there. The system's loader marks a thread as within a lookup, and the mark of
// a parent's thread stays in the child on the thread memory the child's new thread takes
// over: a library the child loads into the process-wide scope waits for that mark to clear,
// for ever. So the child's first pool build must load nothing.
TEST(Fork, AChildThatStartsAThreadWhileTheParentResolvesSymbolsRendersItsFrame) {
  if (kinoro::ffi::test::kForkUnsafeAllocator) GTEST_SKIP() << "the allocator is not fork-safe";
#if defined(KINORO_TEST_EMULATOR)
  GTEST_SKIP() << "the emulator starts no thread in a child forked from a threaded process";
#endif
  if (kinoro::pool::is_built()) {
    GTEST_SKIP() << "this process has rendered: run the test in a process of its own";
  }
  const std::string recipe = preset_recipe("vhs-clean-sp");
  std::atomic<bool> stop{false};
  std::vector<std::thread> resolvers;
  for (int t = 0; t < 2; ++t) {
    resolvers.emplace_back([&] {
      // A name no library defines: each lookup walks every library.
      while (!stop.load(std::memory_order_relaxed)) {
        (void)dlsym(RTLD_DEFAULT, "kinoro_test_no_such_symbol");
      }
    });
  }
  // A thread's first call of a function binds it through the loader, which clears the
  // thread's mark: the idle thread's calls are bound here, as in a program that has run a
  // while, so the child's thread keeps the mark it takes over.
  with_idle_thread([] { return true; });
  expect_every_child_renders([&](int round) {
    return with_idle_thread([&] { return render_once(recipe, round); });
  });
  stop = true;
  for (std::thread& t : resolvers) t.join();
}
