#pragma once
// The camcorder module's working record and stages. Each stage works in place on an
// encoded frame and never touches alpha; the entry runs them in a fixed order.
//
// Every stage has a plan (its values for one frame, computed once, with the switch that
// says whether it runs) and a row or column form that works on vector lanes: the
// per-pixel arithmetic is written once over a lane type V (float for one pixel,
// lanes::F4, lanes::F8 or, for the rows that take the widest path, lanes::F16 for several
// side by side) and gives every lane what the one-pixel form gives. The entry runs the stages whose rows read only themselves one
// after another on each block of rows, so the frame is walked a few times instead of
// once per stage.

#include <cstddef>
#include <cstdint>

#include "kinoro/camcorder/camcorder.h"
#include "kinoro/common/detail/lanes.h"
#include "kinoro/common/pool.h"
#include "kinoro/image/image_buf.h"
#include "kinoro/pipeline/detail/handoff.h"

namespace kinoro::camcorder {

// The effective values of one call: each advanced value as set, or derived from the
// macros and the sensor. Not clamped here; each stage applies its own limits and the
// module amount.
struct CamcorderResolved {
  float smearStrength, smearThreshold, smearDecay;
  float sharpenRadius, sharpenAmount, sharpenHalo;
  float chromaticAberration, cornerSoftness;
  float kneePoint, kneeStrength, blackCrush;
  float noiseLuma, noiseChroma, noiseShadowBias;
  float saturation, moire, registrationError;
  float aeDepth, aeSpeed, wbDepth, wbSpeed;
  Sensor sensor;
  Subsampling subsampling;
};

// Pure; allocates nothing.
CamcorderResolved resolve(const CamcorderParams& params);

// Values of one call shared by every stage.
struct Frame {
  float a = 1.0f;             // module amount, at most 4
  float sx = 1.0f;            // width / 720: reference pixels to this frame's pixels
  float t = 0.0f;             // seconds, for the exposure and white-balance drift
  std::uint32_t frame = 0;    // low 32 bits of the frame index, for the sensor noise
  std::uint32_t seed = 2003;  // the block's seed
};

// ---- lanes ----------------------------------------------------------------------

// The lanes 0, 1, 2, ... of V as floats, and as unsigned 32-bit values.
template <class V>
KN_LANE V lane_index() {
  V v{};
  if constexpr (lanes::kWidth<V> > 1) {
    for (std::size_t k = 0; k < lanes::kWidth<V>; ++k) v[k] = static_cast<float>(k);
  }
  return v;
}

// Three colour channels of kWidth<V> side-by-side pixels, in column order, and alpha.
template <class V>
struct Pixels {
  V r, g, b, a;
};

// The pixels at p (RGBA, interleaved) as one vector per channel, lane k holding pixel k;
// store_px writes them back where they came from.
template <class V>
KN_LANE Pixels<V> load_px(const float* p) {
  Pixels<V> q;
  if constexpr (lanes::kWidth<V> == 1) {
    q = {p[0], p[1], p[2], p[3]};
  } else {
    lanes::load_pixels(p, q.r, q.g, q.b, q.a);
    // load_pixels leaves the pixels in transpose4's order (for eight lanes 0, 2, 4, 6,
    // 1, 3, 5, 7): back into the pixels' own.
    q.r = lanes::from_pixel_lanes(q.r);
    q.g = lanes::from_pixel_lanes(q.g);
    q.b = lanes::from_pixel_lanes(q.b);
    q.a = lanes::from_pixel_lanes(q.a);
  }
  return q;
}
template <class V>
KN_LANE void store_px(float* p, Pixels<V> q) {
  if constexpr (lanes::kWidth<V> == 1) {
    p[0] = q.r;
    p[1] = q.g;
    p[2] = q.b;
    p[3] = q.a;
  } else {
    q.r = lanes::to_pixel_lanes(q.r);
    q.g = lanes::to_pixel_lanes(q.g);
    q.b = lanes::to_pixel_lanes(q.b);
    q.a = lanes::to_pixel_lanes(q.a);
    lanes::store_pixels(p, q.r, q.g, q.b, q.a);
  }
}

// f(Width<V>{}, x) for x = 0, n, 2n, ... while n lanes fit in w, then
// f(Width<float>{}, x) for each remaining x; f is an always_inline generic lambda.
template <class V, class F>
KN_LANE void each_block(std::size_t w, F&& f) {
  constexpr std::size_t n = lanes::kWidth<V>;
  std::size_t x = 0;
  for (; x + n <= w; x += n) f(lanes::Width<V>{}, x);
  for (; x < w; ++x) f(lanes::Width<float>{}, x);
}

// ---- colour ---------------------------------------------------------------------

// Full-range BT.601 (the JPEG form); every product and sum rounded on its own, left to
// right.
template <class V>
struct YccOf {
  V y, cb, cr;
};
using Ycc = YccOf<float>;

using lanes::luma;
template <class V>
KN_LANE YccOf<V> to_ycc(V r, V g, V b) {
  return {luma(r, g, b), (-0.168736f * r - 0.331264f * g) + 0.5f * b,
          (0.5f * r - 0.418688f * g) - 0.081312f * b};
}
// R, G and B of a colour, written into q (alpha kept).
template <class V>
KN_LANE void from_ycc(const YccOf<V>& c, Pixels<V>& q) {
  q.r = c.y + 1.402f * c.cr;
  q.g = (c.y - 0.344136f * c.cb) - 0.714136f * c.cr;
  q.b = c.y + 1.772f * c.cb;
}
inline void from_ycc(const Ycc& c, float* px) {
  Pixels<float> q{};
  from_ycc(c, q);
  px[0] = q.r;
  px[1] = q.g;
  px[2] = q.b;
}

// The kWidth<V> pixels q (or those at px) with their colour changed by f (which changes
// a YccOf<V> in place) in the lanes of `on`; the other lanes and alpha keep their values.
template <class V, class M, class F>
KN_LANE void change_colour(Pixels<V>& q, M on, F&& f) {
  YccOf<V> c = to_ycc(q.r, q.g, q.b);
  f(c);
  Pixels<V> out = q;
  from_ycc(c, out);
  q.r = lanes::sel(on, out.r, q.r);
  q.g = lanes::sel(on, out.g, q.g);
  q.b = lanes::sel(on, out.b, q.b);
}
template <class V, class M, class F>
KN_LANE void change_colour(float* px, M on, F&& f) {
  Pixels<V> q = load_px<V>(px);
  change_colour(q, on, f);
  store_px(px, q);
}

// ---- shared helpers -------------------------------------------------------------

// One pass of a box filter of radius r along n elements, the row's end elements
// repeating beyond it; the radius is used at most max(n − 1, 1). An element is V: a
// float, or with lanes::F4 a whole RGBA pixel whose channels are filtered side by side
// (each lane as the float form would filter it alone). src and dst must not overlap.
template <class V>
void box_row(const float* src, float* dst, std::size_t n, std::size_t r);
extern template void box_row<float>(const float*, float*, std::size_t, std::size_t);
extern template void box_row<lanes::F4>(const float*, float*, std::size_t, std::size_t);
inline void box_row(const float* src, float* dst, std::size_t n, std::size_t r) {
  box_row<float>(src, dst, n, r);
}

// Rows that the row stages take side by side: the box filters of the lens and the edges
// run the running sums of that many rows at once.
inline constexpr std::size_t kRowGroup = 4;
// n rows rounded up to whole groups.
inline constexpr std::size_t whole_groups(std::size_t n) {
  return (n + kRowGroup - 1) / kRowGroup * kRowGroup;
}
// Rows of a job band of a pass that runs the row stages before the smear's walks, a
// group at a time in order: about kLensBand, from kLeastLensBand to kMostLensBand as
// lens_band_rows chooses.
inline constexpr std::size_t kLensBand = 8 * kRowGroup;
inline constexpr std::size_t kLeastLensBand = kLensBand - kRowGroup;
inline constexpr std::size_t kMostLensBand = kLensBand + 2 * kRowGroup;
// The rows of a job band for h rows: those whose jobs the workers finish soonest (at
// 2160 rows on 8 workers, 72 bands of 30 rows, nine even rounds, where bands of 32 leave
// a ninth round of 4 for 8 workers). A band's rows give the same pixels in any band.
std::size_t lens_band_rows(std::size_t h);

// box_row<V> on `rows` rows, row y at src + y × stride into dst + y × stride, the rows'
// sums interleaved kRowGroup at a time (each row exactly as box_row<V> filters it).
// fn(y0, count) for the groups of kRowGroup consecutive rows (the last one shorter) of
// h rows, one pool job per group.
template <class F>
void each_row_group(std::size_t h, F&& fn) {
  pool::parallel_rows((h + kRowGroup - 1) / kRowGroup, [&](std::size_t g) {
    const std::size_t y0 = g * kRowGroup;
    fn(y0, h - y0 < kRowGroup ? h - y0 : kRowGroup);
  });
}

// box_rows on the lanes of `path`: single values divided by the width on its widest
// lanes, and on the AVX-512 and AVX2 paths four rows of whole pixels summed on sixteen or
// eight lanes.
template <class V>
void box_rows(const float* src, float* dst, std::size_t stride, std::size_t rows, std::size_t n,
              std::size_t r, lanes::Path path);
extern template void box_rows<float>(const float*, float*, std::size_t, std::size_t, std::size_t,
                                     std::size_t, lanes::Path);
extern template void box_rows<lanes::F4>(const float*, float*, std::size_t, std::size_t,
                                         std::size_t, std::size_t, lanes::Path);
// box_rows<V> twice, src into tmp and tmp into dst (src rows × stride floats; tmp and dst
// the rows rounded up to a whole number of kRowGroup, × stride floats; tmp and dst's rows
// past `rows` left holding no particular values). A group of four rows keeps its first
// pass packed in its part of tmp for the second: whole pixels on sixteen or eight lanes on
// the AVX-512 and AVX2 paths, single values on four lanes on every lane path; a shorter
// group runs as four with its last row repeated.
template <class V>
void box_rows_twice(const float* src, float* tmp, float* dst, std::size_t stride, std::size_t rows,
                    std::size_t n, std::size_t r, lanes::Path path);
extern template void box_rows_twice<float>(const float*, float*, float*, std::size_t, std::size_t,
                                           std::size_t, std::size_t, lanes::Path);
extern template void box_rows_twice<lanes::F4>(const float*, float*, float*, std::size_t,
                                               std::size_t, std::size_t, std::size_t, lanes::Path);

// Scratch memory of the calling thread for per-row work: n floats in slot 0..5, kept
// between jobs (its old contents are never read: every job writes before it reads) until
// the spare pool lets it go; it serves until the thread's call (a job) ends.
float* scratch(int slot, std::size_t n);
// Makes ready, on the calling thread, a desk of scratch slots of at least n floats for
// every thread of the pool (and one more), so that no worker maps memory for its slots
// on a later frame; a render calls it with the most any of its jobs asks for.
void prepare_scratch(std::size_t n);

// The module's frame-sized planes, from the process's spare pool (spare::kept_floats):
// n floats in each slot, contents left from earlier use, the same plane for a slot while
// the module renders, so that a stream of frames maps no fresh memory.
enum PlaneSlot { kRedPlane, kBluePlane, kExcessPlane };
float* kept_plane(PlaneSlot slot, std::size_t n);

// Blur radius in pixels: max(1, round(v)) as a count, NaN giving 1 and huge values
// saturating (the box filter clips its radius to the row anyway).
std::size_t radius_px(float v);

// The two neighbours of a position along n samples and the weight of the second: the
// position is clamped into 0..n − 1 (NaN to 0), i0 = its floor, i1 = min(i0 + 1, n − 1).
struct Tap {
  std::size_t i0, i1;
  float f;
};
Tap tap(float position, std::size_t n);

// ---- stages ---------------------------------------------------------------------

// Stage switches, as the entry tests them (on the resolved values, before the amount).
inline constexpr float kSmearOn = 0.0001f;
inline constexpr float kNoiseOn = 1e-5f;
inline constexpr float kSharpenOn = 0.0001f;
inline constexpr float kRegistrationOn = 0.0001f;

// Lens: chromatic aberration and corner softness. The aberration reads red and blue from
// other rows, sampled along the row at the magnified and shrunk columns (the column
// positions are the same on every row, so their taps are worked out once, and kept for
// the frames that follow with the same inputs). The pass that runs lens_rows splits the
// frame into job bands of `band` rows, each band's rows in order; a band samples its own
// source rows as it reaches them, before they change, and keeps them in a ring of scratch
// rows (LensWindow), while the source rows that another band reads are sampled into two
// planes by lens_prepare before the pass. When the rows' taps reach too far for a small
// ring, every source row goes into the planes.
struct ColumnTaps;
struct LensPlan {
  bool on = false;
  bool aberration = false;
  bool soften = false;
  std::size_t w = 0, h = 0;
  float cs = 0.0f;                   // corner softness, 0..1
  std::size_t radius = 0;            // corner blur radius
  float cx = 0.0f, cy = 0.0f, max_r = 1.0f;
  float grow = 1.0f, shrink = 1.0f;  // red and blue magnification
  std::size_t reach = 0;   // the farthest any row's red or blue taps lie from the row
  std::size_t window = 0;  // rows of a band's ring, 0 when every source row is in the planes
  // Filled by lens_prepare:
  std::size_t band = 0;        // rows of a job band, 0 when every source row is in the planes
  const float* dx2 = nullptr;  // per column: (x − cx)²
  const ColumnTaps* red_taps = nullptr;  // the red and blue columns' taps
  const ColumnTaps* blue_taps = nullptr;
  float* red = nullptr;   // w × h: red rows sampled at the red taps (the rows other bands read)
  float* blue = nullptr;  // w × h: the same for blue
};
LensPlan lens_plan(const CamcorderResolved& res, const Frame& f, std::size_t w, std::size_t h);
// Fills the column tables and, with aberration, the planes' rows from the frame (rows in
// parallel), for a pass in job bands of `band` rows from row 0.
void lens_prepare(LensPlan& plan, const ImageBuf& image, std::size_t band, lanes::Path path);
// The sampled source rows of one job band, rows y0 .. y0 + band − 1 of the frame at
// `frame`, in scratch slots 4 and 5.
struct LensWindow {
  LensWindow(const LensPlan& plan, const float* frame, std::size_t y0);
  const float* frame;
  std::size_t y0 = 0, y1 = 0;  // the band
  std::size_t next = 0;        // its first row not yet sampled
  float* red = nullptr;        // plan.window rows each, row y at y mod plan.window
  float* blue = nullptr;
};
// The lens on `count` consecutive rows from row y0 (rows holds row y0) of the window's
// band, after every earlier row of the band; each pixel goes on through `tail` before it
// is stored.
struct RowTail;
void lens_rows(const LensPlan& plan, float* rows, std::size_t y0, std::size_t count,
               LensWindow& window, const RowTail& tail, lanes::Path path);
// fn(y0, n, window) on the groups of up to kRowGroup rows of each job band of `band`
// rows of an h-row frame at `frame` (the band lens_prepare was given): the bands on the
// pool, each band's groups in order.
template <class F>
void each_lens_band(const LensPlan& plan, const float* frame, std::size_t h, std::size_t band,
                    F&& fn) {
  pool::parallel_rows((h + band - 1) / band, [&](std::size_t job) {
    const std::size_t y0 = job * band;
    const std::size_t y1 = h - y0 < band ? h : y0 + band;
    LensWindow win(plan, frame, y0);
    for (std::size_t y = y0; y < y1; y += kRowGroup) {
      fn(y, y1 - y < kRowGroup ? y1 - y : kRowGroup, win);
    }
  });
}

// Exposure and white-balance drift, and the sensor tone.
struct DriftGains {
  float exposure = 1.0f;
  float red = 1.0f;
  float blue = 1.0f;
};
DriftGains drift_gains(const CamcorderResolved& res, const Frame& f);
struct TonePlan {
  bool on = false;
  bool curve = false, sat_on = false;
  float gain_r = 1.0f, gain_g = 1.0f, gain_b = 1.0f;
  float kp = 0.0f, ks = 0.0f, bc = 0.0f, sat = 1.0f, knee_l = 1.0f, crush_range = 1.0f;
};
TonePlan tone_plan(const CamcorderResolved& res, const Frame& f, const DriftGains& g);
// The knee above kp on v (no lane negative or NaN): lanes at or below kp keep their
// value.
template <class V>
KN_LANE V tone_knee(const TonePlan& p, V v) {
  const V d = v - p.kp;
  return lanes::sel(v > p.kp, p.kp + (p.knee_l * (d / p.knee_l)) / ((d * p.ks) / p.knee_l + 1.0f),
                    v);
}
// The black crush on v.
template <class V>
KN_LANE V tone_crush(const TonePlan& p, V v) {
  return lanes::max_num((v - p.bc) / p.crush_range, 0.0f);
}
// The tone of kWidth<V> pixels (the plan on). The curve takes a negative or NaN value as
// 0, then applies the knee above kp and the black crush to each channel; most pixels lie
// below the knee, so one test of the brightest channel decides whether any lane needs it.
template <class V>
KN_LANE void tone_px(const TonePlan& p, Pixels<V>& q) {
  q.r = q.r * p.gain_r;
  q.g = q.g * p.gain_g;
  q.b = q.b * p.gain_b;
  if (p.curve) {
    q.r = lanes::max_num(q.r, 0.0f);
    q.g = lanes::max_num(q.g, 0.0f);
    q.b = lanes::max_num(q.b, 0.0f);
    if (lanes::any_set(lanes::greater_of(lanes::greater_of(q.r, q.g), q.b) > p.kp)) {
      q.r = tone_knee(p, q.r);
      q.g = tone_knee(p, q.g);
      q.b = tone_knee(p, q.b);
    }
    q.r = tone_crush(p, q.r);
    q.g = tone_crush(p, q.g);
    q.b = tone_crush(p, q.b);
  }
  if (p.sat_on) {
    YccOf<V> c = to_ycc(q.r, q.g, q.b);
    c.cb = c.cb * p.sat;
    c.cr = c.cr * p.sat;
    from_ycc(c, q);
  }
}
void tone_row(const TonePlan& plan, float* row, std::size_t w, lanes::Path path);

// CCD smear: light above a threshold, each pixel's excess taken by the row pass before
// the smear into a plane, leaves trails walked down every column and then up (columns in
// parallel, each column's rows in order). The walks give every pixel its smear, which
// the row pass after them adds to the pixels it lights.
struct SmearPlan {
  bool on = false;
  float st = 0.0f, decay = 0.0f, thr = 0.0f;
};
SmearPlan smear_plan(const CamcorderResolved& res, const Frame& f);
// The excess of kWidth<V> pixels over the threshold, never NaN (a NaN difference gives 0).
template <class V>
KN_LANE V excess_px(const SmearPlan& p, const Pixels<V>& q) {
  return lanes::max_num(luma(q.r, q.g, q.b) - p.thr, 0.0f);
}
// The lanes whose smear v lights their pixel.
template <class V>
KN_LANE auto smear_lit(V v) {
  return v > 0.0001f;
}
// kWidth<V> pixels lit by their smear v (only where some lane is lit is any work done).
template <class V>
KN_LANE void smear_px(Pixels<V>& q, V v) {
  const auto lit = smear_lit(v);
  if (!lanes::any_set(lit)) return;
  const V k = lanes::clamp(1.0f - 1.2f * v, 0.0f, 1.0f);
  change_colour(q, lit, [&](YccOf<V>& c) __attribute__((always_inline)) {
    c.y = v + c.y;
    c.cb = c.cb * k;
    c.cr = c.cr * k;
  });
}
// The excess over the threshold of every pixel of a row, into excess (w floats).
void smear_excess_row(const SmearPlan& plan, const float* row, std::size_t w, float* excess,
                      lanes::Path path);
// The walks over w × h pixels, in place: `plane` holds every row's excess from the frame
// as it is now, and is left holding every pixel's smear (w per row).
void smear_walks(const SmearPlan& plan, std::size_t w, std::size_t h, float* plane,
                 lanes::Path path);
// A row's pixels lit by their smear (w floats from smear_walks).
void smear_row(float* row, const float* smear, std::size_t w, lanes::Path path);

// The stages of the pass before the smear's walks that read their own pixel only, the
// tone and then the smear's excess, run on each pixel as the lens leaves it so that the
// pixels are loaded and stored once: the excess of the rows given goes into `excess`
// (w floats a row), when the smear is on.
struct RowTail {
  TonePlan tone;
  SmearPlan smear;
  float* excess = nullptr;
};
// The tail on the kWidth<V> pixels from column x of a row whose excess row is `excess`.
template <class V>
KN_LANE void row_tail_px(const RowTail& t, Pixels<V>& q, float* excess, std::size_t x) {
  if (t.tone.on) tone_px(t.tone, q);
  if (t.smear.on) lanes::store(excess + x, excess_px(t.smear, q));
}
// The tail alone on `count` consecutive rows of w pixels.
void row_tail(const RowTail& t, float* rows, std::size_t w, std::size_t count, lanes::Path path);

// Sensor noise.
struct NoisePlan {
  bool on = false;
  float nl = 0.0f, nc = 0.0f, shadow = 0.0f;  // luma and chroma deviations, sb × 2.5
  std::uint32_t frame = 0, seed = 0;
  // The first rounds of every column's two gaussian hashes (noise::HashedCells), which
  // depend on the column, seed and salt alone: tables 2c and 2c + 1 for channel c (luma,
  // Cb, Cr), each of `stride` entries, the width rounded up to whole vectors. They live on
  // the thread that made the plan until it makes the next one.
  const std::uint32_t* hashed = nullptr;
  std::size_t stride = 0;
};
// The plan of a frame `w` pixels wide.
NoisePlan noise_plan(const CamcorderResolved& res, const Frame& f, std::size_t w);
// The noise on row y; with `smear` (w floats from smear_walks), each pixel is first lit by
// its smear as smear_row lights it; with `luma` (w floats), the luma of each pixel the
// noise leaves goes there, as the edges read it (edge_luma).
void noise_row(const NoisePlan& plan, float* row, std::size_t w, std::size_t y, lanes::Path path,
               const float* smear = nullptr, float* luma = nullptr);

// Edge enhancement.
struct EdgePlan {
  bool on = false;
  std::size_t radius = 0;
  float amt = 0.0f, halo = 0.0f;
};
EdgePlan edge_plan(const CamcorderResolved& res, const Frame& f);
// The compressed term's sign(d) × |d|^0.6 of n values on the given lanes (the lanes
// that the renderer's edges use), for the tests.
void halo_powers(const float* in, float* out, std::size_t n, lanes::Path path);
// The luma of `count` consecutive rows of w pixels that edge_rows reads, in the calling
// thread's scratch: a stage just before the edges that leaves each pixel's luma there as
// it stores the pixel spares the edges a pass over the rows to take it.
float* edge_luma(std::size_t w, std::size_t count);
// The edges of `count` consecutive rows of w pixels; with `luma_ready`, edge_luma already
// holds the rows' luma.
void edge_rows(const EdgePlan& plan, float* rows, std::size_t w, std::size_t count,
               lanes::Path path, bool luma_ready = false);

// Registration error: red and blue sampled along the row at columns shifted by the
// same amount on every row, their taps worked out once (kept for the frames that
// follow with the same width, lanes and shift).
struct RegistrationPlan {
  bool on = false;
  float shift = 0.0f;
  const ColumnTaps* red = nullptr;   // filled by registration_prepare
  const ColumnTaps* blue = nullptr;
};
RegistrationPlan registration_plan(const CamcorderResolved& res, const Frame& f);
void registration_prepare(RegistrationPlan& plan, std::size_t w, lanes::Path path);
void registration_row(const RegistrationPlan& plan, float* row, std::size_t w, lanes::Path path);

// Block size of the chroma averaging (1 × 1 means no averaging).
struct Blocks {
  std::size_t w = 1, h = 1;
};
Blocks chroma_blocks(Subsampling s, float sx);

// Moiré and chroma blocks, on bands of blocks.h rows.
struct ChromaPlan {
  bool on = false;
  bool moire = false, average = false;
  float mo = 0.0f;
  Blocks blocks;  // clipped to the frame
};
ChromaPlan chroma_plan(const CamcorderResolved& res, const Frame& f, std::size_t w, std::size_t h);
// The band of `rows` rows from row y0 at `band` (rows × w pixels).
void chroma_band(const ChromaPlan& plan, float* band, std::size_t w, std::size_t rows,
                 std::size_t y0, lanes::Path path);

// Each stage on its own over the whole frame (rows in parallel), as the entry would run
// it when its switch is on; for tests and the stage breakdown bench.
void apply_lens(ImageBuf& image, const CamcorderResolved& res, const Frame& f);
void apply_sensor_tone(ImageBuf& image, const CamcorderResolved& res, const Frame& f,
                       const DriftGains& g);
void apply_smear(ImageBuf& image, const CamcorderResolved& res, const Frame& f);
void apply_sensor_noise(ImageBuf& image, const CamcorderResolved& res, const Frame& f);
void apply_edge_enhancement(ImageBuf& image, const CamcorderResolved& res, const Frame& f);
void apply_registration(ImageBuf& image, const CamcorderResolved& res, const Frame& f);
void apply_moire_subsampling(ImageBuf& image, const CamcorderResolved& res, const Frame& f);

// How the pass before the smear's walks reaches the lens's source rows: in job bands of
// kLensBand rows run in order, each keeping its own source rows in a ring (one pass over
// memory fewer), or in jobs of kRowGroup rows that read planes sampled beforehand (more,
// smaller jobs, whose ends even out across the workers). Both give the same pixels.
// Chosen takes the bands when there are at least kLensBandsPerWorker of them for each
// worker: with fewer, the last round of jobs leaves workers idle.
enum class LensRows { Chosen, Bands, Planes };
inline constexpr std::size_t kLensBandsPerWorker = 8;

// The whole module on an image of at least 8 × 8, in the stage order, the stages fused
// into as few passes as their reads allow; path names the lanes. With the lens in
// bands, lens_band rows make a band (0: as lens_band_rows chooses). With a hand-off, the
// last pass's job that finishes a band's rows hands the band on.
void render(ImageBuf& image, const CamcorderResolved& res, const Frame& f, lanes::Path path,
            LensRows lens_jobs = LensRows::Chosen, std::size_t lens_band = 0,
            Handoff* handoff = nullptr);

}  // namespace kinoro::camcorder
