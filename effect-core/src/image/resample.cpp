// Area-average reduction and pixel-centre bilinear stretching, and the two
// operations built on them.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "kinoro/common/double_lanes.h"

#include "kinoro/common/lanes.h"
#include "kinoro/common/numerics.h"
#include "kinoro/common/pool.h"
#include "kinoro/image/image_buf.h"

namespace kinoro {

namespace {

// Where each output pixel of a reduction reads along one axis: its first source pixel
// and how many, for n_out output pixels over n_in source pixels.
struct Span {
  std::size_t first;
  std::size_t count;
};

std::vector<Span> spans_of(std::size_t n_in, std::size_t n_out) {
  const double s = static_cast<double>(n_in) / static_cast<double>(n_out);
  std::vector<Span> spans(n_out);
  for (std::size_t i = 0; i < n_out; ++i) {
    const auto first = num::sat_cast<std::size_t>(std::floor(s * static_cast<double>(i)));
    const auto end = num::sat_cast<std::size_t>(std::ceil(s * static_cast<double>(i + 1)));
    spans[i] = {first, std::max(first + 1, std::min(n_in, end)) - first};
  }
  return spans;
}

// The weight of each source pixel in an average of rows × columns of them.
inline double inverse_count(std::size_t rows, std::size_t columns) {
  return 1.0 / static_cast<double>(rows * columns);
}

// Where a lane form reads column t of an output pixel's span, for t below the widest
// span: the sample offset of the pixel in a row, and whether it belongs to the span
// (keep all bits set) or lies past it (keep 0; the offset then repeats the span's last
// pixel, so that every read stays in the row and no branch depends on the span).
struct Tap {
  std::size_t at;
  std::int32_t keep;
};

// The taps of every output pixel of a row, `widest` each.
std::vector<Tap> taps_of(const std::vector<Span>& cols, std::size_t widest) {
  std::vector<Tap> taps(cols.size() * widest);
  for (std::size_t i = 0; i < cols.size(); ++i) {
    const Span& c = cols[i];
    for (std::size_t t = 0; t < widest; ++t) {
      taps[i * widest + t] = {(c.first + std::min(t, c.count - 1)) * 4, t < c.count ? -1 : 0};
    }
  }
  return taps;
}

// Output pixels of one row, whole pixels side by side in the lanes: each vector of doubles
// D holds kPer pixels (one in D4, two in D8), kVectors vectors at a time. Every lane sums
// its channel over the rows y0..y1 and, in each, over the `widest` taps of its pixel:
// the taps past its span add +0, which changes nothing (a sum from +0 is never -0), so
// each channel adds the same values in the same order as the one-channel form.
template <class D, int kVectors>
KN_LANE void box_pixels(const float* src, std::size_t width, std::size_t y0, std::size_t y1,
                        const Span* cols, const Tap* taps, std::size_t widest, float* o) {
  constexpr int kPer = static_cast<int>(sizeof(D) / (4 * sizeof(double)));
  using F = std::conditional_t<kPer == 1, lanes::F4, lanes::F8>;
  D sum[kVectors];
  for (int v = 0; v < kVectors; ++v) sum[v] = D{};
  for (std::size_t y = y0; y < y1; ++y) {
    const float* row = src + y * width * 4;
    for (std::size_t t = 0; t < widest; ++t) {
      for (int v = 0; v < kVectors; ++v) {
        const auto pixel = [&](int p) __attribute__((always_inline)) {
          const Tap& tap = taps[static_cast<std::size_t>(v * kPer + p) * widest + t];
          return lanes::as<lanes::F4>(lanes::as<lanes::I4>(lanes::load<lanes::F4>(row + tap.at)) &
                                      (lanes::I4{} + tap.keep));
        };
        F f;
        if constexpr (kPer == 1) {
          f = pixel(0);
        } else {
          f = __builtin_shufflevector(pixel(0), pixel(1), 0, 1, 2, 3, 4, 5, 6, 7);
        }
        sum[v] = sum[v] + lanes::cvt<D>(f);
      }
    }
  }
  for (int v = 0; v < kVectors; ++v) {
    D inv;
    for (int k = 0; k < 4 * kPer; ++k) inv[k] = inverse_count(y1 - y0, cols[v * kPer + k / 4].count);
    // A double beyond the float range converts to the largest float or an infinity by
    // the same rounding as num::to_f32.
    const F mean = __builtin_convertvector(sum[v] * inv, F);
    lanes::store(o + v * kPer * 4, mean);
  }
}

// One output row: groups of kVectors vectors of D while they last, then one pixel at a
// time.
template <class D, int kVectors>
KN_LANE void box_row_lanes(const float* src, std::size_t width, std::size_t y0, std::size_t y1,
                           const Span* cols, const Tap* taps, std::size_t nw, std::size_t widest,
                           float* o) {
  constexpr std::size_t kPixels = kVectors * sizeof(D) / (4 * sizeof(double));
  std::size_t i = 0;
  for (; i + kPixels <= nw; i += kPixels) {
    box_pixels<D, kVectors>(src, width, y0, y1, cols + i, taps + i * widest, widest, o + i * 4);
  }
  for (; i < nw; ++i) {
    box_pixels<lanes::D4, 1>(src, width, y0, y1, cols + i, taps + i * widest, widest, o + i * 4);
  }
}

__attribute__((target("avx512f,avx512dq,avx512bw,avx512vl"))) void box_row_avx512(
    const float* src, std::size_t width, std::size_t y0, std::size_t y1, const Span* cols,
    const Tap* taps, std::size_t nw, std::size_t widest, float* o) {
  box_row_lanes<lanes::D8, 2>(src, width, y0, y1, cols, taps, nw, widest, o);
}

__attribute__((target("avx2"))) void box_row_avx2(const float* src, std::size_t width,
                                                  std::size_t y0, std::size_t y1,
                                                  const Span* cols, const Tap* taps,
                                                  std::size_t nw, std::size_t widest, float* o) {
  box_row_lanes<lanes::D4, 2>(src, width, y0, y1, cols, taps, nw, widest, o);
}

void box_row_sse(const float* src, std::size_t width, std::size_t y0, std::size_t y1,
                 const Span* cols, const Tap* taps, std::size_t nw, std::size_t widest,
                 float* o) {
  box_row_lanes<lanes::D4, 2>(src, width, y0, y1, cols, taps, nw, widest, o);
}

// One channel at a time, in the order of the lane forms.
void box_row_scalar(const float* src, std::size_t width, std::size_t y0, std::size_t y1,
                    const Span* cols, std::size_t nw, float* o) {
  for (std::size_t i = 0; i < nw; ++i, o += 4) {
    const Span& c = cols[i];
    double sum[4] = {0.0, 0.0, 0.0, 0.0};
    for (std::size_t y = y0; y < y1; ++y) {
      const float* p = src + (y * width + c.first) * 4;
      for (std::size_t x = 0; x < c.count; ++x, p += 4) {
        for (int k = 0; k < 4; ++k) sum[k] += static_cast<double>(p[k]);
      }
    }
    const double inv = inverse_count(y1 - y0, c.count);
    for (int k = 0; k < 4; ++k) o[k] = num::to_f32(sum[k] * inv);
  }
}

// The area average of the pixels of `src` that fall in each pixel of `out` (one output row
// per job): each channel summed in double precision, row by row and within a row from
// left to right. The spans of the columns and their taps are worked out once.
void box_into(const ImageBuf& src, ImageBuf& out) {
  const std::size_t width = src.width, height = src.height;
  const std::size_t nw = out.width, nh = out.height;
  if (nw == 0 || nh == 0 || width == 0 || height == 0) return;
  const std::vector<Span> cols = spans_of(width, nw);
  const std::vector<Span> rows = spans_of(height, nh);
  std::size_t widest = 0;
  for (const Span& c : cols) widest = std::max(widest, c.count);
  const lanes::Path path = lanes::path();
  const std::vector<Tap> taps = path == lanes::Path::Scalar ? std::vector<Tap>{} : taps_of(cols, widest);
  const float* data = src.data.data();
  float* samples = out.data.data();
  pool::parallel_rows(nh, [&](std::size_t j) {
    const std::size_t y0 = rows[j].first;
    const std::size_t y1 = y0 + rows[j].count;
    float* o = samples + j * nw * 4;
    switch (path) {
      case lanes::Path::Avx512:
        box_row_avx512(data, width, y0, y1, cols.data(), taps.data(), nw, widest, o);
        break;
      case lanes::Path::Avx2:
        box_row_avx2(data, width, y0, y1, cols.data(), taps.data(), nw, widest, o);
        break;
      case lanes::Path::Sse2:
        box_row_sse(data, width, y0, y1, cols.data(), taps.data(), nw, widest, o);
        break;
      case lanes::Path::Scalar:
        box_row_scalar(data, width, y0, y1, cols.data(), nw, o);
        break;
    }
  });
}

// The source format's grid of samples, every one written by box_into; its storage comes
// from the process's spare pool, so a stream of frames reduces into memory already mapped.
ImageBuf grid_of(std::size_t w, std::size_t h, Space space) {
  ImageBuf grid;
  grid.width = w;
  grid.height = h;
  grid.space = space;
  grid.data.resize(w * h * 4);
  return grid;
}

}  // namespace

ImageBuf ImageBuf::resize_box(std::size_t nw, std::size_t nh) const {
  ImageBuf out(nw, nh, space);
  box_into(*this, out);
  return out;
}

ImageBuf ImageBuf::resize_bilinear(std::size_t nw, std::size_t nh) const {
  ImageBuf out(nw, nh, space);
  resize_bilinear_into(out);
  return out;
}

namespace {

// Where an output column reads: two source pixels (as sample offsets) and the weight of
// the second.
struct Column {
  std::size_t x0, x1;
  float fx;
};

// The stretch of one channel (float), one pixel (F4) or two pixels (F8): across the
// columns on the upper and the lower row, then down between them.
template <class T>
KN_LANE T stretched(T a, T b, T c, T d, T fx, float fy) {
  const T top = a + fx * (b - a);
  const T bottom = c + fx * (d - c);
  return top + fy * (bottom - top);
}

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
  template <class V>
  KN_LANE void pixels(float* o, V value) const {
    const V old = lanes::load<V>(o);
    lanes::store(o, lanes::sel(lanes::alpha_lanes<V>(), old, old + amount * (value - old)));
  }
};

// One output row, a channel at a time.
template <class Store>
void stretch_row_scalar(const Column* columns, std::size_t nw, const float* row0,
                        const float* row1, float fy, float* o, const Store& store) {
  for (std::size_t x = 0; x < nw; ++x, o += 4) {
    const Column& col = columns[x];
    for (int k = 0; k < 4; ++k) {
      store(o, k, stretched(row0[col.x0 + k], row0[col.x1 + k], row1[col.x0 + k],
                            row1[col.x1 + k], col.fx, fy));
    }
  }
}

// One output row, whole pixels in the lanes: two per F8 while they last, then one per
// F4.
template <class V, class Store>
KN_LANE void stretch_row_lanes(const Column* columns, std::size_t nw, const float* row0,
                               const float* row1, float fy, float* o, const Store& store) {
  using lanes::F4;
  std::size_t x = 0;
  if constexpr (lanes::kWidth<V> == 8) {
    const auto pair = [](const float* p, std::size_t first, std::size_t second) {
      const F4 lo = lanes::load<F4>(p + first);
      const F4 hi = lanes::load<F4>(p + second);
      return __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7);
    };
    for (; x + 2 <= nw; x += 2) {
      const Column& c0 = columns[x];
      const Column& c1 = columns[x + 1];
      const V fx = {c0.fx, c0.fx, c0.fx, c0.fx, c1.fx, c1.fx, c1.fx, c1.fx};
      store.pixels(o + x * 4,
                   stretched(pair(row0, c0.x0, c1.x0), pair(row0, c0.x1, c1.x1),
                             pair(row1, c0.x0, c1.x0), pair(row1, c0.x1, c1.x1), fx, fy));
    }
  }
  for (; x < nw; ++x) {
    const Column& col = columns[x];
    store.pixels(o + x * 4,
                 stretched(lanes::load<F4>(row0 + col.x0), lanes::load<F4>(row0 + col.x1),
                           lanes::load<F4>(row1 + col.x0), lanes::load<F4>(row1 + col.x1),
                           F4{} + col.fx, fy));
  }
}

