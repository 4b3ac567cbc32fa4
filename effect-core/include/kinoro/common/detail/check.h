#pragma once
// Checks of the rules a caller of an internal interface must keep. They are active in the
// checking builds (the sanitizer builds define KINORO_CHECKING_BUILD, since they compile
// with NDEBUG like an optimised build) and wherever NDEBUG is not set; elsewhere they
// compile to nothing, and their condition is not evaluated. A failed check prints where
// and what, then aborts.

#include <cstdio>
#include <cstdlib>

#if defined(KINORO_CHECKING_BUILD) || !defined(NDEBUG)
#define KINORO_CHECKS 1
#else
#define KINORO_CHECKS 0
#endif

namespace kinoro::detail {

[[noreturn]] inline void check_failed(const char* rule, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, rule);
  std::fflush(stderr);
  std::abort();
}

}  // namespace kinoro::detail

// KINORO_CHECK(condition, rule): `rule` says, in a few words, what the caller broke.
#if KINORO_CHECKS
#define KINORO_CHECK(condition, rule) \
  ((condition) ? static_cast<void>(0) : ::kinoro::detail::check_failed(rule, __FILE__, __LINE__))
#else
#define KINORO_CHECK(condition, rule) static_cast<void>(0)
#endif
