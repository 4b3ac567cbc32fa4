// Gate weave and flicker: the whole frame shifts by a fraction of a pixel or more, and
// its brightness pumps. Both map rows of the frame as it was to rows of the result, so
// the softness stage can take its rows straight from here without a shifted copy.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "film_stages.h"
#include "kinoro/common/lanes.h"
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
    weights.assign(width + 16, 0.0f);
    for (std::size_t x = 0; x < width; ++x) {
      cols[x] = weave_tap(x, fr.dx, width);
      weights[x] = cols[x].f;
    }
    for (std::size_t x = 0; x < width; ++x) {
      const bool joins = x > 0 && cols[x].i1 == cols[x].i0 + 1 &&
                         cols[x - 1].i1 == cols[x - 1].i0 + 1 && cols[x].i0 == cols[x - 1].i0 + 1;
      if (!joins) run_start.push_back(x);
    }
    run_start.push_back(width);
  }
}

namespace {

// The weights of the kWidth<V> / 4 pixels from w[0], each in its pixel's four lanes.
template <class V>
KN_LANE V per_pixel(const float* w) {
  if constexpr (lanes::kWidth<V> == 8) {
    const lanes::F4 f = lanes::load<lanes::F4>(w);
    return __builtin_shufflevector(f, f, 0, 0, 0, 0, 1, 1, 1, 1);
  } else {
    return V{} + w[0];
  }
}

}  // namespace

void WeaveRows::row(std::size_t y, float* out) const {
  const std::size_t row_len = width * 4;
  const float g = gain;
  const float* own = src + y * row_len;
  if (!weave) {
    if (!flicker) {
      if (out != own) std::memcpy(out, own, row_len * sizeof(float));
      return;
    }
    lanes::by_path([&](auto lane) __attribute__((always_inline)) {
      lanes::map_rgb<typename decltype(lane)::type>(own, out, width,
                                                    [g](auto v) __attribute__((always_inline)) { return v * g; });
    });
    return;
  }
  const WeaveTap ty = weave_tap(y, dy, height);
  const float* r0 = src + ty.i0 * row_len;
  const float* r1 = src + ty.i1 * row_len;
  const float fy = ty.f;
  // R, G and B get the bilinear mix, alpha is put back from the pixel's own source. The
  // pixels of a vector whose taps are consecutive columns read their neighbours as whole
  // vectors; the others one pixel at a time.
  lanes::by_path([&](auto lane) __attribute__((always_inline)) {
    using V = typename decltype(lane)::type;
    constexpr std::size_t k = lanes::kWidth<V>;
    constexpr std::size_t per = k / 4;  // pixels per vector
    // Copies of everything the loop reads, so that its stores cannot be taken to change
    // them.
    const bool flicker_on = flicker;
    const float fy1 = 1.0f - fy;
    const auto mix = [r0, r1, own, out, fy, fy1, g, flicker_on](auto u, std::size_t x, std::size_t i0,
                                                                std::size_t i1, auto fx)
                         __attribute__((always_inline)) {
      using U = decltype(u);
      const U top = (1.0f - fx) * lanes::load<U>(r0 + i0 * 4) + fx * lanes::load<U>(r0 + i1 * 4);
      const U bottom = (1.0f - fx) * lanes::load<U>(r1 + i0 * 4) + fx * lanes::load<U>(r1 + i1 * 4);
      U v = fy1 * top + fy * bottom;
      if (flicker_on) v = v * g;
      lanes::store(out + x * 4, lanes::sel(lanes::alpha_lanes<U>(), lanes::load<U>(own + x * 4), v));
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
          const std::size_t i0 = first + (x - begin);
          mix(V{}, x, i0, i0 + 1, per_pixel<V>(weight + x));
        }
        for (; x < end; ++x) mix(lanes::F4{}, x, taps[x].i0, taps[x].i1, taps[x].f);
      }
    }
    for (; x < width; ++x) {
      if constexpr (per >= 1) {
        mix(lanes::F4{}, x, taps[x].i0, taps[x].i1, taps[x].f);
      } else {
        const WeaveTap& t = taps[x];
        for (std::size_t c = 0; c < 3; ++c) {
          const float top = (1.0f - t.f) * r0[t.i0 * 4 + c] + t.f * r0[t.i1 * 4 + c];
          const float bottom = (1.0f - t.f) * r1[t.i0 * 4 + c] + t.f * r1[t.i1 * 4 + c];
          const float v = (1.0f - fy) * top + fy * bottom;
          out[x * 4 + c] = flicker ? v * g : v;
        }
        out[x * 4 + 3] = own[x * 4 + 3];
      }
    }
  });
}

void apply_weave_and_flicker(ImageBuf& image, const FilmFrame& fr, float* copy,
                             const Then& then) {
  const std::size_t w = image.width;
  const std::size_t row_len = w * 4;
  float* data = image.data.data();
  if (!fr.weave) {
    // Each row only reads itself: in place.
    const WeaveRows rows(data, fr);
    pool::parallel_rows(image.height, [&](std::size_t y) {
      float* row = data + y * row_len;
      rows.row(y, row);
      then(row, y, 0, w);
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
    then(row, y, 0, w);
  });
}

}  // namespace kinoro::film
