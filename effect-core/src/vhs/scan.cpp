// The end of the module: dropouts and dot crawl on the planes, then back to RGB with
// the scanline pattern, written into the image. Alpha is never touched, so every pixel
// keeps its input alpha exactly.

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

#include "kinoro/common/numerics.h"
#include "kinoro/common/pool.h"
#include "kinoro/common/detail/with_flag.h"
#include "lane_rows.h"
#include "vhs_internal.h"

namespace kinoro::vhs {
namespace {

constexpr float kTwoPi = 6.2831855f;

// Brightness of row y under the scanline pattern; s > 1e-4.
float scanline_gain(std::size_t y, float s, std::uint32_t period, bool interlace) {
  if (interlace) return (y / period) % 2 == 1 ? 1.0f - s : 1.0f;
  const float phase = static_cast<float>(y) / static_cast<float>(period);
  return (-0.5f * s) * (1.0f - std::cos(phase * kTwoPi)) + 1.0f;
}

}  // namespace

namespace {

// Which NaN an operation passes on when both operands are NaN is written out here (the
// first operand's, quieted, as SSE does), so that frames holding infinities or NaN come
// out the same whatever order a compiler gives the operands.
float quieted(float a) {
  return std::bit_cast<float>(std::bit_cast<std::uint32_t>(a) | 0x00400000u);
}
float add_first(float a, float b) {
  if (a != a) return quieted(a);
  if (b != b) return quieted(b);
  return a + b;
}
float sub_first(float a, float b) {
  if (a != a) return quieted(a);
  if (b != b) return quieted(b);
  return a - b;
}

// One pixel of the way back: dot crawl (amp, when set), RGB, the scanline gain g (when
// `lines`), each operation's NaN as above. The odd pixels' dot crawl y + amp × (−m) is
// taken as y − amp × m, the same value.
void write_pixel(float yv, float i, float q, float* px, bool even, const std::optional<float>& amp,
                 bool lines, float g) {
  if (amp) {
    const float m = __builtin_sqrtf(add_first(i * i, q * q));
    yv = even ? add_first(yv, *amp * m) : sub_first(yv, *amp * m);
  }
  float rgb[3] = {add_first(0.619f * q, add_first(yv, 0.956f * i)),
                  sub_first(sub_first(yv, 0.272f * i), 0.647f * q),
                  add_first(sub_first(yv, 1.106f * i), 1.703f * q)};
  if (lines) {
    for (float& v : rgb) v = v * g;
  }
  px[0] = rgb[0];
  px[1] = rgb[1];
  px[2] = rgb[2];
}

// The sign bit set in the lanes of v that hold an infinity or NaN (exponent all ones),
// found by integer arithmetic: no comparison on sixteen lanes (see
// lanes::on_widest_path).
template <class V>
KN_LANE noise::LaneU<V> not_finite(V v) {
  noise::LaneU<V> bits;
  std::memcpy(&bits, &v, sizeof bits);
  return (bits & 0x7F800000u) + 0x00800000u;
}

// The way back of one line into its pixels px, V lanes (as many pixels) at a time where
// every Y, I and Q value is finite (there no two NaN ever meet, so any order of the
// operands gives the same bits), the channels taken apart by load_pixels and put
// back with alpha as it was; the other pixels one at a time. With kCrawl the dot crawl
// of amplitude *amp, with kLines the scanline gain g: both known for the frame, and the
// amplitude held here (a store to the pixels could otherwise be taken to change it).
template <class V, bool kCrawl, bool kLines>
KN_LANE void write_line(const float* Y, const float* I, const float* Q, float* px, std::size_t w,
                        std::size_t y, const std::optional<float>& amp, float g) {
  const float crawl = kCrawl ? *amp : 0.0f;
  constexpr std::size_t W = lanes::kWidth<V>;
  std::size_t x = 0;
  if constexpr (W > 1) {
    // The lanes' column offsets in the lane order of load_pixels; the dot crawl adds
    // where x + y is even.
    const noise::LaneI<V> offset = trunc_lanes(in_pixel_order(column_lanes<V>(0)));
    const noise::LaneI<V> even_first = (offset & 1) - 1;
    const noise::LaneI<V> odd_first = ~even_first;
    for (; x + W <= w; x += W) {
      const V yn = lanes::load<V>(Y + x);
      const V in = lanes::load<V>(I + x);
      const V qn = lanes::load<V>(Q + x);
      if (lanes::any_set(not_finite(yn) | not_finite(in) | not_finite(qn))) {
        for (std::size_t k = x; k < x + W; ++k) {
          write_pixel(Y[k], I[k], Q[k], px + k * 4, ((k + y) & 1u) == 0, amp, kLines, g);
        }
        continue;
      }
      ask_ahead<V, true>(px + x * 4);
      V r, gr, b, a;
      load_pixels(px + x * 4, r, gr, b, a);
      V yv = in_pixel_order(yn);
      const V iv = in_pixel_order(in);
      const V qv = in_pixel_order(qn);
      if constexpr (kCrawl) {
        yv = dot_crawl_luma(yv, iv, qv, crawl, ((x + y) & 1u) == 0 ? even_first : odd_first);
      }
      r = red_of(yv, iv, qv);
      gr = green_of(yv, iv, qv);
      b = blue_of(yv, iv, qv);
      if constexpr (kLines) {
        r = r * g;
        gr = gr * g;
        b = b * g;
      }
      store_pixels(px + x * 4, r, gr, b, a);
    }
  }
  for (; x < w; ++x) {
    write_pixel(Y[x], I[x], Q[x], px + x * 4, ((x + y) & 1u) == 0, amp, kLines, g);
  }
}

}  // namespace

WayBack way_back(const VhsResolved& r, const VhsFrame& f, float line_scale, bool dot_crawl) {
  WayBack b;
  b.dot_crawl = dot_crawl ? dot_crawl_amplitude(r, f) : std::nullopt;
  b.strength = f.amount * r.scanlineStrength;
  b.lines = b.strength > 1e-4f;
  // Scanline pairs: two bands of P rows, P the line scale rounded (at least 1).
  const std::uint32_t P = num::to_u32(num::max_num(num::round_away(line_scale), 1.0f));
  b.period = P < 0x80000000u ? 2 * P : 0xFFFFFFFEu;
  b.interlace = r.interlace;
  return b;
}

void write_lines(const float* const* y, const float* const* i, const float* const* q,
                 std::size_t begin, std::size_t end, const WayBack& b, ImageBuf& image,
                 lanes::Path path) {
  const std::size_t w = image.width;
  float* out = image.data.data();
  const auto with = [&](auto crawl, auto lines) __attribute__((always_inline)) {
    lanes::on_widest_path(path, [&](auto lanes) __attribute__((always_inline)) {
      using V = typename decltype(lanes)::type;
      for (std::size_t line = begin; line < end; ++line) {
        const float g = lines ? scanline_gain(line, b.strength, b.period, b.interlace) : 1.0f;
        const std::size_t k = line - begin;
        write_line<V, decltype(crawl)::value, decltype(lines)::value>(
            y[k], i[k], q[k], out + line * w * 4, w, line, b.dot_crawl, g);
      }
    });
  };
  with_flag(b.dot_crawl.has_value(), [&](auto crawl) __attribute__((always_inline)) {
    with_flag(b.lines, [&](auto lines) __attribute__((always_inline)) { with(crawl, lines); });
  });
}

void write_back(const Planes& planes, const VhsResolved& r, const VhsFrame& f, float line_scale,
                ImageBuf& image, bool dot_crawl, lanes::Path path) {
  const WayBack b = way_back(r, f, line_scale, dot_crawl);
  pool::parallel_for_chunks(planes.height, kLinesPerJob, [&](std::size_t begin, std::size_t end) {
    const float* y[kLinesPerJob];
    const float* i[kLinesPerJob];
    const float* q[kLinesPerJob];
    for (std::size_t k = 0; k < end - begin; ++k) {
      y[k] = planes.y_row(begin + k);
      i[k] = planes.i_row(begin + k);
      q[k] = planes.q_row(begin + k);
    }
    write_lines(y, i, q, begin, end, b, image, path);
  });
  image.space = Space::Encoded;
}

void vhs_finish(VhsRun& run, ImageBuf& image, lanes::Path path) {
  draw_dropouts(run.planes, run.resolved, run.frame, run.seed, run.line_scale);
  write_back(run.planes, run.resolved, run.frame, run.line_scale, image, true, path);
}

}  // namespace kinoro::vhs
