// Edge enhancement: an unsharp mask along each row on luma, with a linear term and a
// compressed term that lifts small differences into halos.

#include <bit>
#include <cmath>

#include "kinoro/common/pool.h"
#include "kinoro/image/bounded_pow.h"
#include "stages.h"

namespace kinoro::camcorder {

namespace {

// |x|^0.6 for x >= 0, correctly rounded on every lane (our own power, not the C
// library's, so the picture does not depend on the machine's libm). Sixteen lanes take
// the bounded form, whose binades hold every nonzero difference of luma values from
// 2^-30 up to 1.398, and zeros.
template <class V>
KN_LANE V halo_power(V x) {
  return color::bounded_pow::pow_on_widest<color::bounded_pow::Exponent0_6>(x);
}

// sign(d) × |d|^0.6, the sign taken from d's sign bit (copysign of the power).
template <class V>
KN_LANE V compress(V d) {
  using I = lanes::IntOf<V>;
  constexpr auto kSign = static_cast<std::int32_t>(0x80000000u);
  const I bits = std::bit_cast<I>(d);
  const I power = std::bit_cast<I>(halo_power(std::bit_cast<V>(bits & ~kSign)));
  return std::bit_cast<V>((power & ~kSign) | (bits & kSign));
}

// The mask of one row: l is the row's luma, blurred its twice-filtered luma.
template <class V>
KN_LANE void edge_pixels(const EdgePlan& p, float* row, std::size_t w, const float* l,
                         const float* blurred) {
  each_block<V>(w, [&](auto width, std::size_t x) __attribute__((always_inline)) {
    using T = typename decltype(width)::type;
    const T d = lanes::load<T>(l + x) - lanes::load<T>(blurred + x);
    const T e = p.amt * d + (p.halo * compress(d)) * 0.25f;
    const T mag = lanes::sel(e < 0.0f, -e, e);
    const auto on = mag >= 1e-5f;
    if (!lanes::any_set(on)) return;
    change_colour<T>(row + x * 4, on,
                     [&](YccOf<T>& c) __attribute__((always_inline)) { c.y = e + c.y; });
  });
}

template <class V>
KN_LANE void luma_row(const float* row, float* l, std::size_t w) {
  each_block<V>(w, [&](auto width, std::size_t x) __attribute__((always_inline)) {
    using T = typename decltype(width)::type;
    const Pixels<T> q = load_px<T>(row + x * 4);
    lanes::store(l + x, luma(q.r, q.g, q.b));
  });
}

}  // namespace

void halo_powers(const float* in, float* out, std::size_t n, lanes::Path path) {
  lanes::on_widest_path(path, [&](auto width) __attribute__((always_inline)) {
    lanes::map<typename decltype(width)::type>(
        in, out, n, [](auto x) __attribute__((always_inline)) { return compress(x); });
  });
}

EdgePlan edge_plan(const CamcorderResolved& res, const Frame& f) {
  EdgePlan p;
  p.on = res.sharpenAmount > kSharpenOn;
  p.radius = radius_px(f.sx * res.sharpenRadius);
  p.amt = f.a * res.sharpenAmount;
  p.halo = f.a * res.sharpenHalo;
  return p;
}

// Slot 3: the noise before the edges draws its gaussians in slots 0 to 2.
float* edge_luma(std::size_t w, std::size_t count) { return scratch(3, count * w); }

void edge_rows(const EdgePlan& p, float* rows, std::size_t w, std::size_t count,
               lanes::Path path, bool luma_ready) {
  float* l = edge_luma(w, count);
  float* tmp = scratch(1, whole_groups(count) * w);
  float* blurred = scratch(2, whole_groups(count) * w);
  if (!luma_ready) {
    lanes::on_widest_path(path, [&](auto width) __attribute__((always_inline)) {
      for (std::size_t k = 0; k < count; ++k) {
        luma_row<typename decltype(width)::type>(rows + k * w * 4, l + k * w, w);
      }
    });
  }
  box_rows_twice<float>(l, tmp, blurred, w, count, w, p.radius, path);
  lanes::on_widest_path(path, [&](auto width) __attribute__((always_inline)) {
    for (std::size_t k = 0; k < count; ++k) {
      edge_pixels<typename decltype(width)::type>(p, rows + k * w * 4, w, l + k * w,
                                                  blurred + k * w);
    }
  });
}

void apply_edge_enhancement(ImageBuf& image, const CamcorderResolved& res, const Frame& f) {
  const EdgePlan p = edge_plan(res, f);
  const std::size_t w = image.width;
  float* data = image.data.data();
  const lanes::Path path = lanes::path();
  each_row_group(image.height, [&](std::size_t y0, std::size_t n) {
    edge_rows(p, data + y0 * w * 4, w, n, path);
  });
}

}  // namespace kinoro::camcorder