template <class Store>
__attribute__((target("avx2"))) void stretch_row_avx2(const Column* columns, std::size_t nw,
                                                      const float* row0, const float* row1,
                                                      float fy, float* o, const Store& store) {
  stretch_row_lanes<lanes::F8>(columns, nw, row0, row1, fy, o, store);
}

template <class Store>
void stretch_row_sse(const Column* columns, std::size_t nw, const float* row0,
                     const float* row1, float fy, float* o, const Store& store) {
  stretch_row_lanes<lanes::F4>(columns, nw, row0, row1, fy, o, store);
}

// Pixel-centre bilinear stretch of `src` to the size of `out`; every output sample goes
// through `store` (Overwrite or MixToward).
template <class Store>
void stretch_bilinear(const ImageBuf& src, ImageBuf& out, const Store& store) {
  const std::size_t width = src.width;
  const std::size_t height = src.height;
  const std::size_t nw = out.width;
  const std::size_t nh = out.height;
  if (nw == 0 || nh == 0 || width == 0 || height == 0) return;
  const float sx = static_cast<float>(width) / static_cast<float>(nw);
  const float sy = static_cast<float>(height) / static_cast<float>(nh);
  const std::size_t last_x = width - 1;
  const std::size_t last_y = height - 1;
  // Every row reads the same source columns with the same weights: worked out once.
  std::vector<Column> columns(nw);
  for (std::size_t x = 0; x < nw; ++x) {
    const float u = num::max_num((static_cast<float>(x) + 0.5f) * sx - 0.5f, 0.0f);
    const std::size_t x0 = std::min(num::sat_cast<std::size_t>(std::floor(u)), last_x);
    columns[x] = {x0 * 4, std::min(x0 + 1, last_x) * 4, u - static_cast<float>(x0)};
  }
  const float* data = src.data.data();
  float* samples = out.data.data();
  const lanes::Path path = lanes::path();
  pool::parallel_rows(nh, [&](std::size_t y) {
    const float v = num::max_num((static_cast<float>(y) + 0.5f) * sy - 0.5f, 0.0f);
    const std::size_t y0 = std::min(num::sat_cast<std::size_t>(std::floor(v)), last_y);
    const std::size_t y1 = std::min(y0 + 1, last_y);
    const float fy = v - static_cast<float>(y0);
    const float* row0 = data + y0 * width * 4;
    const float* row1 = data + y1 * width * 4;
    float* o = samples + y * nw * 4;
    switch (path) {
      case lanes::Path::Avx512:
      case lanes::Path::Avx2:
        stretch_row_avx2(columns.data(), nw, row0, row1, fy, o, store);
        break;
      case lanes::Path::Sse2:
        stretch_row_sse(columns.data(), nw, row0, row1, fy, o, store);
        break;
      case lanes::Path::Scalar:
        stretch_row_scalar(columns.data(), nw, row0, row1, fy, o, store);
        break;
    }
  });
}

}  // namespace

