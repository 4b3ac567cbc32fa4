#pragma once
// Runs one test of the current test binary in a separate process, so that code that
// may only run once per process (building the worker pool) can be tested again.

#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

namespace kinoro::testutil {

// Whether the program runs under ThreadSanitizer, whose stage runs the engine's tests for
// their threads: there a test that repeats its renders on lane widths forced one by one
// in children runs its children on the default width alone, each with its worker counts.
// A width changes the numbers, which every other stage checks, not which thread touches
// what. (The stage builds with GCC, which names the tool by this macro.)
#if defined(__SANITIZE_THREAD__)
inline constexpr bool kDefaultLanesOnly = true;
#else
inline constexpr bool kDefaultLanesOnly = false;
#endif

struct ChildRun {
  int status = -1;
  std::string output;
};

// Runs this binary with --gtest_filter=<filter> and the environment assignment
// `env` (NAME=value), returning the exit status and everything it printed. A cross
// build's tests run under an emulator, which starts the child too (KINORO_TEST_EMULATOR,
// the command line the build gives its test programs).
inline ChildRun run_self(const std::string& filter, const std::string& env) {
  std::array<char, 4096> exe{};
  const ssize_t n = readlink("/proc/self/exe", exe.data(), exe.size() - 1);
  ChildRun run;
  if (n <= 0) return run;
#if defined(KINORO_TEST_EMULATOR)
  const std::string emulator = KINORO_TEST_EMULATOR " ";
#else
  const std::string emulator;
#endif
  const std::string cmd = env + " " + emulator + "'" +
                          std::string(exe.data(), static_cast<std::size_t>(n)) +
                          "' --gtest_filter=" + filter + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return run;
  std::array<char, 4096> buf{};
  std::size_t got = 0;
  while ((got = std::fread(buf.data(), 1, buf.size(), p)) > 0) run.output.append(buf.data(), got);
  run.status = pclose(p);
  return run;
}

}  // namespace kinoro::testutil
