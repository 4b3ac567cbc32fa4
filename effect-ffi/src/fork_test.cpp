// A process forked while other threads render: every lock the engine shares across the
// process (the spare pool's, the camcorder's scratch desks', the worker pool's build lock)
// may be held by one of them at the fork. The child must still render; before, about one
// fork in a hundred under load left a child waiting for ever on the spare pool's lock.
//
// Not run under AddressSanitizer: the allocator of its runtime (as GCC 12 and Clang 14
// ship it) takes no lock around a fork, so a child forked while another thread refills
// its cache of small blocks waits for ever in its first `new`, with none of the engine's
// code on the way. Any allocating program forked from several threads meets it there.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "kinoro.h"
#include "preset_test_util.h"

namespace {

using kinoro::ffi::test::preset_recipe;

constexpr std::uint32_t kWidth = 24, kHeight = 16;

// One frame of `recipe`; true when it rendered.
bool render_once(const std::string& recipe, std::int64_t frame) {
  std::vector<std::uint8_t> pixels(std::size_t{kWidth} * kHeight * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 37 + 11);
  return kn_process_frame_into(pixels.data(), 0, pixels.data(), 0, kWidth, kHeight, 0,
                               recipe.c_str(), frame, 30.0f) == KN_OK;
}

// How a child ended: 0 rendered, 1 failed to render, 2 still running at the deadline
// (then killed), 3 ended otherwise.
int wait_for(pid_t child, std::chrono::steady_clock::duration deadline) {
  const auto give_up = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) return WIFEXITED(status) && WEXITSTATUS(status) <= 1 ? WEXITSTATUS(status) : 3;
    if (done == -1) return 3;
    if (std::chrono::steady_clock::now() > give_up) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return 2;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

}  // namespace

TEST(Fork, AChildForkedWhileOthersRenderRendersItsFrame) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the AddressSanitizer allocator is not fork-safe";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the AddressSanitizer allocator is not fork-safe";
#endif
#endif
  // Looks whose modules keep planes in the spare pool (camcorder, film) and claim the
  // camcorder's scratch desks.
  const std::vector<std::string> looks = {preset_recipe("camcorder-1998"),
                                          preset_recipe("35mm-fine"),
                                          preset_recipe("super-8-home-movie"),
                                          preset_recipe("hi8-camcorder-1994")};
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
  // The forks begin once every thread has rendered: a fork while the engine first loads
  // its libraries (the worker pool's, the GPU runtime) leaves the system's loader
  // half-way in the child, which no lock of the engine's can help.
  while (started.load() < looks.size()) std::this_thread::yield();
  int outcomes[4] = {};
  constexpr int kForks = 200;
  for (int round = 0; round < kForks; ++round) {
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) _exit(render_once(looks[static_cast<std::size_t>(round) % looks.size()], round) ? 0 : 1);
    ++outcomes[wait_for(child, std::chrono::seconds(10))];
  }
  stop = true;
  for (std::thread& t : renderers) t.join();
  EXPECT_EQ(outcomes[0], kForks);
  EXPECT_EQ(outcomes[1], 0) << "children whose render failed";
  EXPECT_EQ(outcomes[2], 0) << "children still waiting at the deadline";
  EXPECT_EQ(outcomes[3], 0) << "children that ended otherwise";
  EXPECT_EQ(failed_in_parent.load(), 0u);
}
