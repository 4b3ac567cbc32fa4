#pragma once
// The glows' work on rows: the highlights a glow blurs, and the sinks that write a
// blur's result (the softness's R, G and B, or a glow added to them) into the frame or
// into kept planes, taking the next glow's highlights and the closing clamp on the way.

#include <cstddef>

#include "ahead.h"
#include "film_stages.h"
#include "kinoro/common/detail/lanes.h"

namespace kinoro::film {

// The highlight of a pixel for a glow: luma less the threshold, at least 0 (a pixel that
// is not a number gives none, rather than spreading over the whole glow).
template <class V>
KN_LANE V highlight(V r, V g, V b, float threshold) {
  return lanes::max_num(lanes::luma(r, g, b) - threshold, 0.0f);
}

// What a sink does to the pixels it has written besides: the next glow's highlights
// into `next` (indexed like the pixels), and the closing clamp of R, G and B when the
// damage has nothing else for the row.
struct After {
  float* next = nullptr;
  float threshold = 0.0f;
  bool clamp = false;
};

// A glow's value g added to R, G and B: R + v, G + gG·v and B + gB·v with v = k × g,
// where v > 1e-5.
template <class V>
KN_LANE void add_glow_value(V& r, V& gr, V& b, V g, const Glow& glow) {
  const V v = glow.k * g;
  const auto on = v > 1e-5f;
  r = lanes::sel(on, r + v, r);
  gr = lanes::sel(on, gr + glow.gG * v, gr);
  b = lanes::sel(on, b + glow.gB * v, b);
}

// The closing clamp of R, G and B.
template <class V>
KN_LANE void clamp_rgb(V& r, V& g, V& b) {
  r = lanes::clamp(r, 0.0f, 1.0f);
  g = lanes::clamp(g, 0.0f, 1.0f);
  b = lanes::clamp(b, 0.0f, 1.0f);
}

// A glow's value g added to the pixels at p (kWidth<V> of them, g in their natural
// order); then `after`, the highlights going to after.next from index `at`.
template <class V>
KN_LANE void glow_add(float* p, V g, const Glow& glow, const After& after, std::size_t at) {
  if constexpr (lanes::kWidth<V> == 1) {
    add_glow_value(p[0], p[1], p[2], g, glow);
    if (after.next != nullptr) after.next[at] = highlight(p[0], p[1], p[2], after.threshold);
    if (after.clamp) clamp_rgb(p[0], p[1], p[2]);
  } else {
    V r, gr, b, a;
    lanes::load_pixels(p, r, gr, b, a);
    add_glow_value(r, gr, b, lanes::to_pixel_lanes(g), glow);
    if (after.next != nullptr) {
      lanes::store(after.next + at, lanes::from_pixel_lanes(highlight(r, gr, b, after.threshold)));
    }
    if (after.clamp) clamp_rgb(r, gr, b);
    lanes::store_pixels(p, r, gr, b, a);
  }
}

// A glow's values q added to `count` samples of the R, G and B planes rgb[0..2], in place;
// then the next glow's highlights (after.next).
template <class V>
KN_LANE void add_glow_planes(float* const* rgb, const float* q, std::size_t count, const Glow& glow,
                             const After& after) {
  const auto one = [&](auto lane, std::size_t c) __attribute__((always_inline)) {
    using U = decltype(lane);
    U r = lanes::load<U>(rgb[0] + c), g = lanes::load<U>(rgb[1] + c), b = lanes::load<U>(rgb[2] + c);
    add_glow_value(r, g, b, lanes::load<U>(q + c), glow);
    lanes::store(rgb[0] + c, r);
    lanes::store(rgb[1] + c, g);
    lanes::store(rgb[2] + c, b);
    if (after.next != nullptr) lanes::store(after.next + c, highlight(r, g, b, after.threshold));
  };
  constexpr std::size_t k = lanes::kWidth<V>;
  std::size_t c = 0;
  if constexpr (k > 1) {
    for (; c + k <= count; c += k) one(V{}, c);
  }
  for (; c < count; ++c) one(0.0f, c);
}

// `count` pixels at p made from the R, G and B planes rgb[0..2] and a glow's values q
// added to them; alpha stays as it is, and R, G and B are clamped when `clamp`.
template <class V>
KN_LANE void write_glowed(float* p, const float* const* rgb, const float* q, std::size_t count,
                          const Glow& glow, bool clamp) {
  constexpr std::size_t k = lanes::kWidth<V>;
  std::size_t c = 0;
  if constexpr (k > 1) {
    for (; c + k <= count; c += k) {
      ask_for_pixels<k>(p + c * 4);
      V r = lanes::load<V>(rgb[0] + c), g = lanes::load<V>(rgb[1] + c), b = lanes::load<V>(rgb[2] + c);
      add_glow_value(r, g, b, lanes::load<V>(q + c), glow);
      if (clamp) clamp_rgb(r, g, b);
      V vr, vg, vb, va;
      lanes::load_pixels(p + c * 4, vr, vg, vb, va);
      lanes::store_pixels(p + c * 4, lanes::to_pixel_lanes(r), lanes::to_pixel_lanes(g),
                          lanes::to_pixel_lanes(b), va);
    }
  }
  for (; c < count; ++c) {
    float r = rgb[0][c], g = rgb[1][c], b = rgb[2][c];
    add_glow_value(r, g, b, q[c], glow);
    if (clamp) clamp_rgb(r, g, b);
    p[c * 4] = r;
    p[c * 4 + 1] = g;
    p[c * 4 + 2] = b;
  }
}

// The highlights of `count` samples of the R, G and B planes rgb[0..2] into out.
template <class V>
KN_LANE void plane_highlights(const float* const* rgb, float* out, std::size_t count,
                              float threshold) {
  constexpr std::size_t k = lanes::kWidth<V>;
  std::size_t c = 0;
  if constexpr (k > 1) {
    for (; c + k <= count; c += k) {
      lanes::store(out + c, highlight(lanes::load<V>(rgb[0] + c), lanes::load<V>(rgb[1] + c),
                                      lanes::load<V>(rgb[2] + c), threshold));
    }
  }
  for (; c < count; ++c) out[c] = highlight(rgb[0][c], rgb[1][c], rgb[2][c], threshold);
}

// R, G and B of `count` pixels at p replaced by q[0..2]; alpha stays as it is. Then the
// next glow's highlights of the new values.
template <class V>
KN_LANE void write_rgb(float* p, const float* const* q, std::size_t count, const After& after) {
  constexpr std::size_t k = lanes::kWidth<V>;
  std::size_t c = 0;
  if constexpr (k > 1) {
    for (; c + k <= count; c += k) {
      ask_for_pixels<k>(p + c * 4);
      V vr, vg, vb, va;
      lanes::load_pixels(p + c * 4, vr, vg, vb, va);
      const V r = lanes::load<V>(q[0] + c), g = lanes::load<V>(q[1] + c), b = lanes::load<V>(q[2] + c);
      lanes::store_pixels(p + c * 4, lanes::to_pixel_lanes(r), lanes::to_pixel_lanes(g),
                          lanes::to_pixel_lanes(b), va);
      if (after.next != nullptr) lanes::store(after.next + c, highlight(r, g, b, after.threshold));
    }
  }
  for (; c < count; ++c) {
    p[c * 4] = q[0][c];
    p[c * 4 + 1] = q[1][c];
    p[c * 4 + 2] = q[2][c];
    if (after.next != nullptr) after.next[c] = highlight(q[0][c], q[1][c], q[2][c], after.threshold);
  }
}

// A glow's values q added to `count` pixels at p, then `after`.
template <class V>
KN_LANE void add_glow(float* p, const float* q, std::size_t count, const Glow& glow,
                      const After& after) {
  constexpr std::size_t k = lanes::kWidth<V>;
  std::size_t c = 0;
  if constexpr (k > 1) {
    for (; c + k <= count; c += k) {
      ask_for_pixels<k>(p + c * 4);
      glow_add<V>(p + c * 4, lanes::load<V>(q + c), glow, after, c);
    }
  }
  for (; c < count; ++c) glow_add<float>(p + c * 4, q[c], glow, after, c);
}

}  // namespace kinoro::film
