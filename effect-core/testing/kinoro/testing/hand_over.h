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

// Every band of `img` handed over to `hand` in turn, as the render does after a module
// that handed none on.
inline void hand_over_each(ImageBuf& img, HandOver& hand) {
  for (std::size_t y0 = 0; y0 < img.height; y0 += hand.rows) {
    hand(img.data.data() + y0 * img.width * 4, y0, std::min(img.height, y0 + hand.rows));
  }
}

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

// A stream module with a hand-off of bands of `rows` rows against the module alone: the
// frame `make()` gives goes through `whole(frame)`, its bands then handed over in turn,
// and through `stream(frame, handoff)`, the bands it leaves handed over after it. The
// module hands each band on `times` times (1, or 0 where it leaves every band to the
// render); every band is handed over once and sees the rows the module alone leaves, and
// the two frames end with the same bits. A band handed on before the module was done with
// its rows shows in its sum, or in the frame where the module reads or writes its rows
// afterwards (the hand-over overwrites them); a band handed on twice or never, in the
// module's count.
template <class Make, class Whole, class Stream>
void expect_hand_over_as_whole(std::size_t rows, std::size_t times, const Make& make,
                               const Whole& whole, const Stream& stream) {
  ImageBuf want = make();
  whole(want);
  HandOver want_hand(want.width, want.height, rows);
  hand_over_each(want, want_hand);
  ImageBuf got = make();
  HandOver hand(got.width, got.height, rows);
  const std::vector<std::size_t> handed =
      hand_over_after(got, hand, [&](Handoff& handoff) { stream(got, handoff); });
  EXPECT_EQ(handed, std::vector<std::size_t>(handed.size(), times));
  EXPECT_EQ(hand.calls, std::vector<int>(hand.calls.size(), 1));
  EXPECT_EQ(hand.sums, want_hand.sums);
  ASSERT_EQ(got.data.size(), want.data.size());
  const auto differs = [](float a, float b) {
    return std::bit_cast<std::uint32_t>(a) != std::bit_cast<std::uint32_t>(b);
  };
  for (std::size_t i = 0; i < got.data.size(); ++i) {
    if (differs(got.data[i], want.data[i])) {
      ADD_FAILURE() << "sample " << i << " (row " << i / 4 / got.width << "): " << got.data[i]
                    << " against " << want.data[i];
      break;
    }
  }
}

}  // namespace kinoro::testing
