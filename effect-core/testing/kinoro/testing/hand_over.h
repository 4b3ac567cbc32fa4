#pragma once
// What the bands a module hands on see of a frame cut into bands of `rows` rows: how
// often each band is handed over and a sum of its samples' bits. A hand-over then sets
// every sample of the band to a value of its own, so a row the module still reads or
// writes after handing it on shows in the frame or in the sums.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kinoro/image/image_buf.h"
#include "kinoro/pipeline/detail/handoff.h"

namespace kinoro::testing {

struct HandOver {
  std::size_t w, h, rows;
  std::vector<std::uint64_t> sums;
  std::vector<int> calls;

  HandOver(std::size_t width, std::size_t height, std::size_t band)
      : w(width), h(height), rows(band), sums((height + band - 1) / band), calls(sums.size()) {}

  // Band [y0, y1) of RGBA rows from `first`.
  void operator()(float* first, std::size_t y0, std::size_t y1) {
    const std::size_t b = y0 / rows;
    EXPECT_EQ(y0 % rows, 0u);
    EXPECT_EQ(y1, std::min(h, y0 + rows));
    ++calls[b];
    std::uint64_t sum = 0;
    for (std::size_t k = 0; k < (y1 - y0) * w * 4; ++k) {
      sum = sum * 31 + std::bit_cast<std::uint32_t>(first[k]);
      first[k] = static_cast<float>(y0 * w * 4 + k) * -1e-3f;
    }
    sums[b] = sum;
  }
};

// Every band of `img` handed over to `hand` as a render hands them on: `module(handoff)`
// runs a module with a hand-off of those bands, and the bands it leaves are handed over
// after it. Returns how many times the module itself handed each band on.
template <class Module>
std::vector<std::size_t> hand_over_after(ImageBuf& img, HandOver& hand, Module&& module) {
  const auto work = [&](float* first, std::size_t y0, std::size_t y1) { hand(first, y0, y1); };
  Handoff handoff(img, hand.rows, work);
  module(handoff);
  std::vector<std::size_t> times(handoff.bands());
  for (std::size_t b = 0; b < times.size(); ++b) {
    times[b] = handoff.times_handed(b);
    const std::size_t y0 = b * hand.rows;
    const std::size_t y1 = std::min(img.height, y0 + hand.rows);
    if (times[b] == 0) hand(img.data.data() + y0 * img.width * 4, y0, y1);
  }
  return times;
}

}  // namespace kinoro::testing
