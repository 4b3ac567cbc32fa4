#pragma once
// The VHS module's working state of one frame and its stages. The picture is held as
// luma and two chroma planes (YIQ) and treated as a stack of scan lines: band limits,
// smear, ringing and noise act along a line; edge wave, head switching, tracking and
// vertical jitter move whole lines.
//
// Stages, in order: vhs_begin (effective values, planes, line geometry), luma_band,
// chroma_band, signal_noise, vhs_finish (dropouts, dot crawl, back to RGB, scanlines).

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>
#include <vector>

#include "kinoro/common/detail/lanes.h"
#include "kinoro/common/detail/shared_pixel.h"
#include "kinoro/common/spare_pool.h"
#include "kinoro/image/image_buf.h"
#include "kinoro/noise/detail/noise_lanes.h"
#include "kinoro/pipeline/detail/handoff.h"
#include "kinoro/vhs/vhs.h"
#include "kinoro/vhs/vhs_params.h"

namespace kinoro::vhs {

// ---- effective values ----------------------------------------------------------

// The effective values of one frame: every advanced value a stage reads, either as set
// or derived from the (drifted) macros.
struct VhsResolved {
  float lumaCutHz = 0.0f;
  float chromaCutHz = 0.0f;
  float lumaSmear = 0.0f;
  float ghosting = 0.0f;
  float ghostOffset = 0.0f;
  float edgeWaveTop = 0.0f;
  float edgeWaveMiddle = 0.0f;
  float edgeWaveBottom = 0.0f;
  float vHold = 0.0f;
  float vHoldSpeed = 0.0f;
  float vHoldBar = 0.0f;
  float sharpenIntensity = 0.0f;
  float ringingFrequency = 0.0f;
  float ringingPower = 0.0f;
  float ringingIntensity = 0.0f;
  float dotCrawl = 0.0f;
  float scanlineStrength = 0.0f;
  float chromaDelayUs = 0.0f;
  float chromaPhaseNoise = 0.0f;
  float chromaPhaseError = 0.0f;
  float chromaLoss = 0.0f;
  float saturationLoss = 0.0f;
  float lineHueDrift = 0.0f;
  float headSwitchHeight = 0.0f;
  float headSwitchOffset = 0.0f;
  float headSwitchShift = 0.0f;
  float headSwitchMidLine = 0.0f;
  float headSwitchJitter = 0.0f;
  float trackingHeight = 0.0f;
  float trackingWave = 0.0f;
  float trackingSnow = 0.0f;
  float trackingNoise = 0.0f;
  float edgeWaveIntensity = 0.0f;
  float edgeWaveSpeed = 0.0f;
  float edgeWaveFrequency = 0.0f;
  std::uint32_t edgeWaveDetail = 0;
  float dropoutProbability = 0.0f;
  float dropoutLength = 0.0f;
  float dropoutThickness = 0.0f;
  float dropoutSoftness = 0.0f;
  float verticalJitter = 0.0f;
  float compositeNoise = 0.0f;
  float lumaNoise = 0.0f;
  float chromaNoise = 0.0f;
  float snowIntensity = 0.0f;
  std::uint32_t noiseDetail = 0;
  float noiseBlacks = 0.0f;
  float noiseShadows = 0.0f;
  float noiseMids = 0.0f;
  float noiseHighlights = 0.0f;
  float noiseWhites = 0.0f;
  bool interlace = false;
  bool chromaVerticalBlend = false;
};

// Luma and chroma bandwidths of each tape speed, indexed by TapeSpeed.
float tape_luma_cut_hz(TapeSpeed speed);
float tape_chroma_cut_hz(TapeSpeed speed);

// The parameters with the tape condition's slow drift at this frame applied to five
// macros (an exact copy when the condition's amount is at most 0.0001). Pure.
VhsParams drifted(const VhsParams& params, std::int64_t frame, float fps);

// The tape speed in effect: the set one, else chosen from the tape wear.
TapeSpeed effective_tape_speed(const VhsParams& params);

// The effective values of the (drifted) parameters. Pure.
VhsResolved resolve(const VhsParams& params);

// ---- planes and per-frame values -----------------------------------------------

// One frame as luma and chroma planes, w values a line, line by line. Alpha has no
// plane: the module never changes it, so it stays in the image throughout. The planes
// hold every line, or with `place` set only the lines it gives a place (the one pass keeps
// just the lines the dropouts need). All the module's frame-sized storage is here, the
// source lines the one pass copies too, borrowed from the process's pool of frame-sized
// memory for one frame (spare::Floats).
struct Planes {
  spare::Floats y;
  spare::Floats i;
  spare::Floats q;
  std::size_t width = 0;
  std::size_t height = 0;
  std::vector<std::size_t> place;  // where line r is stored; empty: at r
  spare::Floats sources;           // RGBA copies of image lines (render_frame)
  spare::Floats seams;             // lines where blocks meet (render_frame)

