// Gate weave and flicker: the whole frame shifts by a fraction of a pixel or more, and
// its brightness pumps. Both map rows of the frame as it was to rows of the result, so
// the softness stage can take its rows straight from here without a shifted copy.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "film_stages.h"
#include "kinoro/common/detail/lanes.h"
#include "kinoro/common/numerics.h"
#include "kinoro/common/pool.h"

namespace kinoro::film {

// Source position c − shift, limited to 0..n − 1 (NaN passes through and reads index 0).
WeaveTap weave_tap(std::size_t c, float shift, std::size_t n) {
  const float last = static_cast<float>(n - 1);
  const float s = num::clamp(static_cast<float>(c) - shift, 0.0f, last);
  const float fl = std::floor(s);
  const auto i0 = static_cast<std::size_t>(std::max(num::to_i64(fl), std::int64_t{0}));
  WeaveTap t;
  t.i0 = std::min(i0, n - 1);
  t.i1 = std::min(t.i0 + 1, n - 1);
  t.f = s - fl;
  return t;
}

WeaveRows::WeaveRows(const float* source, const FilmFrame& fr)
    : src(source), width(fr.width), height(fr.height), weave(fr.weave), flicker(fr.flicker),
      gain(fr.flickerGain), dy(fr.dy) {
  if (weave) {
    cols.resize(width);
    weights.assign((width + 16) * 4, 0.0f);
    for (std::size_t x = 0; x < width; ++x) {
      cols[x] = weave_tap(x, fr.dx, width);
      std::fill_n(weights.begin() + static_cast<std::ptrdiff_t>(x * 4), 4, cols[x].f);
    }
    for (std::size_t x = 0; x < width; ++x) {
      const bool joins = x > 0 && cols[x].i1 == cols[x].i0 + 1 &&
                         cols[x - 1].i1 == cols[x - 1].i0 + 1 && cols[x].i0 == cols[x - 1].i0 + 1;
      if (!joins) run_start.push_back(x);
    }
    run_start.push_back(width);
  }
}

WeaveRows::Line WeaveRows::line(std::size_t y) const {
  const std::size_t row_len = width * 4;
  Line l;
  l.own = src + y * row_len;
  l.flicker = flicker;
  l.gain = gain;
  if (weave) {
    const WeaveTap ty = weave_tap(y, dy, height);
    l.r0 = src + ty.i0 * row_len;
    l.r1 = src + ty.i1 * row_len;
    l.fy = ty.f;
    l.fy1 = 1.0f - ty.f;
  }
  return l;
}

void WeaveRows::row(std::size_t y, float* out) const {
  const Line l = line(y);
  if (!weave) {
    if (!flicker) {
      if (out != l.own) std::memcpy(out, l.own, width * 4 * sizeof(float));
      return;
    }
    lanes::by_path([&](auto lane) __attribute__((always_inline)) {
      lanes::map_rgb<typename decltype(lane)::type>(l.own, out, width,
                                                    [&l](auto v) __attribute__((always_inline)) {
                                                      return l.flickered(v);
                                                    });
    });
    return;
  }
  // R, G and B get the mix, alpha is put back from the pixel's own source. The pixels of a
  // vector whose taps are consecutive columns read their neighbours as whole vectors; the
  // others one pixel at a time.
  lanes::by_path([&](auto lane) __attribute__((always_inline)) {
    using V = typename decltype(lane)::type;
    constexpr std::size_t k = lanes::kWidth<V>;
    constexpr std::size_t per = k / 4;  // pixels per vector
    const auto put = [&l, out](std::size_t x, auto v) __attribute__((always_inline)) {
      using U = decltype(v);
      lanes::store(out + x * 4,
                   lanes::sel(lanes::alpha_lanes<U>(), lanes::load<U>(l.own + x * 4), v));
    };
    const WeaveTap* const taps = cols.data();
    const float* const weight = weights.data();
    const std::size_t* const starts = run_start.data();
    const std::size_t runs = run_start.size() - 1;
    std::size_t x = 0;
    if constexpr (per > 1) {
      for (std::size_t run = 0; run < runs; ++run) {
        const std::size_t begin = starts[run];
        const std::size_t end = starts[run + 1];
        const std::size_t first = taps[begin].i0;
        for (x = begin; x + per <= end; x += per) {
          const std::size_t o0 = (first + (x - begin)) * 4;
          put(x, l.mix(o0, o0 + 4, lanes::load<V>(weight + x * 4)));
        }
        for (; x < end; ++x) put(x, l.mix(taps[x].i0 * 4, taps[x].i1 * 4, lanes::F4{} + taps[x].f));
      }
    }
    for (; x < width; ++x) {
      if constexpr (per >= 1) {
        put(x, l.mix(taps[x].i0 * 4, taps[x].i1 * 4, lanes::F4{} + taps[x].f));
      } else {
        for (std::size_t c = 0; c < 3; ++c) out[x * 4 + c] = sample(l, x, c);
        out[x * 4 + 3] = l.own[x * 4 + 3];
      }
    }
  });
}

void apply_weave_and_flicker(ImageBuf& image, const FilmFrame& fr, float* copy,
                             const RowFollowUp& follow_up) {
  const std::size_t w = image.width;
  const std::size_t row_len = w * 4;
  float* data = image.data.data();
  if (!fr.weave) {
    // Each row only reads itself: in place.
    const WeaveRows rows(data, fr);
    pool::parallel_rows(image.height, [&](std::size_t y) {
      float* row = data + y * row_len;
      rows.row(y, row);
      follow_up(row, y, 0, w);
    });
    return;
  }
  // Rows read their neighbours, so they read a copy taken before any is written.
  pool::parallel_rows(image.height, [&](std::size_t y) {
    std::memcpy(copy + y * row_len, data + y * row_len, row_len * sizeof(float));
  });
  const WeaveRows rows(copy, fr);
  pool::parallel_rows(image.height, [&](std::size_t y) {
    float* row = data + y * row_len;
    rows.row(y, row);
    follow_up(row, y, 0, w);
  });
}

}  // namespace kinoro::film
