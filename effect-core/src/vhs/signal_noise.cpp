// Signal noise: fine fractal composite noise, luma grain in short streaks along the
// line, snow, blotchy chroma noise and the extra noise of the tracking band, the
// luma-side noise weighted by the pixel's luminance zone.
//
// Each row is worked in two steps: first the random values of every column (streak
// values, the two fractal noises, the chroma-noise curves) into the job's own arrays,
// then every pixel in vectors. The random values depend only on the column, the row,
// the frame and its seed, so computing them ahead gives the same pixels as drawing
// them along the way.

#include <cmath>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "kinoro/common/lanes.h"
#include "kinoro/common/numerics.h"
#include "kinoro/common/pool.h"
#include "kinoro/noise/noise.h"
#include "vhs_internal.h"

namespace kinoro::vhs {
namespace {

using lanes::F4;
using lanes::F8;
using lanes::sel;
using lanes::splat;

constexpr float kPi = 3.14159265f;
constexpr std::size_t kRowsPerJob = 8;
// The largest zone coordinate, one step below 4.
constexpr float kZoneTop = 3.999999f;

// Salts of the three kinds of streaks and of their gaussians.
struct StreakKind {
  std::uint32_t salt;
  std::uint32_t gauss_salt;
};
constexpr StreakKind kLumaGrain{0x4C0000u, 0x960517u};
constexpr StreakKind kSnow{0x534E4Fu, 0x894B58u};
constexpr StreakKind kTrackingNoise{0x54524Bu, 0x8E575Cu};

struct NoiseValues {
  float grain = 1.0f;  // pixels per cycle of the luma bandwidth
  float cell = 1.0f;   // chroma-noise cell in pixels
  float composite = 0.0f, luma = 0.0f, chroma = 0.0f, snow = 0.0f;
  float track_snow = 0.0f, track_noise = 0.0f;
  std::uint32_t detail = 1;
  float zone[5] = {};
  float band_height = 0.0f, band_top = 0.0f;
  std::uint32_t frame = 0, seed = 0;
  float time = 0.0f;
  bool do_composite = false, do_luma = false, do_chroma = false, do_snow_density = false;
};

// Fills values[0..w) with the value of the streak each column lies in. Streaks follow
// each other from column 0; each has its own length and gaussian value.
void fill_streaks(float* values, std::size_t w, std::uint32_t y, const NoiseValues& nv,
                  const StreakKind& kind) {
  std::size_t x = 0;
  for (std::uint32_t k = 0; x < w; ++k) {
    const float u = noise::hash01(k, y, nv.frame, nv.seed, kind.salt);
    const float len_f = num::max_num(nv.grain * (0.5f + 0.9f * u), 1.0f);
    std::int32_t len = num::to_i32(len_f);
    if (len < 1) len = 1;
    float g = noise::gaussian(k, y, nv.frame, nv.seed, kind.gauss_salt);
    if (noise::hash01(k, y, nv.frame ^ 0x177u, nv.seed, kind.salt) > 0.994f) g = g * 2.6f;
    const std::size_t end =
        x + static_cast<std::size_t>(len) < w ? x + static_cast<std::size_t>(len) : w;
    for (; x < end; ++x) values[x] = g;
  }
}

// ---- fractal noise along a row, several columns at a time ----------------------------

// One octave of value noise along a row, added into sum[x] with weight amp, for the
// columns begin..end: x coordinate xs·column doubled `doublings` times (as noise::fbm
// doubles it), y lattice row iy with fade sy. With a table the lattice hashes of row iy
// (bottom) and iy + 1 (top) are read from it by cell; otherwise hashed per lane.
// Equal lane by lane to the octave of noise::fbm; coordinates stay below 2^24.
template <class V>
KN_LANE void octave_lanes(float* sum, std::size_t begin, std::size_t end, float xs,
                          std::uint32_t doublings, std::uint32_t iy, float sy, float amp,
                          std::uint32_t t, std::uint32_t s, const float* bottom_tab,
                          const float* top_tab) {
  using U = typename Ints<V>::U;
  using I = typename Ints<V>::I;
  constexpr std::size_t W = lanes::kWidth<V>;
  V idx;
  for (std::size_t k = 0; k < W; ++k) idx[k] = static_cast<float>(k);
  for (std::size_t x = begin; x + W <= end; x += W) {
    V xc = xs * (idx + static_cast<float>(x));
    for (std::uint32_t d = 0; d < doublings; ++d) xc = xc + xc;
    // Coordinates are not negative, so truncation is the floor.
    const I ii = __builtin_convertvector(xc, I);
    const V fl = __builtin_convertvector(ii, V);
    const V f = xc - fl;
    const V sx = (f * f) * (3.0f - (f + f));
    V a, b, c, e;
    if (bottom_tab != nullptr && ii[0] == ii[W - 1]) {
      // Columns rise from lane to lane, so the whole block lies in one cell.
      const std::uint32_t cell = static_cast<std::uint32_t>(ii[0]);
      a = splat<V>(bottom_tab[cell]);
      b = splat<V>(bottom_tab[cell + 1]);
      c = splat<V>(top_tab[cell]);
      e = splat<V>(top_tab[cell + 1]);
    } else if (bottom_tab != nullptr) {
      for (std::size_t k = 0; k < W; ++k) {
        const std::uint32_t cell = static_cast<std::uint32_t>(ii[k]);
        a[k] = bottom_tab[cell];
        b[k] = bottom_tab[cell + 1];
        c[k] = top_tab[cell];
        e[k] = top_tab[cell + 1];
      }
    } else {
      const U ix = (U)ii;
      a = hash01_lanes<V>(ix, iy, t, s, 0u);
      b = hash01_lanes<V>(ix + 1u, iy, t, s, 0u);
      c = hash01_lanes<V>(ix, iy + 1u, t, s, 0u);
      e = hash01_lanes<V>(ix + 1u, iy + 1u, t, s, 0u);
    }
    const V bottom = a + (b - a) * sx;
    const V top = c + (e - c) * sx;
    const V v = bottom + (top - bottom) * sy;
    lanes::store(sum + x, lanes::load<V>(sum + x) + amp * v);
  }
}

// Lattice hashes of cells 0..n − 1 on row iy into tab.
template <class V>
KN_LANE void hash_table_lanes(float* tab, std::size_t n, std::uint32_t iy, std::uint32_t t,
                              std::uint32_t s) {
  using U = typename Ints<V>::U;
  constexpr std::size_t W = lanes::kWidth<V>;
  U idx;
  for (std::size_t k = 0; k < W; ++k) idx[k] = static_cast<std::uint32_t>(k);
  std::size_t k = 0;
  for (; k + W <= n; k += W) {
    lanes::store(tab + k, hash01_lanes<V>(idx + static_cast<std::uint32_t>(k), iy, t, s, 0u));
  }
  for (; k < n; ++k) tab[k] = noise::hash01(static_cast<std::uint32_t>(k), iy, t, s, 0u);
}

__attribute__((target("avx2"))) void octave_avx2(float* sum, std::size_t end, float xs,
                                                 std::uint32_t doublings, std::uint32_t iy,
                                                 float sy, float amp, std::uint32_t t,
                                                 std::uint32_t s, const float* bottom_tab,
                                                 const float* top_tab) {
  octave_lanes<F8>(sum, 0, end, xs, doublings, iy, sy, amp, t, s, bottom_tab, top_tab);
}

__attribute__((target("avx2"))) void hash_table_avx2(float* tab, std::size_t n, std::uint32_t iy,
                                                     std::uint32_t t, std::uint32_t s) {
  hash_table_lanes<F8>(tab, n, iy, t, s);
}

// The divisor noise::fbm ends with, for this many octaves and gain.
float fbm_divisor(std::uint32_t octaves, float gain) {
  float amp = 1.0f;
  float norm = 0.0f;
  for (std::uint32_t o = 0; o < octaves; ++o) {
    norm = norm + amp;
    amp = amp * gain;
  }
  return num::max_num(norm, 1e-6f);
}

}  // namespace

void fbm_row(float* out, std::size_t w, float xs, float y, std::uint32_t t, std::uint32_t octaves,
             std::uint32_t seed, float* tables) {
  const std::uint32_t n = octaves < 1 ? 1 : (octaves > 8 ? 8 : octaves);
  std::size_t done = 0;
  // Lanes take the lattice cell by truncation, which holds for coordinates from 0 while
  // every coordinate of the last octave stays well inside the 32-bit range.
  const float reach = xs * static_cast<float>(w) * static_cast<float>(1u << (n - 1));
  if (xs >= 0.0f && reach < 16777216.0f && w < 16777216u) {
    const bool avx2 = lanes::has_avx2();
    const std::size_t W = avx2 ? 8 : 4;
    done = w - w % W;
    for (std::size_t x = 0; x < done; ++x) out[x] = 0.0f;
    float amp = 1.0f;
    float yo = y;
    for (std::uint32_t o = 0; o < n; ++o) {
      const std::uint32_t s = seed + 7919u * o;
      const float fly = std::floor(yo);
      const std::uint32_t iy = noise::lattice(fly);
      const float sy = noise::fade(yo - fly);
      // Cells at least a pixel wide: hash each cell of the row once.
      float scale = xs;
      for (std::uint32_t d = 0; d < o; ++d) scale = scale + scale;
      const float* bottom = nullptr;
      const float* top = nullptr;
      if (scale <= 1.0f && done > 0) {
        float last = xs * static_cast<float>(done - 1);
        for (std::uint32_t d = 0; d < o; ++d) last = last + last;
        const std::size_t cells = static_cast<std::size_t>(last) + 2;  // at most w + 1
        float* b = tables;
        float* tp = tables + cells;
        if (avx2) {
          hash_table_avx2(b, cells, iy, t, s);
          hash_table_avx2(tp, cells, iy + 1u, t, s);
        } else {
          hash_table_lanes<F4>(b, cells, iy, t, s);
          hash_table_lanes<F4>(tp, cells, iy + 1u, t, s);
        }
        bottom = b;
        top = tp;
      }
      if (avx2) {
        octave_avx2(out, done, xs, o, iy, sy, amp, t, s, bottom, top);
      } else {
        octave_lanes<F4>(out, 0, done, xs, o, iy, sy, amp, t, s, bottom, top);
      }
      amp = amp * 0.5f;
      yo = yo + yo;
    }
    const float div = fbm_divisor(n, 0.5f);
    for (std::size_t x = 0; x < done; ++x) out[x] = out[x] / div;
  }
  for (std::size_t x = done; x < w; ++x) {
    out[x] = noise::fbm(xs * static_cast<float>(x), y, t, n, seed, 0.5f);
  }
}

namespace {

// Per-row values handed to the pixel step.
struct RowNoise {
  const float* composite;  // fractal noise 0..1 per column
  const float* density;    // snow density per column
  const float* grain;      // luma grain streak value
  const float* snow;       // snow streak value
  const float* track;      // tracking-noise streak value
  const float* chroma_i;   // chroma-noise curve of I
  const float* chroma_q;   // and of Q
  float O;                 // tracking-band factor of the row
  bool do_snow;            // snow can reach this row (density or tracking snow)
  bool do_track;
};

template <class T>
KN_LANE T ld(const float* p, std::size_t x) {
  if constexpr (std::is_same_v<T, float>) {
    return p[x];
  } else {
    return lanes::load<T>(p + x);
  }
}
template <class T>
KN_LANE void st(float* p, std::size_t x, T v) {
  if constexpr (std::is_same_v<T, float>) {
    p[x] = v;
  } else {
    lanes::store(p + x, v);
  }
}

// The pixel step for columns x..x+lanes, every operation in the written order.
template <class T>
KN_LANE void noise_pixels(float* Y, float* I, float* Q, std::size_t x, const NoiseValues& nv,
                          const RowNoise& rn) {
  T y = ld<T>(Y, x);
  T i = ld<T>(I, x);
  T q = ld<T>(Q, x);
  // Zone weight from the luminance at the start.
  T l = y;
  l = sel(l < 0.0f, splat<T>(0.0f), l);
  l = sel(l > 1.0f, splat<T>(1.0f), l);
  l = l * 4.0f;
  l = sel(l < kZoneTop, l, splat<T>(kZoneTop));
  const T zi = sel(l >= 3.0f, splat<T>(3.0f),
                   sel(l >= 2.0f, splat<T>(2.0f), sel(l >= 1.0f, splat<T>(1.0f), splat<T>(0.0f))));
  const T z_lo = sel(l >= 3.0f, splat<T>(nv.zone[3]),
                     sel(l >= 2.0f, splat<T>(nv.zone[2]),
                         sel(l >= 1.0f, splat<T>(nv.zone[1]), splat<T>(nv.zone[0]))));
  const T z_hi = sel(l >= 3.0f, splat<T>(nv.zone[4]),
                     sel(l >= 2.0f, splat<T>(nv.zone[3]),
                         sel(l >= 1.0f, splat<T>(nv.zone[2]), splat<T>(nv.zone[1]))));
  const T wgt = z_lo + (l - zi) * (z_hi - z_lo);
  if (nv.do_composite) {
    const T c = nv.composite * (2.0f * ld<T>(rn.composite, x) - 1.0f);
    y = y + wgt * (c * 0.5f);
    i = i + wgt * (c * 0.12f);
  }
  if (nv.do_luma) y = y + wgt * (nv.luma * ld<T>(rn.grain, x));
  if (rn.do_snow) {
    const T m = nv.do_snow_density ? ld<T>(rn.density, x) : splat<T>(0.0f);
    const T d = (nv.snow * m + rn.O * nv.track_snow) * (wgt * 0.65f + 0.35f);
    const auto on = d > 1e-4f;
    T k = 1.0f - 1.6f * d;
    k = sel(k < 0.0f, splat<T>(0.0f), k);
    k = sel(k > 1.0f, splat<T>(1.0f), k);
    y = sel(on, y + d * ld<T>(rn.snow, x), y);
    i = sel(on, i * k, i);
    q = sel(on, q * k, q);
  }
  if (nv.do_chroma) {
    i = i + wgt * ((ld<T>(rn.chroma_i, x) * nv.chroma) * 0.5f);
    q = q + wgt * ((ld<T>(rn.chroma_q, x) * nv.chroma) * 0.5f);
  }
  if (rn.do_track) {
    y = y + (rn.O * (nv.track_noise * ld<T>(rn.track, x))) * 0.35f;
    const float keep = 1.0f - num::min_num(rn.O * nv.track_noise, 1.0f);
    i = i * keep;
    q = q * keep;
  }
  st<T>(Y, x, y);
  st<T>(I, x, i);
  st<T>(Q, x, q);
}

template <class V>
KN_LANE void noise_row_lanes(float* Y, float* I, float* Q, std::size_t end, const NoiseValues& nv,
                             const RowNoise& rn) {
  for (std::size_t x = 0; x + lanes::kWidth<V> <= end; x += lanes::kWidth<V>) {
    noise_pixels<V>(Y, I, Q, x, nv, rn);
  }
}

__attribute__((target("avx2"))) void noise_row_avx2(float* Y, float* I, float* Q, std::size_t end,
                                                    const NoiseValues& nv, const RowNoise& rn) {
  noise_row_lanes<F8>(Y, I, Q, end, nv, rn);
}

// Chroma noise of one plane along a row: a smooth curve through one gaussian per cell.
void chroma_curve(float* out, std::size_t w, std::uint32_t y, std::uint32_t salt,
                  const NoiseValues& nv, const std::int32_t* cell_of, const float* ramp) {
  bool have = false;
  std::int32_t cached = 0;
  float g0 = 0.0f;
  float g1 = 0.0f;
  for (std::size_t x = 0; x < w; ++x) {
    const std::int32_t c = cell_of[x];
    if (!have || c != cached) {
      const std::uint32_t uc = static_cast<std::uint32_t>(c);
      // The next cell's first value is this cell's second: the same hash, drawn once.
      g0 = have && c == cached + 1 ? g1 : noise::gaussian(uc, y, nv.frame, nv.seed, salt);
      g1 = noise::gaussian(uc + 1u, y, nv.frame, nv.seed, salt);
      cached = c;
      have = true;
    }
    out[x] = g0 + ramp[x] * (g1 - g0);
  }
}

}  // namespace

void signal_noise(Planes& planes, const VhsResolved& r, const VhsFrame& f) {
  const float a = f.amount;
  NoiseValues nv;
  nv.grain = num::clamp(f.pixel_rate / r.lumaCutHz, 1.0f, 12.0f);
  nv.cell = num::min_num(nv.grain * 2.5f, 24.0f);
  nv.composite = a * r.compositeNoise;
  nv.luma = a * r.lumaNoise;
  nv.chroma = a * r.chromaNoise;
  nv.snow = num::clamp(a * r.snowIntensity, 0.0f, 1.0f);
  nv.track_snow = a * r.trackingSnow;
  nv.track_noise = a * r.trackingNoise;
  nv.detail = r.noiseDetail < 1 ? 1 : (r.noiseDetail > 5 ? 5 : r.noiseDetail);
  nv.zone[0] = r.noiseBlacks;
  nv.zone[1] = r.noiseShadows;
  nv.zone[2] = r.noiseMids;
  nv.zone[3] = r.noiseHighlights;
  nv.zone[4] = r.noiseWhites;
  nv.band_height = f.track_band_height;
  nv.band_top = f.track_band_top;
  nv.frame = f.frame;
  nv.seed = f.seed;
  nv.time = f.time;
  nv.do_composite = nv.composite > 1e-5f;
  nv.do_luma = nv.luma > 1e-5f;
  nv.do_chroma = nv.chroma > 1e-5f;
  nv.do_snow_density = nv.snow > 1e-4f;
  const bool open =
      nv.do_composite || nv.do_luma || nv.do_chroma || nv.snow > 1e-6f || nv.track_noise > 1e-4f;
  if (!open) return;

  const std::size_t w = planes.width;
  // Chroma-noise cell and ramp of every column, the same on every row.
  std::vector<std::int32_t> cell_of;
  std::vector<float> ramp;
  if (nv.do_chroma) {
    cell_of.resize(w);
    ramp.resize(w);
    for (std::size_t x = 0; x < w; ++x) {
      const float pos = static_cast<float>(x) / nv.cell;
      const float c = std::floor(pos);
      cell_of[x] = num::to_i32(c);
      ramp[x] = 0.5f - 0.5f * std::cos((pos - c) * kPi);
    }
  }
  const bool avx2 = lanes::has_avx2();
  const std::size_t W = avx2 ? 8 : 4;
  const std::uint32_t composite_seed = f.seed ^ 0xC09251u;
  const std::uint32_t snow_seed = f.seed ^ 0x504154u;
  pool::parallel_for_chunks(planes.height, kRowsPerJob, [&](std::size_t begin, std::size_t end) {
    float* composite = scratch_floats(w * 9 + 4);
    float* tables = composite + w * 7;
    float* density = composite + w;
    float* grain = density + w;
    float* snow = grain + w;
    float* track = snow + w;
    float* ci = track + w;
    float* cq = ci + w;
    for (std::size_t y = begin; y < end; ++y) {
      const float yf = static_cast<float>(y);
      const std::uint32_t yi = static_cast<std::uint32_t>(y);
      RowNoise rn{composite, density, grain, snow, track, ci, cq, 0.0f, false, false};
      if (nv.band_height > 0.5f && nv.band_top <= yf) {
        rn.O = std::sin(num::clamp((yf - nv.band_top) / nv.band_height, 0.0f, 1.0f) * kPi);
      }
      rn.do_track = rn.O > 0.0f && nv.track_noise > 1e-4f;
      // Without density and tracking snow the snow amount is 0 and never counts.
      rn.do_snow = nv.do_snow_density || rn.O * nv.track_snow != 0.0f;
      if (nv.do_composite)
        fbm_row(composite, w, 0.5f, 0.5f * yf, nv.frame, nv.detail, composite_seed, tables);
      if (nv.do_snow_density) {
        fbm_row(density, w, 0.006f, 0.35f * nv.time + 0.01f * yf, 0, 2, snow_seed, tables);
        for (std::size_t x = 0; x < w; ++x) {
          density[x] = num::clamp(2.05f * density[x] - 0.25f, 0.35f, 1.5f);
        }
      }
      if (nv.do_luma) fill_streaks(grain, w, yi, nv, kLumaGrain);
      if (rn.do_snow) fill_streaks(snow, w, yi, nv, kSnow);
      if (rn.do_track) fill_streaks(track, w, yi, nv, kTrackingNoise);
      if (nv.do_chroma) {
        chroma_curve(ci, w, yi, 0x430001u, nv, cell_of.data(), ramp.data());
        chroma_curve(cq, w, yi, 0x430002u, nv, cell_of.data(), ramp.data());
      }
      float* Y = planes.y_row(y);
      float* I = planes.i_row(y);
      float* Q = planes.q_row(y);
      const std::size_t vec_end = w - w % W;
      if (avx2) {
        noise_row_avx2(Y, I, Q, vec_end, nv, rn);
      } else {
        noise_row_lanes<F4>(Y, I, Q, vec_end, nv, rn);
      }
      for (std::size_t x = vec_end; x < w; ++x) noise_pixels<float>(Y, I, Q, x, nv, rn);
    }
  });
}

}  // namespace kinoro::vhs
