#pragma once
// Asking for memory a loop reaches soon. The blurs' passes walk many rows side by side (a
// column pass the rows entering and leaving its windows, the first row pass the frame's
// rows of a whole group), more streams at once than the processor's prefetching follows,
// so a pass asks for each row's next cache lines itself while it works on the present
// ones.

#include <cstddef>
#include <cstdint>

namespace kinoro::film {

// The cache line `ahead` floats on from p, to be read soon. The address may lie past the
// end of p's array (a request for it is dropped), so it is worked out as a number, not as
// a pointer into the array.
inline __attribute__((always_inline)) void ask_ahead(const float* p, std::size_t ahead) {
  __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(p) +
                                                   ahead * sizeof(float)),
                     0, 3);
}

// The same for a line about to be rewritten.
inline __attribute__((always_inline)) void ask_ahead_to_write(const float* p, std::size_t ahead) {
  __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(p) +
                                                   ahead * sizeof(float)),
                     1, 3);
}

// Frame pixels a loop writes soon: the cache lines of the kWidth<V> pixels at p kPixelsAhead
// pixels on, to be rewritten (the loop reads their alpha, or adds to them).
inline constexpr std::size_t kPixelsAhead = 256;
template <std::size_t kPixels>
inline __attribute__((always_inline)) void ask_for_pixels(const float* p) {
  for (std::size_t k = 0; k < 4 * kPixels; k += 16) ask_ahead_to_write(p + k, 4 * kPixelsAhead);
}

}  // namespace kinoro::film
