// Set-up of a frame: effective values, the per-frame values, the tracking band, the
// vertical-hold roll and the per-line tables of edge wave, tracking wave, head switching
// and vertical jitter; then the planes, each line taken from where the tables move it.

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "kinoro/common/at_rest.h"
#include "kinoro/common/numerics.h"
#include "kinoro/common/pool.h"
#include "kinoro/noise/detail/noise.h"
#include "lane_rows.h"
#include "vhs_internal.h"

namespace kinoro::vhs {
namespace {

constexpr float kPi = 3.14159265f;
// Smallest line movement that counts as a movement.
constexpr float kMoveEpsilon = 0.01f;
// Lines per pool job of the line tables.
constexpr std::size_t kGeometryLines = 64;

float unit(float v) { return num::clamp(v, 0.0f, 1.0f); }

// One row of the image converted to YIQ, V lanes (as many pixels) at a time.
template <class V>
KN_LANE void convert_row(const float* px, std::size_t w, float* y, float* i, float* q) {
  constexpr std::size_t W = lanes::kWidth<V>;
  std::size_t x = 0;
  if constexpr (W > 1) {
    for (; x + W <= w; x += W) {
      ask_ahead<V, false>(px + x * 4);
      V r, g, b, a;
      load_pixels(px + x * 4, r, g, b, a);
      lanes::store(y + x, in_column_order(luma_of(r, g, b)));
      lanes::store(i + x, in_column_order(i_of(r, g, b)));
      lanes::store(q + x, in_column_order(q_of(r, g, b)));
    }
  }
  for (; x < w; ++x) {
    const float r = px[x * 4];
    const float g = px[x * 4 + 1];
    const float b = px[x * 4 + 2];
    y[x] = luma_of(r, g, b);
    i[x] = i_of(r, g, b);
    q[x] = q_of(r, g, b);
  }
}

// The roll of the vertical hold at time t, when the picture is rolling.
std::optional<float> vertical_roll(const VhsResolved& r, float a, float t, std::uint32_t seed,
                                   std::size_t h) {
  const float p = unit(a * r.vHold);
  if (!(p > 0.001f)) return std::nullopt;
  const std::uint32_t k = static_cast<std::uint32_t>(num::to_i32(std::floor(t * 0.25f)));
  float u[4];
  for (std::uint32_t j = 0; j < 4; ++j) u[j] = noise::hash01(k, 3, 90 + j, seed, 0x710D00u + j);
  if (!(u[0] < p)) return std::nullopt;
  const float d = 0.4f + 0.8f * u[1];
  const float s = static_cast<float>(static_cast<std::int32_t>(k)) * 4.0f + u[2] * (4.0f - d);
  const float phi = (t - s) / d;
  if (!(phi >= 0.0f && phi < 1.0f)) return std::nullopt;
  const float n =
      num::max_num(num::round_away((2.0f * u[3] + 1.0f) * num::max_num(r.vHoldSpeed, 0.1f)), 1.0f);
  return ((phi * phi) * (3.0f - 2.0f * phi)) * n * static_cast<float>(h);
}

}  // namespace

std::size_t source_line(std::size_t y, const LineGeometry& g, std::size_t h) {
  if (!g.moves) return y;
  float z = g.offset[y] + static_cast<float>(y);
  if (g.rolling) z = z + g.roll;
  const std::int64_t zi = num::to_i64(num::round_away(z));
  const std::int64_t hh = static_cast<std::int64_t>(h);
  if (g.rolling) {
    std::int64_t m = zi % hh;
    if (m < 0) m += hh;
    return static_cast<std::size_t>(m);
  }
  if (zi < 0) return 0;
  if (zi > hh - 1) return h - 1;
  return static_cast<std::size_t>(zi);
}

// The bar sits where the top of the rolled frame shows: its edges keep 0.724 of the
// signal, its middle 0.08; 1 on the lines outside it. A bar is never taller than the
// frame.
std::vector<float> hold_bar_gains(const VhsResolved& r, float roll, std::size_t h) {
  std::vector<float> gains(h, 1.0f);
  const float hf = static_cast<float>(h);
  std::uint64_t bar = num::to_u64(static_cast<double>(num::max_num(r.vHoldBar * hf, 2.0f)));
  if (bar > h) bar = h;
  float m = std::fmod(roll, hf);
  if (m < 0.0f) m = m + hf;
  const std::int64_t top = num::to_i64(hf - m);
  std::int64_t b0 = top % static_cast<std::int64_t>(h);
  if (b0 < 0) b0 += static_cast<std::int64_t>(h);
  const float barf = static_cast<float>(bar);
  for (std::uint64_t k = 0; k < bar; ++k) {
    const float kf = static_cast<float>(k);
    const float c = num::clamp(num::min_num(barf - kf, kf) / (barf * 0.25f), 0.3f, 1.0f);
    gains[static_cast<std::size_t>((static_cast<std::uint64_t>(b0) + k) % h)] = 1.0f - 0.92f * c;
  }
  return gains;
}

namespace {

// The tap of column x: sx = (x − shift) clamped to 0..last, its pixel (truncation, the
// floor there; NaN reads pixel 0) and the fraction toward the next.
KN_LANE void column_tap(std::size_t x, float shift, float last, std::uint32_t& x0, float& frac) {
  const float sx = num::clamp(static_cast<float>(x) - shift, 0.0f, last);
  x0 = sx >= 0.0f ? static_cast<std::uint32_t>(sx) : 0u;
  frac = sx - static_cast<float>(x0);
}
// The same for the V columns from x on lanes, while the column numbers are exact in
// floats (below 2^24).
template <class V>
KN_LANE void column_taps(std::size_t x, float shift, float last, noise::LaneI<V>& x0, V& frac) {
  using I = noise::LaneI<V>;
  V sx = column_lanes<V>(x) - shift;
  sx = lanes::sel(sx < 0.0f, lanes::splat<V>(0.0f), sx);
  sx = lanes::sel(sx > last, lanes::splat<V>(last), sx);
  x0 = lanes::sel(sx >= 0.0f, __builtin_convertvector(sx, I), I{});
  frac = sx - __builtin_convertvector(x0, V);
}
// Where vectors of V columns take their taps on lanes: the whole vectors while column
// numbers are exact.
template <class V>
KN_LANE std::size_t lane_taps_end(std::size_t w) {
  constexpr std::size_t W = lanes::kWidth<V>;
  return W > 1 && w < 16777216u ? w - w % W : 0;
}

// Taps of the columns 0..w, V lanes at a time while the column numbers are exact.
template <class V>
KN_LANE void shift_taps_lanes(float shift, std::size_t w, std::uint32_t* x0, float* frac) {
  constexpr std::size_t W = lanes::kWidth<V>;
  const float last = static_cast<float>(w - 1);
  std::size_t x = 0;
  if constexpr (W > 1) {
    for (const std::size_t end = lane_taps_end<V>(w); x < end; x += W) {
      noise::LaneI<V> i;
      V f;
      column_taps<V>(x, shift, last, i, f);
      std::memcpy(x0 + x, &i, sizeof i);
      lanes::store(frac + x, f);
    }
  }
  for (; x < w; ++x) column_tap(x, shift, last, x0[x], frac[x]);
}

// Columns x..x + n of the N rows c moved into the N rows out, tap by tap (pixel x0[k] and
// fraction frac[k] for column x + k). Out of line: the vector loop meets these columns
// only at the edges of a line, and without them it keeps its values in registers.
template <std::size_t N>
__attribute__((noinline)) void shift_columns(const float* const (&c)[N], float* const (&out)[N],
                                             std::size_t x, std::size_t n,
                                             const std::uint32_t* x0, const float* frac,
                                             std::uint32_t last) {
  for (std::size_t r = 0; r < N; ++r) {
    for (std::size_t k = 0; k < n; ++k) out[r][x + k] = tap_value(c[r], x0[k], last, frac[k]);
  }
}

// The N rows c moved `shift` pixels to the right into the N rows out, V lanes at a time:
// each vector of taps is worked out and checked once for every row. Where the lanes read
// consecutive pixels with their right neighbours inside the row (every column but those
// clamped at the edges), the pixels are read as two vectors.
template <class V, std::size_t N>
KN_LANE void shift_rows_lanes(const float* const (&c)[N], float shift, std::size_t w,
                              float* const (&out)[N]) {
  constexpr std::size_t W = lanes::kWidth<V>;
  const std::uint32_t last = static_cast<std::uint32_t>(w - 1);
  const float lastf = static_cast<float>(w - 1);
  std::size_t x = 0;
  if constexpr (W > 1) {
    using I = noise::LaneI<V>;
    const I step = std::bit_cast<I>(column_indices<V>(0));
    for (const std::size_t end = lane_taps_end<V>(w); x < end; x += W) {
      I a;
      V f;
      column_taps<V>(x, shift, lastf, a, f);
      const std::uint32_t a0 = static_cast<std::uint32_t>(a[0]);
      if (a0 + (W - 1) < last && lanes::all_set(a == step + a[0])) {
        for (std::size_t r = 0; r < N; ++r) {
          const V ca = lanes::load<V>(c[r] + a0);
          const V cb = lanes::load<V>(c[r] + a0 + 1);
          lanes::store(out[r] + x, ca + f * (cb - ca));
        }
        continue;
      }
      std::uint32_t x0[W];
      float frac[W];
      for (std::size_t k = 0; k < W; ++k) {
        x0[k] = static_cast<std::uint32_t>(a[k]);
        frac[k] = f[k];
      }
      shift_columns(c, out, x, W, x0, frac, last);
    }
  }
  for (; x < w; ++x) {
    std::uint32_t x0;
    float frac;
    column_tap(x, shift, lastf, x0, frac);
    for (std::size_t r = 0; r < N; ++r) out[r][x] = tap_value(c[r], x0, last, frac);
  }
}

}  // namespace

void shift_taps(float shift, std::size_t w, std::uint32_t* x0, float* frac) {
  lanes::by_path([&](auto lanes) __attribute__((always_inline)) {
    shift_taps_lanes<typename decltype(lanes)::type>(shift, w, x0, frac);
  });
}

float* scratch_floats(std::size_t n) {
  thread_local spare::ThreadCache<spare::Vector<float>> kept;
  spare::Vector<float>& space = kept.get();
  // 16 floats of slack to start on a 64-byte boundary.
  if (space.size() < n + 16) space.resize(n + 16);
  const auto at = reinterpret_cast<std::uintptr_t>(space.data());
  return space.data() + ((64 - at % 64) % 64) / sizeof(float);
}

LineGeometry line_geometry(const VhsResolved& r, const VhsFrame& f, float line_scale,
                           float h_scale) {
  const std::size_t h = f.height;
  const float a = f.amount;
  const float t = f.time;
  const std::uint32_t seed = f.seed;
  const float hf = static_cast<float>(h);
  LineGeometry g;
  g.shift.assign(h, 0.0f);
  g.offset.assign(h, 0.0f);

  if (const std::optional<float> roll = vertical_roll(r, a, t, seed, h)) {
    g.rolling = true;
    g.roll = *roll;
  }

  const float bh = f.track_band_height;
  const float bt = f.track_band_top;
  const float hsH = num::max_num(a * (line_scale * r.headSwitchHeight), 0.0f);
  const float hsShift = a * (h_scale * r.headSwitchShift);
  const float nhs = noise::value_noise(6.0f * t, 0, seed, 0xFEED01u);
  const float hsLine = unit((2.0f * nhs - 1.0f) * r.headSwitchJitter + r.headSwitchMidLine) * hf;
  const float hsTop = hsLine - line_scale * r.headSwitchOffset;
  const float hsRamp = num::max_num(hsH, 1.0f);
  const float tw = a * (h_scale * r.trackingWave);
  const float ew = a * (h_scale * r.edgeWaveIntensity);
  const std::uint32_t octaves =
      r.edgeWaveDetail < 1 ? 1 : (r.edgeWaveDetail > 6 ? 6 : r.edgeWaveDetail);
  const float freq = num::max_num(r.edgeWaveFrequency, 0.0001f);
  const float vj = a * (line_scale * r.verticalJitter);
  const float drift_x = t * r.edgeWaveSpeed;
  const float jitter_slow_t = 2.0f * t;
  const std::uint32_t edge_seed = seed ^ 0xED6E1Au;

  // Every line's values depend on that line alone: blocks of lines on the pool.
  pool::parallel_for_chunks(h, kGeometryLines, [&](std::size_t begin, std::size_t end) {
    for (std::size_t y = begin; y < end; ++y) {
      const float yf = static_cast<float>(y);
      const float v = yf / hf;
      // Edge wave, weighted by where the line sits in the frame.
      const float e = noise::fbm_1d(v / freq + drift_x, 0, octaves, edge_seed);
      float weight;
      if (v < 0.5f) {
        weight = r.edgeWaveTop + (2.0f * v) * (r.edgeWaveMiddle - r.edgeWaveTop);
      } else {
        weight = r.edgeWaveMiddle + (2.0f * (v - 0.5f)) * (r.edgeWaveBottom - r.edgeWaveMiddle);
      }
      weight = num::max_num(weight, 0.0f);
      float s = ew * (2.0f * e - 1.0f) * weight;
      // Tracking wave inside the band.
      if (bh > 0.5f && bt <= yf) {
        const float qb = unit((yf - bt) / bh);
        const float n = noise::value_noise(0.7f * yf, f.frame, seed, 0xA1CE55u);
        s = s + std::sin(qb * kPi) * (tw * (2.0f * n - 1.0f));
      }
      // Head switching: the shift ramps in below the switching line and holds to the bottom.
      if (hsH > 0.5f && hsTop <= yf) {
        s = s + hsShift * std::sqrt(unit((yf - hsTop) / hsRamp));
      }
      g.shift[y] = s;
      const float j1 = noise::value_noise(0.13f * yf, f.frame, seed, 0x441122u);
      const float j2 = noise::value_noise(jitter_slow_t + 0.5f * v, 0, seed, 0x441123u);
      const float off = vj * (0.6f * (2.0f * j1 - 1.0f) + 0.4f * (2.0f * j2 - 1.0f));
      g.offset[y] = off;
    }
  });
  bool moves = g.rolling;
  for (std::size_t y = 0; y < h; ++y) {
    // NaN counts as a movement too, so the planes show what the tables say.
    if (!(std::fabs(g.shift[y]) <= kMoveEpsilon) || !(std::fabs(g.offset[y]) <= kMoveEpsilon)) {
      moves = true;
    }
  }
  g.moves = moves;
  if (g.rolling) g.bar_gain = hold_bar_gains(r, g.roll, h);
  return g;
}

void size_planes(Planes& planes, std::size_t w, std::size_t h) {
  planes.width = w;
  planes.height = h;
  planes.place.clear();
  planes.y.resize(w * h);
  planes.i.resize(w * h);
  planes.q.resize(w * h);
}

void build_lines(const LineGeometry& g, std::size_t begin, std::size_t end, std::size_t w,
                 const float* const* source, float* const* y, float* const* i, float* const* q,
                 lanes::Path path) {
  lanes::on_widest_path(path, [&](auto lanes) __attribute__((always_inline)) {
    using V = typename decltype(lanes)::type;
    if (!g.moves) {
      for (std::size_t k = 0; k < end - begin; ++k) convert_row<V>(source[k], w, y[k], i[k], q[k]);
      return;
    }
    // Every output line comes from its source line of the converted picture, moved
    // sideways by its shift with linear interpolation. The source line is converted into
    // work space, which gives the same values as converting the whole picture first.
    float* cy = scratch_floats(w * 3);
    float* ci = cy + w;
    float* cq = ci + w;
    for (std::size_t k = 0; k < end - begin; ++k) {
      const std::size_t line = begin + k;
      convert_row<V>(source[k], w, cy, ci, cq);
      shift_rows_lanes<V>({cy, ci, cq}, g.shift[line], w, {y[k], i[k], q[k]});
      // The vertical-hold bar darkens its lines of the moved picture.
      const float gain = g.rolling ? g.bar_gain[line] : 1.0f;
      if (gain != 1.0f) {
        for (float* p : {y[k], i[k], q[k]}) {
          for (std::size_t x = 0; x < w; ++x) p[x] = p[x] * gain;
        }
      }
    }
  });
}

void build_planes(const ImageBuf& image, const LineGeometry& g, Planes& planes,
                  lanes::Path path) {
  const std::size_t w = image.width;
  const std::size_t h = image.height;
  size_planes(planes, w, h);
  pool::parallel_for_chunks(h, kLinesPerJob, [&](std::size_t begin, std::size_t end) {
    const float* source[kLinesPerJob];
    float* y[kLinesPerJob];
    float* i[kLinesPerJob];
    float* q[kLinesPerJob];
    for (std::size_t k = 0; k < end - begin; ++k) {
      source[k] = image.data.data() + source_line(begin + k, g, h) * w * 4;
      y[k] = planes.y_row(begin + k);
      i[k] = planes.i_row(begin + k);
      q[k] = planes.q_row(begin + k);
    }
    build_lines(g, begin, end, w, source, y, i, q, path);
  });
}

VhsFrame frame_values(const VhsResolved& r, std::uint32_t seed, std::size_t w, std::size_t h,
                      float amount, std::int64_t frame, float fps) {
  const float a = num::min_num(amount, 4.0f);
  const float a2 = num::min_num(a, 2.0f);
  const float wf = static_cast<float>(w);
  VhsFrame f;
  f.width = w;
  f.height = h;
  f.amount = a;
  f.frame = static_cast<std::uint32_t>(frame);
  f.time = static_cast<float>(frame) / fps;
  f.seed = seed;
  f.pixel_rate = wf / 5.26e-5f;
  f.luma_sigma =
      num::min_num(0.1874f * f.pixel_rate / num::max_num(r.lumaCutHz, 1.0f) * a2, 0.1f * wf);
  f.chroma_sigma =
      num::min_num(0.1874f * f.pixel_rate / num::max_num(r.chromaCutHz, 1.0f) * a2, 0.25f * wf);
  f.chroma_delay = a * (f.pixel_rate * (r.chromaDelayUs * 1e-6f));
  return f;
}

std::optional<VhsRun> vhs_setup(const ImageBuf& image, const VhsParams& params,
                                std::int64_t frame, float amount, float fps) {
  if (at_rest::amount_at_rest(amount) || params.is_neutral()) return std::nullopt;
  const VhsParams p = drifted(params, frame, fps);
  const VhsResolved r = resolve(p);
  const std::size_t w = image.width;
  const std::size_t h = image.height;
  if (w < 4 || h < 4) return std::nullopt;
  const float hf = static_cast<float>(h);
  const float wf = static_cast<float>(w);

  VhsRun run;
  run.resolved = r;
  run.seed = p.seed;
  run.line_scale = hf / 480.0f;
  run.h_scale = wf / 640.0f;
  run.frame = frame_values(r, p.seed, w, h, amount, frame, fps);
  VhsFrame& f = run.frame;
  const float a = f.amount;
  // The tracking band sits at the bottom of the frame and wobbles up and down.
  const float bh = num::max_num(a * (run.line_scale * r.trackingHeight), 0.0f);
  float wobble = 0.0f;
  if (bh > 0.5f) {
    wobble = (2.0f * noise::value_noise(0.7f * f.time, 0, f.seed, 0xD81F70u) - 1.0f) * bh * 0.4f;
  }
  f.track_band_height = bh;
  f.track_band_top = hf - bh + wobble;

  run.geometry = line_geometry(r, f, run.line_scale, run.h_scale);
  return run;
}

std::optional<VhsRun> vhs_begin(const ImageBuf& image, const VhsParams& params, std::int64_t frame,
                                float amount, float fps) {
  std::optional<VhsRun> run = vhs_setup(image, params, frame, amount, fps);
  if (run) build_planes(image, run->geometry, run->planes);
  return run;
}

}  // namespace kinoro::vhs
