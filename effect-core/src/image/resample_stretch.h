#pragma once
// Pixel-centre bilinear stretching, made by a plan worked out once for the two sizes, and
// the stores that take its samples: what the bilinear resize and the resample through a
// coarser grid share.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "kinoro/common/detail/double_lanes.h"
#include "kinoro/common/detail/lanes.h"
#include "kinoro/common/numerics.h"
#include "kinoro/image/image_buf.h"

namespace kinoro::resample {

// Where an output column reads: two source pixels (as sample offsets) and the weight of
// the second.
struct Column {
  std::size_t x0, x1;
  float fx;
};

// The output sample takes the stretched value.
struct Overwrite {
  KN_LANE void operator()(float* o, int k, float value) const { o[k] = value; }
  template <class V>
  KN_LANE void pixels(float* o, V value) const {
    lanes::store(o, value);
  }
};

// R, G and B move toward the stretched value by `amount` (x + amount × (r − x)); alpha
// stays.
struct MixToward {
  float amount;
  KN_LANE void operator()(float* o, int k, float value) const {
    if (k < 3) o[k] = o[k] + amount * (value - o[k]);
  }
  // Alpha is put back by bit operations rather than a selection, which GCC would take
  // apart lane by lane at sixteen lanes (see lanes::by_widest_path).
  template <class V>
  KN_LANE void pixels(float* o, V value) const {
    using I = lanes::IntOf<V>;
    const V old = lanes::load<V>(o);
    const I alpha = lanes::alpha_lanes<V>();
    const V mixed = old + amount * (value - old);
    lanes::store(o, lanes::as<V>((lanes::as<I>(old) & alpha) | (lanes::as<I>(mixed) & ~alpha)));
  }
};

// The resample at `amount` through its store: the resampled picture itself at 1 or more,
// a mix toward it below 1. f(store) is called with Overwrite or MixToward.
template <class F>
void with_store(float amount, F&& f) {
  if (amount >= 1.0f) {
    f(Overwrite{});
  } else {
    f(MixToward{amount});
  }
}

// Pixel-centre bilinear stretch of a picture `width` × `height` to `nw` × `nh`: every row
// reads the same source columns with the same weights, worked out once here;
// sources(y) are the source rows of output row y.
struct StretchPlan {
  // The two source rows an output row reads and the weight of the second.
  struct Sources {
    std::size_t y0, y1;
    float fy;
  };

  StretchPlan(std::size_t width, std::size_t height, std::size_t out_w, std::size_t out_h);

  Sources sources(std::size_t y) const {
    const float v = num::max_num((static_cast<float>(y) + 0.5f) * sy - 0.5f, 0.0f);
    const std::size_t y0 = std::min(num::sat_cast<std::size_t>(std::floor(v)), last_y);
    return {y0, std::min(y0 + 1, last_y), v - static_cast<float>(y0)};
  }

  std::size_t nw;
  float sy;
  std::size_t last_y;
  std::vector<Column> columns;
  std::vector<float> fx4;  // each column's weight, four times
  std::size_t paired = 0;  // the leading columns that read two pixels side by side
  lanes::Path path;
};

// The stretch of `src` to the size of `out` by a plan made for their sizes; every output
// sample goes through `store` (Overwrite or MixToward). row(y) makes output row y.
template <class Store>
class Stretch {
 public:
  using Sources = StretchPlan::Sources;

  Stretch(const ImageBuf& src, ImageBuf& out, const StretchPlan& plan, const Store& store)
      : data_(src.data.data()),
        width_(src.width),
        samples_(out.data.data()),
        plan_(plan),
        store_(store) {}

  Sources sources(std::size_t y) const { return plan_.sources(y); }

  void row(std::size_t y) const;

  // Source row `row` stretched across into `wide` (nw × 4 floats): what every output row
  // that reads it starts from.
  void across_into(const float* row, float* wide) const;

  // Output row y made from its two source rows (`at`, its sources(y)) stretched across
  // (across_into) at `top` and `bottom`: the same samples as row(y).
  void down_from(std::size_t y, const Sources& at, const float* top, const float* bottom) const;

 private:
  const float* data_;
  std::size_t width_;
  float* samples_;
  const StretchPlan& plan_;
  Store store_;
};

extern template class Stretch<Overwrite>;
extern template class Stretch<MixToward>;

}  // namespace kinoro::resample
