// Lens: chromatic aberration (red magnified about the centre, blue shrunk) and a
// horizontal blur that grows towards the corners.

#include <cmath>
#include <vector>

#include "kinoro/common/detail/cache_ahead.h"
#include "kinoro/common/numerics.h"
#include "kinoro/common/pool.h"
#include "kinoro/common/spare_pool.h"
#include "stages.h"
#include "taps.h"

namespace kinoro::camcorder {

namespace {

// A ring of at most this many rows besides a row group's: past it, every source row goes
// into the planes.
constexpr std::size_t kMostReach = 8;

// The red and blue taps of row y: the rows the aberration reads for it.
struct RowTaps {
  Tap red, blue;
};
RowTaps row_taps(const LensPlan& p, std::size_t y) {
  const float dy = static_cast<float>(y) - p.cy;
  return {tap(p.cy + dy * p.grow, p.h), tap(p.cy + dy * p.shrink, p.h)};
}

// f(r) for each source row r that row y reads.
template <class F>
void each_source_row(const RowTaps& t, F&& f) {
  f(t.red.i0);
  f(t.red.i1);
  f(t.blue.i0);
  f(t.blue.i1);
}

}  // namespace

LensPlan lens_plan(const CamcorderResolved& res, const Frame& f, std::size_t w, std::size_t h) {
  LensPlan p;
  const float ca = f.a * res.chromaticAberration;
  p.cs = num::clamp(f.a * res.cornerSoftness, 0.0f, 1.0f);
  p.aberration = ca > 1e-5f;
  p.soften = p.cs > 0.001f;
  p.on = p.aberration || p.soften;
  p.w = w;
  p.h = h;
  p.radius = p.soften ? radius_px(f.sx * (p.cs * 6.0f) + 2.0f) : 0;
  p.cx = static_cast<float>(w) * 0.5f;
  p.cy = static_cast<float>(h) * 0.5f;
  p.max_r = num::max_num(std::sqrt(p.cx * p.cx + p.cy * p.cy), 1.0f);
  p.grow = 1.0f + ca;
  p.shrink = 1.0f - ca;
  if (p.aberration) {
    // The same for every frame of the same height and magnifications: walked once for
    // them on each thread.
    struct Reach {
      TableKey<3> key;
      std::size_t rows = 0;
    };
    thread_local Reach known;
    const TableKey<3>::Inputs inputs = {h, key_bits(p.grow), key_bits(p.shrink)};
    if (!known.key.same(inputs)) {
      known.key.forget();
      std::size_t reach = 0;
      for (std::size_t y = 0; y < h; ++y) {
        each_source_row(row_taps(p, y), [&](std::size_t r) {
          const std::size_t d = r > y ? r - y : y - r;
          if (d > reach) reach = d;
        });
      }
      known.rows = reach;
      known.key.set(inputs);
    }
    p.reach = known.rows;
    // A group's rows, and the rows its taps reach before and after it.
    if (p.reach <= kMostReach) p.window = kRowGroup + 2 * p.reach;
  }
  return p;
}

namespace {

// The calling thread's column tables and the rows the planes hold, kept between frames
// (until the spare pool lets them go) and made again only when what they are made from
// changes.
struct ColumnTables {
  ColumnTaps red, blue;
  std::vector<float> dx2;
  std::vector<std::uint8_t> shared;
  std::vector<std::size_t> rows;
  TableKey<1> dx2_key;   // width
  TableKey<4> taps_key;  // width, lanes, magnifications
  TableKey<4> rows_key;  // height, band, magnifications
};

ColumnTables& column_tables() {
  thread_local spare::ThreadCache<ColumnTables> t;
  return t.get();
}

// Source row `row` (RGBA) sampled at the red and blue taps into red and blue (w each).
void sample_source_row(const LensPlan& p, const float* row, float* red, float* blue,
                       lanes::Path path) {
  float* split_red = scratch(0, p.w);
  float* split_blue = scratch(1, p.w);
  lanes::on_widest_path(path, [&](auto width) __attribute__((always_inline)) {
    using V = typename decltype(width)::type;
    split_red_blue<V>(row, split_red, split_blue, p.w);
    sample_row<V>(split_red, *p.red_taps, red, p.w);
    sample_row<V>(split_blue, *p.blue_taps, blue, p.w);
  });
}

// The samples of source row r for a row of the window's band: its own band's from the
// ring, another band's from the plane.
const float* source(const LensPlan& p, const LensWindow& win, const float* plane,
                    const float* ring, std::size_t r) {
  if (r >= win.y0 && r < win.y1) return ring + (r % p.window) * p.w;
  return plane + r * p.w;
}

// The values of the plan that lens_pixels reads on every block.
struct LensRowValues {
  bool aberration, soften;
  float cs, max_r;
  const float* dx2;
};
LensRowValues row_values(const LensPlan& p) {
  return {p.aberration, p.soften, p.cs, p.max_r, p.dx2};
}

// The corner blend's weight of a column whose (x − cx)² is dx2 on a row whose (y − cy)²
// is dy2.
template <class T>
KN_LANE T corner_weight(const LensRowValues& p, T dx2, float dy2) {
  const T q_r = lanes::sqrt(dx2 + dy2) / p.max_r;
  return lanes::clamp((q_r * q_r) * p.cs, 0.0f, 1.0f);
}

// The corner weights of every column of a row into k (w floats). Columns x and w − x lie
// equally far from the centre (cx = w/2: their (x − cx)² are the same float), so each
// weight of the row's right half goes to its mirror column too, and the square roots and
// divisions, which held up the row's pixels, run for half the columns.
template <class V>
KN_LANE void corner_weights(const LensRowValues& p, float dy2, float* k, std::size_t w) {
  constexpr std::size_t n = lanes::kWidth<V>;
  std::size_t x = w / 2;
  if constexpr (n > 1) {
    lanes::IntOf<V> reversed;
    for (std::size_t j = 0; j < n; ++j) reversed[j] = static_cast<std::int32_t>(n - 1 - j);
    for (; x + n <= w; x += n) {
      const V kx = corner_weight(p, lanes::load<V>(p.dx2 + x), dy2);
      lanes::store(k + x, kx);
      lanes::store(k + (w - x - (n - 1)), lanes::pick(kx, reversed));
    }
  }
  for (; x < w; ++x) k[x] = k[w - x] = corner_weight(p, p.dx2[x], dy2);
  k[0] = corner_weight(p, p.dx2[0], dy2);  // the one column without a mirror
}

// The lens on one row: red and blue from the sampled source rows between the row's two
// neighbouring source rows, then the corner blend with the row's blurred copy (its
// weights worked out into `weights`, w floats), then the tail (its excess into the row's
// `excess`). With `ahead`, a frame row that the band samples next: each block asks for
// its pixels in the same columns, so that they come from memory while this row's
// arithmetic runs rather than when they are sampled.
template <class V>
KN_LANE void lens_pixels(const LensPlan& plan, const LensWindow& win, float* row, std::size_t y,
                         const float* blurred, float* weights, const RowTail& row_tail,
                         float* excess, const float* ahead) {
  // The row's values held as locals, which the stores to the row cannot change: the
  // loop keeps them in registers instead of reading them from memory on every block.
  const LensRowValues p = row_values(plan);
  const RowTail tail = row_tail;
  const float dy = static_cast<float>(y) - plan.cy;
  const float dy2 = dy * dy;
  const RowTaps taps = p.aberration ? row_taps(plan, y) : RowTaps{};
  const Tap tr = taps.red;
  const Tap tb = taps.blue;
  const float* r0 = p.aberration ? source(plan, win, plan.red, win.red, tr.i0) : nullptr;
  const float* r1 = p.aberration ? source(plan, win, plan.red, win.red, tr.i1) : nullptr;
  const float* b0 = p.aberration ? source(plan, win, plan.blue, win.blue, tb.i0) : nullptr;
  const float* b1 = p.aberration ? source(plan, win, plan.blue, win.blue, tb.i1) : nullptr;
  if (p.soften) corner_weights<V>(p, dy2, weights, plan.w);
  each_block<V>(plan.w, [&](auto width, std::size_t x) __attribute__((always_inline)) {
    using T = typename decltype(width)::type;
    if constexpr (lanes::kWidth<T> > 1) {
      if (ahead != nullptr) {
        cache::span_to_read<cache::Keep::kSecondLevel>(ahead + x * 4, 4 * lanes::kWidth<T>);
      }
    }
    Pixels<T> q = load_px<T>(row + x * 4);
    if (p.aberration) {
      q.r = (1.0f - tr.f) * lanes::load<T>(r0 + x) + tr.f * lanes::load<T>(r1 + x);
      q.b = (1.0f - tb.f) * lanes::load<T>(b0 + x) + tb.f * lanes::load<T>(b1 + x);
    }
    if (p.soften) {
      const T k = lanes::load<T>(weights + x);
      const auto blend = k > 0.0001f;
      const Pixels<T> s = load_px<T>(blurred + x * 4);
      q.r = lanes::sel(blend, (1.0f - k) * q.r + k * s.r, q.r);
      q.g = lanes::sel(blend, (1.0f - k) * q.g + k * s.g, q.g);
      q.b = lanes::sel(blend, (1.0f - k) * q.b + k * s.b, q.b);
    }
    row_tail_px(tail, q, excess, x);
    store_px(row + x * 4, q);
  });
}

}  // namespace

std::size_t lens_band_rows(std::size_t h) {
  return pool::even_rounds_job_size(h, kLeastLensBand, kMostLensBand, pool::max_threads());
}

void lens_prepare(LensPlan& p, const ImageBuf& image, std::size_t band, lanes::Path path) {
  const std::size_t w = p.w;
  const std::size_t h = p.h;
  ColumnTables& t = column_tables();
  if (!t.dx2_key.same({w})) {
    t.dx2_key.forget();
    fit(t.dx2, w);
    for (std::size_t x = 0; x < w; ++x) {
      const float dx = static_cast<float>(x) - p.cx;
      t.dx2[x] = dx * dx;
    }
    t.dx2_key.set({w});
  }
  p.dx2 = t.dx2.data();
  if (!p.aberration) return;
  const std::size_t n = lanes::lane_count<lanes::Path::Sixteen>(path);
  const TableKey<4>::Inputs columns = {w, n, key_bits(p.grow), key_bits(p.shrink)};
  if (!t.taps_key.same(columns)) {
    t.taps_key.forget();
    fill_taps(t.red, w, n, [&](std::size_t x) {
      return tap(p.cx + (static_cast<float>(x) - p.cx) * p.grow, w);
    });
    fill_taps(t.blue, w, n, [&](std::size_t x) {
      return tap(p.cx + (static_cast<float>(x) - p.cx) * p.shrink, w);
    });
    t.taps_key.set(columns);
  }
  p.red_taps = &t.red;
  p.blue_taps = &t.blue;
  // The source rows that a row of another band reads go into the planes before any row
  // of the frame changes; all of them when the rows' taps reach too far for a ring.
  p.band = p.window != 0 ? band : 0;
  const TableKey<4>::Inputs rows = {h, p.band, key_bits(p.grow), key_bits(p.shrink)};
  if (!t.rows_key.same(rows)) {
    t.rows_key.forget();
    fit(t.shared, h);
    for (std::size_t y = 0; y < h; ++y) t.shared[y] = p.band == 0 ? 1 : 0;
    if (p.band != 0) {
      for (std::size_t y = 0; y < h; ++y) {
        each_source_row(row_taps(p, y), [&](std::size_t r) {
          if (r / p.band != y / p.band) t.shared[r] = 1;
        });
      }
    }
    t.rows.clear();
    for (std::size_t y = 0; y < h; ++y) {
      if (t.shared[y] != 0) t.rows.push_back(y);
    }
    t.rows_key.set(rows);
  }
  p.red = kept_plane(kRedPlane, w * h);
  p.blue = kept_plane(kBluePlane, w * h);
  const float* data = image.data.data();
  const LensPlan& plan = p;
  pool::parallel_rows(t.rows.size(), [&](std::size_t k) {
    const std::size_t y = t.rows[k];
    sample_source_row(plan, data + y * w * 4, plan.red + y * w, plan.blue + y * w, path);
  });
}

LensWindow::LensWindow(const LensPlan& p, const float* frame_rows, std::size_t first)
    : frame(frame_rows), y0(first), next(first) {
  if (p.aberration && p.band != 0) {
    y1 = p.h - first < p.band ? p.h : first + p.band;
    red = scratch(4, p.window * p.w);
    blue = scratch(5, p.window * p.w);
  } else {
    y1 = first;  // an empty band: every source row from the planes
  }
}

void lens_rows(const LensPlan& p, float* rows, std::size_t y0, std::size_t count,
               LensWindow& win, const RowTail& tail, lanes::Path path) {
  // The band's source rows that these rows read, and the rows themselves, sampled
  // before they change.
  if (win.y1 > win.y0) {
    std::size_t need = y0 + count;
    for (std::size_t k = 0; k < count; ++k) {
      each_source_row(row_taps(p, y0 + k), [&](std::size_t r) {
        if (r >= need && r < win.y1) need = r + 1;
      });
    }
    for (; win.next < need; ++win.next) {
      const std::size_t r = win.next;
      const std::size_t slot = (r % p.window) * p.w;
      sample_source_row(p, win.frame + r * p.w * 4, win.red + slot, win.blue + slot, path);
    }
  }
  // The corner blur reads the rows as they came in: R, G and B (and alpha, unused) of
  // every pixel filtered side by side, twice.
  const std::size_t stride = p.w * 4;
  float* blurred = nullptr;
  float* weights = nullptr;
  if (p.soften) {
    weights = scratch(2, p.w);
    float* tmp = scratch(0, whole_groups(count) * stride);
    blurred = scratch(1, whole_groups(count) * stride);
    box_rows_twice<lanes::F4>(rows, tmp, blurred, stride, count, p.w, p.radius, path);
  }
  // The band's rows sampled next, one for each of these rows, asked for as they run.
  const auto ahead = [&](std::size_t k) -> const float* {
    const std::size_t r = win.next + k;
    return win.y1 > win.y0 && r < win.y1 ? win.frame + r * stride : nullptr;
  };
  lanes::on_widest_path(path, [&](auto width) __attribute__((always_inline)) {
    for (std::size_t k = 0; k < count; ++k) {
      lens_pixels<typename decltype(width)::type>(p, win, rows + k * stride, y0 + k,
                                                  blurred ? blurred + k * stride : nullptr,
                                                  weights, tail,
                                                  tail.smear.on ? tail.excess + k * p.w : nullptr,
                                                  ahead(k));
    }
  });
}

void apply_lens(ImageBuf& image, const CamcorderResolved& res, const Frame& f) {
  LensPlan p = lens_plan(res, f, image.width, image.height);
  if (!p.on) return;
  const lanes::Path path = lanes::path();
  const std::size_t band = lens_band_rows(image.height);
  lens_prepare(p, image, band, path);
  float* data = image.data.data();
  const std::size_t stride = image.width * 4;
  each_lens_band(p, data, image.height, band, [&](std::size_t y, std::size_t n, LensWindow& win) {
    lens_rows(p, data + y * stride, y, n, win, RowTail{}, path);
  });
}

}  // namespace kinoro::camcorder