void ImageBuf::resize_bilinear_into(ImageBuf& out) const {
  stretch_bilinear(*this, out, Overwrite{});
}

ImageBuf ImageBuf::downscale_to_fit(std::size_t max_side) const {
  const std::size_t longer = std::max(width, height);
  if (max_side == 0 || longer <= max_side) return *this;
  const double s = static_cast<double>(max_side) / static_cast<double>(longer);
  const auto side = [&](std::size_t n) {
    const double r = num::round_away(s * static_cast<double>(n));
    return std::max<std::size_t>(num::sat_cast<std::size_t>(r), 1);
  };
  return resize_box(side(width), side(height));
}

ImageBuf ImageBuf::resample_through(std::size_t grid_width, std::size_t grid_height) const {
  if (grid_width == 0) grid_width = 1;
  if (grid_height == 0) grid_height = 1;
  if (width <= grid_width && height <= grid_height) return *this;
  const ImageBuf small = resize_box(std::min(grid_width, width), std::min(grid_height, height));
  return small.resize_bilinear(width, height);
}

void ImageBuf::resample_through_in_place(std::size_t grid_width, std::size_t grid_height) {
  if (grid_width == 0) grid_width = 1;
  if (grid_height == 0) grid_height = 1;
  if (width <= grid_width && height <= grid_height) return;
  // The picture is only read to make the small grid, so the stretch can overwrite it.
  ImageBuf grid = grid_of(std::min(grid_width, width), std::min(grid_height, height), space);
  box_into(*this, grid);
  grid.resize_bilinear_into(*this);
}

void ImageBuf::mix_resampled_through(std::size_t grid_width, std::size_t grid_height,
                                     float amount) {
  if (grid_width == 0) grid_width = 1;
  if (grid_height == 0) grid_height = 1;
  const MixToward mix{amount};
  if (width <= grid_width && height <= grid_height) {
    // The resampled picture is the picture itself; mixing still runs so that
    // non-finite samples turn out as they would against a copy.
    const std::size_t n = data.size();
    for (std::size_t i = 0; i < n; i += 4) {
      for (int k = 0; k < 3; ++k) mix(data.data() + i, k, data[i + static_cast<std::size_t>(k)]);
    }
    return;
  }
  // The picture is only read to make the small grid, so the stretch can mix into it.
  ImageBuf grid = grid_of(std::min(grid_width, width), std::min(grid_height, height), space);
  box_into(*this, grid);
  stretch_bilinear(grid, *this, mix);
}

}  // namespace kinoro
