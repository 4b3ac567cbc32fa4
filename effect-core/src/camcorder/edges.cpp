// Edge enhancement: an unsharp mask along each row on luma, with a linear term and a
// compressed term that lifts small differences into halos.

#include <bit>
#include <cmath>

#include "kinoro/common/pool.h"
#include "kinoro/image/detail/bounded_pow.h"
#include "stages.h"

namespace kinoro::camcorder {

namespace {

// |x|^0.6 for x >= 0, correctly rounded on every lane (our own power, not the C
// library's, so the picture does not depend on the machine's libm): the bounded form,
// whose binades hold every nonzero difference of luma values from 2^-30 up to 1.398, and
// zeros.
template <class V>
KN_LANE V halo_power(V x) {
  return color::bounded_pow::pow<color::bounded_pow::Exponent0_6>(x);
}

// |d|, and a power p of it given d's sign back (copysign of the power).
constexpr auto kSign = static_cast<std::int32_t>(0x80000000u);
struct Magnitude {
  template <class V>
  KN_LANE V operator()(V d) const {
    return std::bit_cast<V>(std::bit_cast<lanes::IntOf<V>>(d) & ~kSign);
  }
};
struct WithSign {
  template <class V>
  KN_LANE V operator()(V d, V power) const {
    using I = lanes::IntOf<V>;
    return std::bit_cast<V>((std::bit_cast<I>(power) & ~kSign) | (std::bit_cast<I>(d) & kSign));
  }
};

// sign(d) × |d|^0.6.
template <class V>
KN_LANE V compress(V d) {
  return WithSign{}(d, halo_power(Magnitude{}(d)));
}

// The mask of differences d (a row's luma less its twice-filtered luma) whose
// compressed terms are c.
template <class V>
KN_LANE V mask_of(const EdgePlan& p, V d, V c) {
  return p.amt * d + (p.halo * c) * 0.25f;
}

// The mask of a difference from its power: the join of the power over an array.
struct MaskOfPower {
  const EdgePlan& p;
  template <class V>
  KN_LANE V operator()(V d, V power) const {
    return mask_of(p, d, WithSign{}(d, power));
  }
};

// The masks of one row into e (w floats): l is the row's luma, blurred its
// twice-filtered luma (e may be blurred). Eight and sixteen lanes take the differences'
// powers over the array, whose doubtful lanes are settled once per block, so that the
// processor overlaps the powers of several vectors; narrower lanes one vector at a time.
template <class V>
KN_LANE void edge_masks(const EdgePlan& p, const float* l, const float* blurred, float* e,
                        std::size_t w) {
  constexpr std::size_t kW = lanes::kWidth<V>;
  const std::size_t whole = w / kW * kW;
  if constexpr (kW >= 8) {
    for (std::size_t x = 0; x < whole; x += kW) {
      lanes::store(e + x, lanes::load<V>(l + x) - lanes::load<V>(blurred + x));
    }
    color::bounded_pow::pow_arrays<color::bounded_pow::Exponent0_6, V>(e, e, whole, Magnitude{},
                                                                       MaskOfPower{p});
  } else {
    for (std::size_t x = 0; x < whole; x += kW) {
      const V d = lanes::load<V>(l + x) - lanes::load<V>(blurred + x);
      lanes::store(e + x, mask_of(p, d, compress(d)));
    }
  }
  for (std::size_t x = whole; x < w; ++x) {
    const float d = l[x] - blurred[x];
    e[x] = mask_of(p, d, compress(d));
  }
}

// The masks e of one row on its pixels.
template <class V>
KN_LANE void edge_pixels(float* row, std::size_t w, const float* e_row) {
  each_block<V>(w, [&](auto width, std::size_t x) __attribute__((always_inline)) {
    using T = typename decltype(width)::type;
    const T e = lanes::load<T>(e_row + x);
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
    using V = typename decltype(width)::type;
    for (std::size_t k = 0; k < count; ++k) {
      // Each row's masks take the place of its filtered luma.
      float* e = blurred + k * w;
      edge_masks<V>(p, l + k * w, e, e, w);
      edge_pixels<V>(rows + k * w * 4, w, e);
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
