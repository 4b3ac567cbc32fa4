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
    for (std::size_t x = 0; x < width; ++x) cols[x] = weave_tap(x, fr.dx, width);
  }
}

void WeaveRows::row(std::size_t y, float* out) const {
  const std::size_t row_len = width * 4;
  const float g = gain;
  if (!weave) {
    const float* p = src + y * row_len;
    for (std::size_t x = 0; x < row_len; x += 4) {
      out[x] = flicker ? p[x] * g : p[x];
      out[x + 1] = flicker ? p[x + 1] * g : p[x + 1];
      out[x + 2] = flicker ? p[x + 2] * g : p[x + 2];
      out[x + 3] = p[x + 3];
    }
    return;
  }
  const WeaveTap ty = weave_tap(y, dy, height);
  const float* r0 = src + ty.i0 * row_len;
  const float* r1 = src + ty.i1 * row_len;
  const float fy = ty.f;
  const float* own = src + y * row_len;
  using lanes::F4;
  using lanes::load;
  // One pixel's four samples per vector: R, G and B get the bilinear mix, alpha is put
  // back from the pixel's own source.
  for (std::size_t x = 0; x < width; ++x) {
    const WeaveTap& tx = cols[x];
    const float fx = tx.f;
    const F4 top = (1.0f - fx) * load<F4>(r0 + tx.i0 * 4) + fx * load<F4>(r0 + tx.i1 * 4);
    const F4 bottom = (1.0f - fx) * load<F4>(r1 + tx.i0 * 4) + fx * load<F4>(r1 + tx.i1 * 4);
    F4 v = (1.0f - fy) * top + fy * bottom;
    if (flicker) v = v * g;
    float* o = out + x * 4;
    o[0] = v[0];
    o[1] = v[1];
    o[2] = v[2];
    o[3] = own[x * 4 + 3];
  }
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
      then(row, y, 0, w, w);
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
    then(row, y, 0, w, w);
  });
}

}  // namespace kinoro::film
