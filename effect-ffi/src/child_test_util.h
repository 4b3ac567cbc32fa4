#pragma once
// Test helper: how a forked child ended, for the tests that fork while the engine works.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <optional>
#include <thread>

namespace kinoro::ffi::test {

// Whether the program's allocator may leave a child forked from several threads waiting
// for ever in its first allocation: AddressSanitizer's (as GCC 12 and Clang 14 ship it)
// takes no lock around a fork, so a child forked while another thread refills its cache of
// small blocks waits in its first `new`, with none of the engine's code on the way. Tests
// that fork while other threads work are not run there.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kForkUnsafeAllocator = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kForkUnsafeAllocator = true;
#else
inline constexpr bool kForkUnsafeAllocator = false;
#endif
#else
inline constexpr bool kForkUnsafeAllocator = false;
#endif

// How a child ended: 0 it did its work and exited with 0, 1 exited with 1 (its work
// failed), 2 still running at the deadline (then killed), 3 ended otherwise.
enum ChildEnd { kChildDone = 0, kChildFailed = 1, kChildHung = 2, kChildLost = 3 };

inline ChildEnd wait_for(pid_t child, std::chrono::steady_clock::duration deadline) {
  const auto give_up = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) {
      if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) return kChildLost;
      return WEXITSTATUS(status) == 0 ? kChildDone : kChildFailed;
    }
    if (done == -1) return kChildLost;
    if (std::chrono::steady_clock::now() > give_up) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return kChildHung;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

// Runs `work` in a child forked from this process and hands back the counts it returns
// (a std::array<int, N>), or nothing when the child did not end within `deadline` with
// them written. The child ends at once after `work`, without the exit handlers.
template <class Work>
auto counts_from_child(Work&& work, std::chrono::steady_clock::duration deadline)
    -> std::optional<decltype(work())> {
  using Counts = decltype(work());
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return std::nullopt;
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_ends[0]);
    const Counts counts = work();
    _exit(write(pipe_ends[1], counts.data(), sizeof counts) == sizeof counts ? 0 : 1);
  }
  close(pipe_ends[1]);
  Counts counts{};
  const bool read_back = child != -1 && wait_for(child, deadline) == kChildDone &&
                         read(pipe_ends[0], counts.data(), sizeof counts) == sizeof counts;
  close(pipe_ends[0]);
  if (!read_back) return std::nullopt;
  return counts;
}

}  // namespace kinoro::ffi::test
