#pragma once
// Asking for memory a loop reaches soon. Where a loop walks more streams at once than the
// processor's prefetching follows, or jumps a whole row at each step, it asks for its next
// cache lines itself while it works on the present ones; each loop keeps its own distance
// ahead, this header only how a request is made.
//
// Every request is inlined where it is written: a call to a function that only prefetches
// has no effect the compiler sees and is removed as dead code, and a request inside a
// lambda or helper compiled out of line is dropped the same way. A loop that asks must be
// inlined (always_inline) as far as the function that does the work.

#include <cstddef>
#include <cstdint>

namespace kinoro::cache {

// The floats of a cache line (64 bytes), the step of requests over a span.
inline constexpr std::size_t kLineFloats = 16;

// The cache levels a requested line is to be kept in: every level down to the first (for
// data a loop takes in a few steps), or from the second level out (data it takes later,
// which should not push out what it works on now).
enum class Keep : int { kFirstLevel = 3, kSecondLevel = 2 };

namespace detail {

// The address `ahead` floats on from p. It may lie past the end of p's array (a request
// for it is dropped), so it is worked out as a number, not as a step through the array.
inline __attribute__((always_inline)) const float* floats_on(const float* p, std::size_t ahead) {
  return reinterpret_cast<const float*>(reinterpret_cast<std::uintptr_t>(p) +
                                        ahead * sizeof(float));
}

// The span's lines are stepped through as pointers into the floats at p (present in the
// array, as the loop asking works on them) and only the distance ahead is added as a
// number: a loop of requests whose bound the compiler knows (a few lines of pixels) is
// then laid out unrolled, which it is not when the whole address is stepped as a number.
template <bool kWrite, Keep kKeep>
inline __attribute__((always_inline)) void ask_span(const float* p, std::size_t floats,
                                                    std::size_t ahead) {
  for (std::size_t i = 0; i < floats; i += kLineFloats) {
    __builtin_prefetch(floats_on(p + i, ahead), kWrite ? 1 : 0, static_cast<int>(kKeep));
  }
}

}  // namespace detail

// The cache line `ahead` floats on from p, to be read soon.
template <Keep kKeep = Keep::kFirstLevel>
inline __attribute__((always_inline)) void line_to_read(const float* p, std::size_t ahead = 0) {
  __builtin_prefetch(detail::floats_on(p, ahead), 0, static_cast<int>(kKeep));
}

// The `floats` floats from `ahead` floats on from p, to be read soon: one request per
// kLineFloats floats from the first, so a span not starting on a line's start may leave
// its last line out (a loop walking on asks for it with its next span).
template <Keep kKeep = Keep::kFirstLevel>
inline __attribute__((always_inline)) void span_to_read(const float* p, std::size_t floats,
                                                        std::size_t ahead = 0) {
  detail::ask_span<false, kKeep>(p, floats, ahead);
}

// The same for a span to be rewritten.
template <Keep kKeep = Keep::kFirstLevel>
inline __attribute__((always_inline)) void span_to_write(const float* p, std::size_t floats,
                                                         std::size_t ahead = 0) {
  detail::ask_span<true, kKeep>(p, floats, ahead);
}

}  // namespace kinoro::cache
