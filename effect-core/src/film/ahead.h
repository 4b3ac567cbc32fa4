#pragma once
// The film's distance for asking ahead for frame pixels a loop rewrites (the row passes
// that add the glows and the softness to the frame).

#include <cstddef>

#include "kinoro/common/detail/cache_ahead.h"

namespace kinoro::film {

// Frame pixels a loop writes soon: the cache lines of the kPixels pixels at p kPixelsAhead
// pixels on, to be rewritten (the loop reads their alpha, or adds to them).
inline constexpr std::size_t kPixelsAhead = 256;
template <std::size_t kPixels>
inline __attribute__((always_inline)) void ask_for_pixels(const float* p) {
  cache::span_to_write(p, 4 * kPixels, 4 * kPixelsAhead);
}

}  // namespace kinoro::film