  std::size_t stored(std::size_t r) const { return place.empty() ? r : place[r]; }
  float* y_row(std::size_t r) { return y.data() + stored(r) * width; }
  float* i_row(std::size_t r) { return i.data() + stored(r) * width; }
  float* q_row(std::size_t r) { return q.data() + stored(r) * width; }
  const float* y_row(std::size_t r) const { return y.data() + stored(r) * width; }
  const float* i_row(std::size_t r) const { return i.data() + stored(r) * width; }
  const float* q_row(std::size_t r) const { return q.data() + stored(r) * width; }
};

// RGB to YIQ and back, without clamping, for a value or lanes.
template <class T>
KN_LANE T luma_of(T r, T g, T b) {
  return lanes::luma(r, g, b);
}
template <class T>
KN_LANE T i_of(T r, T g, T b) {
  return (0.5959f * r - 0.2746f * g) - 0.3213f * b;
}
template <class T>
KN_LANE T q_of(T r, T g, T b) {
  return (0.2115f * r - 0.5227f * g) + 0.3112f * b;
}
template <class T>
KN_LANE T red_of(T y, T i, T q) {
  return (y + 0.956f * i) + 0.619f * q;
}
template <class T>
KN_LANE T green_of(T y, T i, T q) {
  return (y - 0.272f * i) - 0.647f * q;
}
template <class T>
KN_LANE T blue_of(T y, T i, T q) {
  return (y - 1.106f * i) + 1.703f * q;
}

// Values of the frame that every stage reads.
struct VhsFrame {
  std::size_t width = 0;
  std::size_t height = 0;
  float amount = 0.0f;      // the module amount, at most 4
  std::uint32_t frame = 0;  // low 32 bits of the frame index: time index of hashes
  float time = 0.0f;        // seconds
  std::uint32_t seed = 0;
  float pixel_rate = 0.0f;    // pixels per second of a 52.6 µs active line
  float luma_sigma = 0.0f;    // luma low-pass width in pixels
  float chroma_sigma = 0.0f;  // chroma low-pass width in pixels
  float chroma_delay = 0.0f;  // chroma delay against luma in pixels
  float track_band_height = 0.0f;
  float track_band_top = 0.0f;
};

// Per-line geometry of a frame: where each output line is taken from.
struct LineGeometry {
  std::vector<float> shift;   // horizontal shift in pixels, positive to the right
  std::vector<float> offset;  // vertical offset in rows
  bool rolling = false;       // a vertical-hold roll is under way
  float roll = 0.0f;          // roll offset in rows while rolling
  bool moves = false;         // some line moves, or the picture rolls
  // While rolling, the factor of each line under the vertical-hold bar; 1 marks the
  // lines outside it, which are left as they are (a bar's factor is at most 0.724).
  std::vector<float> bar_gain;
};

// One application of the module, from set-up to the last stage.
struct VhsRun {
  Planes planes;
  VhsFrame frame;
  VhsResolved resolved;
  LineGeometry geometry;
  std::uint32_t seed = 0;
  float line_scale = 0.0f;  // h / 480
  float h_scale = 0.0f;     // w / 640
};

// ---- stages ---------------------------------------------------------------------

// The whole module: nothing happens at amount ≤ 1e-6, for a neutral block or below
// 4×4 pixels. The image must be encoded RGBA; its alpha is never changed. With a
// hand-off, each band is handed on once the module is done with its rows.
void apply_vhs(ImageBuf& image, const VhsParams& params, std::int64_t frame, float amount,
               float fps, Handoff* handoff = nullptr);

// The frame's values every stage reads, for a frame of w × h at the module amount.
VhsFrame frame_values(const VhsResolved& r, std::uint32_t seed, std::size_t w, std::size_t h,
                      float amount, std::int64_t frame, float fps);
// Set-up: the decision to act, effective values, the per-frame values and the line
// geometry; the planes are neither sized nor built yet. Reads the image only.
std::optional<VhsRun> vhs_setup(const ImageBuf& image, const VhsParams& params,
                                std::int64_t frame, float amount, float fps);
// The set-up with the planes built (lines already moved), for running the stages one by
// one.
std::optional<VhsRun> vhs_begin(const ImageBuf& image, const VhsParams& params, std::int64_t frame,
                                float amount, float fps);

// Line tables of a frame, one value per line (each line worked out on its own).
LineGeometry line_geometry(const VhsResolved& r, const VhsFrame& f, float line_scale,
                           float h_scale);
// The factors of the vertical-hold bar on each of h lines while the picture has rolled
// by `roll` rows (LineGeometry::bar_gain).
std::vector<float> hold_bar_gains(const VhsResolved& r, float roll, std::size_t h);

// Linear-interpolation taps of a line moved `shift` pixels to the right: column x reads
// the position sx = (x − shift) clamped to 0..w − 1, i.e. pixel x0 = floor(sx) and the
// fraction sx − x0 toward the next pixel.
void shift_taps(float shift, std::size_t w, std::uint32_t* x0, float* frac);
// The value of a tap: c[x0] + frac × (c[x1] − c[x0]) with x1 = tap_next(x0, last), for
// elements that are values or groups of lines.
KN_LANE std::uint32_t tap_next(std::uint32_t x0, std::uint32_t last) {
  return x0 < last ? x0 + 1 : last;
}
template <class T>
KN_LANE T tap_between(const T* c, std::uint32_t x0, std::uint32_t x1, float frac) {
  return c[x0] + frac * (c[x1] - c[x0]);
}
template <class T>
KN_LANE T tap_value(const T* c, std::uint32_t x0, std::uint32_t last, float frac) {
  return tap_between(c, x0, tap_next(x0, last), frac);
}

// Work space of the calling thread: n floats starting on a 64-byte boundary, contents
// left from earlier use, serving until the thread's call ends (a spare::ThreadCache). Every
// user overwrites what it reads, so nothing carries over from one row to the next; a user
// must not call another that takes the space too.
float* scratch_floats(std::size_t n);

// Planes holding every line of a w × h frame (storage kept when it fits).
void size_planes(Planes& planes, std::size_t w, std::size_t h);
// The line of the image that output line y is taken from.
std::size_t source_line(std::size_t y, const LineGeometry& g, std::size_t h);
// Lines begin..end of the planes, w pixels wide: the RGBA pixels of each output line's
// source line (source[k] for line begin + k) converted to YIQ, moved sideways by the
// line's shift (exactly as converted when no line moves) and darkened under the
// vertical-hold bar. Y, I and Q of line begin + k go to y[k], i[k] and q[k].
void build_lines(const LineGeometry& g, std::size_t begin, std::size_t end, std::size_t w,
                 const float* const* source, float* const* y, float* const* i, float* const* q,
                 lanes::Path path);
// Every line of the (sized) planes from the image. Like every stage run on its own, on
// the lanes of `path` (the process's own unless a test asks for another).
void build_planes(const ImageBuf& image, const LineGeometry& g, Planes& planes,
                  lanes::Path path = lanes::path());

// ---- luma and chroma bands --------------------------------------------------------

// Values of the luma stage derived once per frame.
struct LumaBand {
  float sigma = 0.0f;
  std::size_t box_r = 0;        // radius of the three box passes (0: none)
  float sharpen = 0.0f;         // a × sharpenIntensity; active above 1e-4
  float ring = 0.0f;            // a × ringingIntensity; active above 0.001
  float ring_gain = 0.0f;       // min(ring × 0.02, 0.5)
  std::uint32_t ring_taps = 0;  // K − 1 terms of the ringing sum (0: none)
  float ring_weight[16] = {};   // exp(−k / decay) of term k (index k − 1)
  float ring_sine[16] = {};     // sin((frequency × k) × π)
  float smear = 0.0f;           // a × lumaSmear; active above 0.001
  float smear_k = 0.0f;         // min(smear × 0.55, 0.92)
  float ghost_mix = 0.0f;       // a × ghosting clamped to 0..1; active above 0.001
  std::size_t ghost_offset = 0;
};

LumaBand luma_band_values(const VhsResolved& r, const VhsFrame& f);
// The same values as the public row function takes them.
LumaBandValues row_values(const VhsResolved& r, const VhsFrame& f);

// Values of the chroma stage derived once per frame.
struct ChromaBand {
  std::size_t width = 0;
  std::size_t box_r = 0;  // radius of the three box passes (0: none)
  float hue_drift = 0.0f, phase_noise = 0.0f;
  float steady = 0.0f;  // the steady phase error with its slow wander
  bool lose = false;    // saturation or chroma loss
  float keep = 1.0f;    // (1 − saturation loss) × (1 − chroma loss)
  bool blend = false;   // each line averaged with the one above
  // Taps of the chroma delay, the same on every line; empty without a delay.
  std::vector<std::uint32_t> taps_x0;
  std::vector<std::uint32_t> taps_x1;  // tap_next of each x0
  std::vector<float> taps_frac;
  // The first round of every column's phase-noise hash (noise::hash_column_v of the column
  // with the frame's seed), the same on every line; empty without phase noise.
  std::vector<std::uint32_t> phase_columns;
  std::uint32_t frame = 0, seed = 0;
};

ChromaBand chroma_band_values(const VhsResolved& r, const VhsFrame& f);

// The luma band of lines begin..end, w pixels wide (given as y[k] for line begin + k).
void luma_lines(float* const* y, std::size_t begin, std::size_t end, std::size_t w,
                const LumaBand& b, lanes::Path path);
// The chroma band of the I and Q lines of lines begin..end (given as i[k], q[k] for line
// begin + k), before the vertical blend.
void chroma_lines(float* const* i, float* const* q, std::size_t begin, std::size_t end,
                  const ChromaBand& c, lanes::Path path);
// The vertical blend of one chroma line: row[x] becomes the mean of itself and up[x], the
// line above before its own blend.
void blend_line(float* row, const float* up, std::size_t w, lanes::Path path);
// The vertical blend's mean of a line's value and the one above it. Where both are NaN
// the NaN kept is written out (the sum would leave it to the compiler's order of the
// operands): the line's own, except in the last w mod 4 columns, where it is the upper
// line's, as rendered frames have always had it.
template <class V>
KN_LANE V blend_mean(V cur, V up, bool last_columns) {
  const V sum = cur + up;
  const V kept = last_columns ? lanes::sel(up != up, up, sum) : lanes::sel(cur != cur, cur, sum);
  return kept * 0.5f;
}
// Each chroma line becomes the mean of itself and the line above (line 0 stays).
void vertical_blend(spare::Floats& plane, std::size_t w, std::size_t h, lanes::Path path);

void luma_band(Planes& planes, const VhsResolved& r, const VhsFrame& f,
               lanes::Path path = lanes::path());
void chroma_band(Planes& planes, const VhsResolved& r, const VhsFrame& f,
                 lanes::Path path = lanes::path());

// ---- signal noise -------------------------------------------------------------------

// Octaves of the snow density's fractal noise.
inline constexpr std::uint32_t kDensityOctaves = 2;

// The noise stage's values of one frame other than its tables. The pixel step works from
// a copy of them on the stack: the floats it stores along a line could alias the frame's
// values where they lie, which would have them loaded again after every store.
struct NoiseScalars {
  float grain = 1.0f;  // pixels per cycle of the luma bandwidth
  float cell = 1.0f;   // chroma-noise cell in pixels
  float composite = 0.0f, luma = 0.0f, chroma = 0.0f, snow = 0.0f;
  float track_snow = 0.0f, track_noise = 0.0f;
  std::uint32_t detail = 1;
  float zone[5] = {};
  // Zone k's weight and the step to zone k + 1's (zone[k + 1] − zone[k]), k = 0..3, with
  // room for a vector of sixteen.
  float zone_base[16] = {};
  float zone_step[16] = {};
  float band_height = 0.0f, band_top = 0.0f;
  std::uint32_t frame = 0, seed = 0;
  float time = 0.0f;
  bool do_composite = false, do_luma = false, do_chroma = false, do_snow_density = false;
  bool open = false;  // the stage does anything at all
};

// Values of the noise stage derived once per frame.
struct NoiseValues : NoiseScalars {
  // The first column of every chroma-noise cell (and w after the last) and every
  // column's ramp (16 more, unused), the same on every line.
  std::vector<std::size_t> cell_start;
  std::vector<float> ramp;
  // Lattice rows of the snow density for the frame's lines, worked out once for the
  // frame instead of again in every block of lines: octave o's rows first[o],
  // first[o] + 1, ... (count[o] of them, none when not kept) from row at[o] of `rows`,
  // a row every `stride` floats.
  struct KeptRows {
    spare::Floats rows;
    std::size_t stride = 0;
    std::uint32_t first[kDensityOctaves] = {};
    std::uint32_t count[kDensityOctaves] = {};
    std::size_t at[kDensityOctaves] = {};
  } density_rows;
};

// The frame's noise values, with its tables worked out on the pool (on the lanes of
// `path`).
NoiseValues noise_values(const VhsResolved& r, const VhsFrame& f,
                         lanes::Path path = lanes::path());
// The signal noise of lines begin..end, w pixels wide (given as y[k], i[k] and q[k] for
// line begin + k); the stage must be open. With up_i and up_q, the chroma of line
// begin + k is first averaged (as blend_line does) with the lines up_i[k] and up_q[k]
// where they are not null: the lines go bottom-up, so those may be the lines given just
// before, as they were before their own blend and noise.
void noise_lines(float* const* y, float* const* i, float* const* q, std::size_t begin,
                 std::size_t end, std::size_t w, const NoiseValues& nv, lanes::Path path,
                 const float* const* up_i = nullptr, const float* const* up_q = nullptr);
void signal_noise(Planes& planes, const VhsResolved& r, const VhsFrame& f,
                  lanes::Path path = lanes::path());
// The noise stage with the frame's noise values worked out before; the stage must be open.
void noise_planes(Planes& planes, const NoiseValues& nv, lanes::Path path = lanes::path());

// noise::fbm(xs·x, y, t, octaves, seed, 0.5) for every column x of a row, on the widest
// lanes of `path` (the way the noise stage works it out).
void fbm_row(float* out, std::size_t w, float xs, float y, std::uint32_t t, std::uint32_t octaves,
             std::uint32_t seed, lanes::Path path = lanes::path());

// ---- the frame in one pass ------------------------------------------------------------

// Lines per pool job of the stages and of the one pass.
inline constexpr std::size_t kLinesPerJob = 16;

// The module after its set-up in one pass over blocks of lines, each block going through
// the build, the bands, the noise and the way back to RGB while it is in the cache. Only
// the lines the dropouts draw on (and the lines their smears read) are kept in the
// planes; those are drawn on one thread afterwards and then written. The same pixels as
// build_planes, luma_band, chroma_band, signal_noise and vhs_finish one after another.
// With a hand-off, each band is handed on once its rows are finished.
void render_frame(ImageBuf& image, VhsRun& run, lanes::Path path = lanes::path(),
                  Handoff* handoff = nullptr);

// ---- the last stage -------------------------------------------------------------------

// Dropouts (one thread, in their fixed order) and dot crawl, on the planes.
void draw_dropouts(Planes& planes, const VhsResolved& r, const VhsFrame& f, std::uint32_t seed,
                   float line_scale);
// What the dropouts of a frame of w × h do to each line: kDropoutDrawn when a segment
// covers it, kDropoutKept when they read or change it (a smear reads the line above).
inline constexpr std::uint8_t kDropoutDrawn = 1;
inline constexpr std::uint8_t kDropoutKept = 2;
std::vector<std::uint8_t> dropout_lines(std::size_t w, std::size_t h, const VhsResolved& r,
                                        const VhsFrame& f, std::uint32_t seed, float line_scale);
void dot_crawl(Planes& planes, const VhsResolved& r, const VhsFrame& f);

// Dot crawl's amplitude, or nothing when it is off.
std::optional<float> dot_crawl_amplitude(const VhsResolved& r, const VhsFrame& f);
// Luma with dot crawl: a checkerboard modulated by the chroma's strength. `even` is a
// bool for one value; for lanes, integer lanes of all ones where the pixel adds and 0
// where it subtracts, the choice taken by bits (no comparison or selection on sixteen
// lanes, see lanes::on_widest_path).
template <class T, class M>
KN_LANE T dot_crawl_luma(T y, T i, T q, float amp, M even) {
  const T m = lanes::sqrt(i * i + q * q);
  const T up = y + amp * m;
  const T down = y + amp * (-m);
  if constexpr (std::is_same_v<M, bool>) {
    return even ? up : down;
  } else {
    M u;
    M d;
    std::memcpy(&u, &up, sizeof u);
    std::memcpy(&d, &down, sizeof d);
    const M bits = (u & even) | (d & ~even);
    T out;
    std::memcpy(&out, &bits, sizeof out);
    return out;
  }
}

// The way back to RGB of a frame: the dot crawl's amplitude (when added on the way) and
// the scanlines.
struct WayBack {
  std::optional<float> dot_crawl;
  bool lines = false;  // scanlines
  float strength = 0.0f;
  std::uint32_t period = 2;  // rows of a scanline pair
  bool interlace = false;
};
WayBack way_back(const VhsResolved& r, const VhsFrame& f, float line_scale, bool dot_crawl);
// Lines begin..end (Y, I and Q of line begin + k at y[k], i[k] and q[k]) back to RGB
// with the scanline gains, written into R, G and B of the image's lines.
void write_lines(const float* const* y, const float* const* i, const float* const* q,
                 std::size_t begin, std::size_t end, const WayBack& b, ImageBuf& image,
                 lanes::Path path);
// Back to RGB with the scanline gains, written into the image's R, G and B. With
// `dot_crawl` the dot crawl is added to each pixel's luma on the way (the same values
// as running dot_crawl on the planes first).
void write_back(const Planes& planes, const VhsResolved& r, const VhsFrame& f, float line_scale,
                ImageBuf& image, bool dot_crawl = false, lanes::Path path = lanes::path());

// The last stage: dropouts, dot crawl, back to RGB and scanlines into the image.
void vhs_finish(VhsRun& run, ImageBuf& image, lanes::Path path = lanes::path());

// ---- row filters ----------------------------------------------------------------

// Box radius whose three passes approximate a gaussian of this width; 0: no filtering.
std::uint32_t box_radius_for_sigma(std::size_t length, float sigma);
// One box pass of radius r from source into destination (n values each, distinct);
// edges repeat the first and last value.
void box_blur_row(const float* source, float* destination, std::size_t n, std::size_t radius);
// Three box passes in place; scratch holds n values of work space.
void lowpass_row(float* row, float* scratch, std::size_t n, float sigma);

// ---- luma band per element --------------------------------------------------------
// The luma stage's per-element and per-row arithmetic lives in the file the OpenCL
// kernel shares, written over a lane type.
namespace detail {
template <class T>
struct LumaOps {
#define KN_T T
#include "kinoro/common/pixel.inc"
#include "kinoro/vhs/luma_pixel.inc"
#undef KN_T
};
}  // namespace detail

// The ghost: a weaker copy from `offset` pixels to the left.
template <class T>
KN_LANE T luma_ghost(T value, T delayed, float inv, float mix) {
  return inv * (value + mix * delayed);
}

// ---- lane helpers ------------------------------------------------------------------

// Float to integer lanes by truncation, and back; exact for |v| < 2^31.
template <class V>
KN_LANE noise::LaneI<V> trunc_lanes(V v) {
  if constexpr (noise::kScalar<V>) {
    return static_cast<std::int32_t>(v);
  } else {
    return __builtin_convertvector(v, noise::LaneI<V>);
  }
}
template <class V>
KN_LANE V float_lanes(noise::LaneI<V> i) {
  if constexpr (noise::kScalar<V>) {
    return static_cast<float>(i);
  } else {
    return __builtin_convertvector(i, V);
  }
}

// The column numbers x, x + 1, ... of the lanes, as floats (exact below 2^24) and as
// integers.
inline constexpr float kLaneSteps[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
inline constexpr std::uint32_t kLaneIndices[16] = {0, 1, 2, 3, 4, 5, 6, 7,
                                                   8, 9, 10, 11, 12, 13, 14, 15};
template <class V>
KN_LANE V column_lanes(std::size_t x) {
  if constexpr (noise::kScalar<V>) {
    return static_cast<float>(x);
  } else {
    return lanes::load<V>(kLaneSteps) + static_cast<float>(x);
  }
}
template <class V>
KN_LANE noise::LaneU<V> column_indices(std::size_t x) {
  noise::LaneU<V> v{};
  if constexpr (noise::kScalar<V>) {
    v = static_cast<std::uint32_t>(x);
  } else {
    std::memcpy(&v, kLaneIndices, sizeof v);
    v = v + static_cast<std::uint32_t>(x);
  }
  return v;
}

// Arguments up to this magnitude take the polynomial sine and cosine below; larger ones
// (and NaN) the C library's.
inline constexpr float kSinCosReach = 8192.0f;

// Sine and cosine of |x| ≤ kSinCosReach: the argument reduced by multiples of π/4 in
// three parts and minimax polynomials on [−π/4, π/4]; within about one unit in the last
// place. The same operations for floats and lanes, so every path gives the same bits.
// The minimax polynomials of the sine (ps) and cosine (pc) of z in [−π/4, π/4].
template <class V>
KN_LANE void sincos_polynomials(V z, V& ps, V& pc) {
  const V zz = z * z;
  ps = ((-1.9515295891e-4f * zz + 8.3321608736e-3f) * zz - 1.6666654611e-1f) * zz * z + z;
  pc = ((2.443315711809948e-5f * zz - 1.388731625493765e-3f) * zz + 4.166664568298827e-2f) * zz *
           zz -
       0.5f * zz + 1.0f;
}

template <class V>
KN_LANE void sincos_reduced(V x, V& s, V& c) {
  using I = noise::LaneI<V>;
  const auto neg = x < 0.0f;
  const V ax = lanes::sel(neg, -x, x);
  I j = trunc_lanes<V>(ax * 1.27323954473516f);
  j = (j + 1) & ~1;
  const V y = float_lanes<V>(j);
  const V z =
      ((ax - y * 0.78515625f) - y * 2.4187564849853515625e-4f) - y * 3.77489497744594108e-8f;
  V ps, pc;
  sincos_polynomials(z, ps, pc);
  const I k = j & 7;
  // k = 0: (sin, cos) = (ps, pc); 2: (pc, −ps); 4: (−ps, −pc); 6: (−pc, ps). The signs
  // go on as sign bits (a negation flips just that bit): the sine's is bit 2 of k, the
  // cosine's set for k = 2 and 4. Sixteen lanes then need no mask arithmetic.
  const auto swap = (k & 2) == 2;
  const V sv = lanes::sel(swap, pc, ps);
  const V cv = lanes::sel(swap, ps, pc);
  using U = noise::LaneU<V>;
  const U ku = lanes::as<U>(k);
  const U s_sign = (ku & 4u) << 29;
  const U c_sign = ((ku ^ (ku >> 1)) & 2u) << 30;
  const V sk = lanes::as<V>(lanes::as<U>(sv) ^ s_sign);
  s = lanes::sel(neg, -sk, sk);
  c = lanes::as<V>(lanes::as<U>(cv) ^ c_sign);
}

// True when |x| ≤ top makes sincos_reduced's multiple of π/4 zero: |x| · 4/π, rounded,
// stays at most top · 4/π rounded (rounding keeps the order), below 1, so its truncation
// is 0 and so is the even multiple it rounds up to.
inline bool in_first_octant(float top) { return top * 1.27323954473516f < 1.0f; }

// sincos_reduced of x with |x| within in_first_octant: the multiple is 0, so the reduced
// argument is |x| itself (|x| − 0 − 0 − 0), the polynomials are taken there and the sine
// gets x's sign. The sine's polynomial is odd in rounding too (z and −z give values of
// opposite signs, every step alike), so the polynomials of x itself give the same bits.
template <class V>
KN_LANE void sincos_first_octant(V x, V& s, V& c) {
  sincos_polynomials(x, s, c);
}

// Sine and cosine of one value, the same function the lanes compute.
inline void sincos_one(float x, float& s, float& c) {
  if (std::fabs(x) <= kSinCosReach) {
    sincos_reduced<float>(x, s, c);
  } else {
    s = std::sin(x);
    c = std::cos(x);
  }
}

// Sine and cosine of every lane, each lane as sincos_one gives it.
template <class V>
KN_LANE void sincos_lanes(V x, V& s, V& c) {
  if constexpr (noise::kScalar<V>) {
    sincos_one(x, s, c);
  } else {
    sincos_reduced<V>(x, s, c);
    const V ax = lanes::sel(x < 0.0f, -x, x);
    if (lanes::all_set(ax <= kSinCosReach)) return;
    for (std::size_t k = 0; k < lanes::kWidth<V>; ++k) {
      if (!(std::fabs(x[k]) <= kSinCosReach)) {
        // Vector elements cannot bind to references on every compiler: go through floats.
        float sk = 0.0f;
        float ck = 0.0f;
        sincos_one(x[k], sk, ck);
        s[k] = sk;
        c[k] = ck;
      }
    }
  }
}

}  // namespace kinoro::vhs
