// Tape dropouts and dot crawl on the planes.
//
// Dropouts are short horizontal streaks a few lines thick that flash towards a level
// (white) or repeat the line above (smear). An event belongs to a band of rows and to
// the frame it started in; events of the last seven frames are re-evaluated from their
// hashes each frame, so some last one frame and others drift and fade over several
// without any memory between frames. They are drawn on one thread in a fixed order,
// because a smear reads the line above as earlier rows left it.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "kinoro/common/numerics.h"
#include "kinoro/common/pool.h"
#include "kinoro/noise/detail/noise.h"
#include "vhs_internal.h"

namespace kinoro::vhs {
namespace {

// Salts of an event's random values; every value hashes (band, start frame, n).
constexpr std::uint32_t kStart = 0xD00DD0u;
constexpr std::uint32_t kPos = 0xD00DD1u;
constexpr std::uint32_t kLen = 0xD00DD2u;
constexpr std::uint32_t kLevelTest = 0xD00DD3u;
constexpr std::uint32_t kLevel = 0xD00DD5u;
constexpr std::uint32_t kCount = 0xD00DD6u;
constexpr std::uint32_t kOffset = 0xD00DD7u;
constexpr std::uint32_t kSegLen = 0xD00DD8u;
constexpr std::uint32_t kBodyNoise = 0xD00DD9u;
constexpr std::uint32_t kGapNoise = 0xD00DDAu;
constexpr std::uint32_t kBody = 0xD00DDBu;
constexpr std::uint32_t kMask = 0xD00DDCu;
constexpr std::uint32_t kDepth = 0xD00DDDu;
constexpr std::uint32_t kKind = 0xD00DE0u;
constexpr std::uint32_t kLife = 0xD00DE1u;
constexpr std::uint32_t kDir = 0xD00DE2u;
constexpr std::uint32_t kMode = 0xD00DE3u;

// Oldest start frame that is still looked at.
constexpr std::int32_t kMaxAge = 6;

float unit(float v) { return num::clamp(v, 0.0f, 1.0f); }

struct Geometry {
  float prob;
  std::uint64_t thick;  // rows per band
  std::uint64_t bands;
  float max_len;
  float soft;
};

// How an event shows at its age: whether alive, its fade and its sideways drift.
struct Life {
  bool alive;
  float fade;
  float drift;
};

Life life_at(float kind, float life, float dir, std::int32_t age, float w) {
  const float af = static_cast<float>(age);
  if (kind < 0.6f) return {age < 1, 1.0f, 0.0f};
  if (kind < 0.9f) {
    const std::int32_t n = num::to_i32(4.0f * life) + 2;
    const float fade = std::pow(1.0f - af / static_cast<float>(n), 0.7f);
    const float drift = dir * ((life * 0.009f + 0.003f) * w) * af;
    return {age < n, fade, drift};
  }
  const std::int32_t n = num::to_i32(4.0f * life) + 3;
  const float p = (af + 0.5f) / static_cast<float>(n);
  const float fade = unit(p * (1.0f - p) * 4.0f);
  const float drift = ((w * 0.005f) * dir) * af;
  return {age < n, fade, drift};
}

// A length in pixels from its float measure: trunc(raw) + add. Beyond 2^62 the float is
// kept as it is (the integer would overflow; the float of such a sum equals raw anyway).
struct Length {
  std::int64_t n;
  float f;
};
Length length_of(float raw, std::int64_t add) {
  if (raw < 4611686018427387904.0f) {
    const std::int64_t n = num::to_i64(raw) + add;
    return {n, static_cast<float>(n)};
  }
  return {std::int64_t{1} << 62, raw};
}

// Per-column strength of one segment, computed once for all its rows.
struct Column {
  float c;  // fade × edge × body
  float body;
  float head;  // bright leading end, 0..1
};

// One segment of a dropout: its rows, columns and the values of its event.
struct Segment {
  std::uint64_t first_row;  // rows first_row .. first_row + thick − 1 below h
  std::int64_t xs;          // first column
  std::int64_t span;        // columns inside the frame, at least 1
  Length len;
  float fade, level, fq_body, fq_mask, depth;
  float ff, jf;  // start frame and segment number, for the noise coordinates
  bool smear_mode;
};

// The band geometry of the frame's dropouts, or nothing when there are none.
std::optional<Geometry> geometry_of(std::size_t w, std::size_t h, const VhsResolved& r,
                                    const VhsFrame& f, float line_scale) {
  const std::int64_t frame_index = static_cast<std::int32_t>(f.frame);
  const float a = f.amount;
  Geometry g;
  g.prob = num::clamp(a * r.dropoutProbability, 0.0f, 0.5f);
  if (!(g.prob > 1e-5f) || frame_index < -2147483642) return std::nullopt;
  g.thick = num::to_u32(num::max_num(a * (line_scale * r.dropoutThickness), 1.0f));
  if (g.thick < 1) g.thick = 1;
  g.bands = h / g.thick > 1 ? h / g.thick : 1;
  g.max_len = num::max_num(a * (r.dropoutLength * static_cast<float>(w)), 2.0f);
  g.soft = num::max_num(r.dropoutSoftness, 0.001f);
  return g;
}

// Visits every segment of the frame's dropouts in drawing order (start frame, band,
// segment): fn(segment).
template <class Fn>
void for_each_segment(const Geometry& g, std::size_t w, std::size_t h, const VhsFrame& f,
                      std::uint32_t seed, Fn&& fn) {
  const std::int64_t frame_index = static_cast<std::int32_t>(f.frame);
  const float wf = static_cast<float>(w);
  const float start_below = g.prob / 3.5f;

  for (std::int64_t fs = frame_index - kMaxAge; fs <= frame_index; ++fs) {
    const std::int32_t age = static_cast<std::int32_t>(frame_index - fs);
    const std::uint32_t fy = static_cast<std::uint32_t>(static_cast<std::int32_t>(fs));
    const float ff = static_cast<float>(static_cast<std::int32_t>(fs));
    for (std::uint64_t b = 0; b < g.bands; ++b) {
      const std::uint32_t bx = static_cast<std::uint32_t>(b);
      auto u = [&](std::uint32_t n, std::uint32_t salt) {
        return noise::hash01(bx, fy, n, seed, salt);
      };
      if (!(u(0, kStart) < start_below)) continue;
      const float uDir = u(13, kDir);
      const Life life = life_at(u(11, kKind), u(12, kLife), uDir > 0.5f ? 1.0f : -1.0f, age, wf);
      if (!life.alive) continue;
      Segment seg;
      seg.fade = life.fade;
      seg.ff = ff;
      seg.level = u(4, kLevelTest) > 0.12f
                      ? std::pow(u(5, kLevel), 3.0f - 3.2f * g.prob) * 0.92f + 0.08f
                      : 0.03f;
      const float uc = u(6, kCount);
      const std::int32_t count = num::to_i32(3.4f * ((uc * uc) * uc));
      const float ul = u(3, kLen);
      const Length base = length_of(g.max_len * (((ul * ul) * ul) * 0.13f + 0.006f), 3);
      const float ubody = u(8, kBody);
      seg.fq_body = (ubody * ubody) * 0.22f + 0.006f;
      seg.fq_mask = u(9, kMask) * 0.02f + 0.0035f;
      seg.depth = u(10, kDepth) * 0.75f + 0.25f;
      const float x0 = static_cast<float>(num::to_i64(u(2, kPos) * wf));
      seg.smear_mode = u(14, kMode) < 0.62f;
      const float base_f = base.f;

      for (std::int32_t j = 0; j <= count; ++j) {
        const std::uint32_t ju = static_cast<std::uint32_t>(j);
        seg.len = j == 0 ? base : length_of((u(20 + ju, kSegLen) * 0.7f + 0.25f) * base_f, 2);
        const float xs_f =
            num::max_num(life.drift + ((u(7 + ju, kOffset) - 0.5f) * base_f * 0.5f + x0), 0.0f);
        seg.xs = num::to_i64(xs_f);
        seg.first_row = (b + ju) * g.thick;
        if (seg.first_row >= h || seg.len.n <= 0 || seg.xs >= static_cast<std::int64_t>(w)) {
          continue;
        }
        // Columns of the segment inside the frame.
        seg.span = std::min<std::int64_t>(seg.len.n, static_cast<std::int64_t>(w) - seg.xs);
        seg.jf = static_cast<float>(j);
        fn(seg);
      }
    }
  }
}

}  // namespace

void draw_dropouts(Planes& planes, const VhsResolved& r, const VhsFrame& f, std::uint32_t seed,
                   float line_scale) {
  const std::size_t w = planes.width;
  const std::size_t h = planes.height;
  const std::optional<Geometry> g = geometry_of(w, h, r, f, line_scale);
  if (!g) return;
  const float soft = g->soft;
  const std::uint64_t thick = g->thick;
  std::vector<Column> cols;
  for_each_segment(*g, w, h, f, seed, [&](const Segment& seg) {
    cols.resize(static_cast<std::size_t>(seg.span));
    const float lenf = seg.len.f;
    for (std::int64_t k = 0; k < seg.span; ++k) {
      const float kf = static_cast<float>(k);
      const float xf = static_cast<float>(seg.xs + k);
      const float tri = 2.0f * num::min_num(kf / lenf, 1.0f - kf / lenf);
      const float edge = unit(num::min_num(tri, soft) / soft);
      const float mask =
          unit(1.7f * noise::value_noise((seg.fq_mask * xf + 2.1f * seg.ff) + 5.0f * seg.jf, 0,
                                         seed, kGapNoise) -
               0.3f);
      const float body =
          unit(((1.0f - seg.depth) +
                seg.depth *
                    noise::value_noise((seg.fq_body * xf + 3.7f * seg.ff) + 11.0f * seg.jf, 0,
                                       seed, kBodyNoise) *
                    1.5f) *
               mask * 1.55f);
      const float head = unit(1.0f - kf / (0.18f * lenf));
      cols[static_cast<std::size_t>(k)] = {seg.fade * edge * body, body, head};
    }
    for (std::uint64_t rr = 0; rr < thick; ++rr) {
      const std::uint64_t row = seg.first_row + rr;
      if (row >= h) break;
      float* Y = planes.y_row(row);
      float* I = planes.i_row(row);
      float* Q = planes.q_row(row);
      const bool smear = row != 0 && seg.smear_mode;
      const float* above = smear ? Y - w : nullptr;
      for (std::int64_t k = 0; k < seg.span; ++k) {
        const Column& col = cols[static_cast<std::size_t>(k)];
        const float c = col.c;
        if (!(c > 0.001f)) continue;
        const std::size_t x = static_cast<std::size_t>(seg.xs + k);
        if (smear) {
          Y[x] = c * (0.97f * above[x]) + (1.0f - c) * Y[x];
          const float keep = 1.0f - 0.7f * c;
          I[x] = I[x] * keep;
          Q[x] = Q[x] * keep;
        } else {
          const float cp = num::min_num(c + 0.55f * col.head, 1.0f);
          const float lv = seg.level + (1.0f - seg.level) * (col.head * 0.25f);
          Y[x] = lv * cp + (1.0f - cp) * Y[x];
          const float tint = num::max_num(col.body - 0.55f, 0.0f) * 0.5f;
          I[x] = tint * 0.1f + (1.0f - cp) * I[x];
          Q[x] = (1.0f - cp) * Q[x] - 0.07f * tint;
        }
      }
    }
  });
}

std::vector<std::uint8_t> dropout_lines(std::size_t w, std::size_t h, const VhsResolved& r,
                                        const VhsFrame& f, std::uint32_t seed, float line_scale) {
  std::vector<std::uint8_t> lines(h, 0);
  const std::optional<Geometry> g = geometry_of(w, h, r, f, line_scale);
  if (!g) return lines;
  const std::uint64_t thick = g->thick;
  for_each_segment(*g, w, h, f, seed, [&](const Segment& seg) {
    for (std::uint64_t rr = 0; rr < thick; ++rr) {
      const std::uint64_t row = seg.first_row + rr;
      if (row >= h) break;
      lines[row] |= kDropoutDrawn | kDropoutKept;
      // A smear reads the line above.
      if (row != 0 && seg.smear_mode) lines[row - 1] |= kDropoutKept;
    }
  });
  return lines;
}

std::optional<float> dot_crawl_amplitude(const VhsResolved& r, const VhsFrame& f) {
  const float strength = f.amount * r.dotCrawl;
  if (!(strength > 1e-4f)) return std::nullopt;
  return num::min_num(strength * 0.09f, 0.4f);
}

void dot_crawl(Planes& planes, const VhsResolved& r, const VhsFrame& f) {
  const std::optional<float> amp = dot_crawl_amplitude(r, f);
  if (!amp) return;
  const std::size_t w = planes.width;
  // Every pixel reads only itself, so rows can go in any order.
  pool::parallel_for_chunks(planes.height, 8, [&](std::size_t begin, std::size_t end) {
    for (std::size_t y = begin; y < end; ++y) {
      float* Y = planes.y_row(y);
      const float* I = planes.i_row(y);
      const float* Q = planes.q_row(y);
      for (std::size_t x = 0; x < w; ++x) {
        Y[x] = dot_crawl_luma(Y[x], I[x], Q[x], *amp, ((x + y) & 1u) == 0);
      }
    }
  });
}

}  // namespace kinoro::vhs
