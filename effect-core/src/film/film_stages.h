#pragma once
// The film module's working values and stages. `resolve` turns a parameter block into
// its effective values, `plan_frame` adds everything that is fixed for one frame, and
// each stage family (weave, light, damage) works in place on the encoded frame.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kinoro/common/detail/cache_ahead.h"
#include "kinoro/common/detail/exact_divide.h"
#include "kinoro/common/detail/lanes.h"
#include "kinoro/film/film.h"
#include "kinoro/image/image_buf.h"
#include "kinoro/pipeline/detail/handoff.h"

namespace kinoro::film {

// Effective values of one block: explicit advanced values, else derived from the macros.
struct FilmResolved {
  float halation = 0.0f;
  float halationThreshold = 0.0f;
  float halationRadius = 0.0f;
  float halationWarmth = 0.0f;
  float bloom = 0.0f;
  float bloomThreshold = 0.0f;
  float bloomRadius = 0.0f;
  float dustDensity = 0.0f;
  float dustSize = 0.0f;
  float scratchCount = 0.0f;
  float scratchWidth = 0.0f;
  float scratchDrift = 0.0f;
  float lightLeak = 0.0f;
  float leakHue = 0.0f;
  float leakSoftness = 0.0f;
  float weaveAmount = 0.0f;
  float weaveSpeed = 0.0f;
  float softnessRadius = 0.0f;
  float flickerDepth = 0.0f;

  bool operator==(const FilmResolved&) const = default;
};

FilmResolved resolve(const FilmParams& params);

// The whole module at a frame index, module amount and time in seconds; with a hand-off,
// the blurs' stream hands the bands on (Stream).
void render(ImageBuf& image, const FilmParams& params, std::int64_t frame, float amount,
            float time, Handoff* handoff = nullptr);

// Edges a light-leak event can glow from; a hash of exactly 1 gives 4, drawn as bottom.
enum LeakEdge : std::int32_t { kLeft = 0, kRight = 1, kTop = 2, kBottom = 3 };

// One light-leak event of the frame.
struct LeakEvent {
  std::int32_t index = 0;  // the leak cycle whose hashes it uses
  float phase = 0.0f;      // 0..1 through its rise and fall
  std::int32_t edge = 0;   // LeakEdge, or 4 (bottom)
  float envelope = 0.0f;   // sin(phase·π) (never below 0) to the power 1.6
  float strength = 0.0f;   // envelope times its random weight
  float offset = 0.0f;     // where along its edge it sits before the drift
  float pos = 0.0f;        // where along its edge it sits this frame
};

// Everything fixed for one frame of one block.
struct FilmFrame {
  FilmResolved r;
  float a = 0.0f;       // module amount, at most 4
  float t = 0.0f;       // time in seconds
  float L = 0.0f;       // long side in pixels
  std::uint32_t seed = 0;
  std::uint32_t f = 0;  // frame index modulo 2^32
  std::size_t width = 0;
  std::size_t height = 0;

  // Gate weave: amplitude, phase and offsets in pixels (dx also moves the scratches).
  float weavePx = 0.0f;
  float dx = 0.0f;
  float dy = 0.0f;
  bool weave = false;

  bool flicker = false;
  float flickerGain = 1.0f;

  std::uint32_t softRadius = 0;  // 0: no softening
  bool halation = false;
  std::uint32_t halationRadius = 1;
  bool bloom = false;
  std::uint32_t bloomRadius = 1;

  bool leak = false;
  float leakAmount = 0.0f;  // a × lightLeak
  LeakEvent events[2];

  std::int32_t scratchCount = 0;  // round(a × scratchCount), at most scratch_limit; ≥ 1 runs
  bool dust = false;
};

// However many scratches a block asks for, the work and memory of a frame stay bounded by
// its size: it plans at most one scratch per column (scratch_limit), and draws them, in
// their order, only while their columns add up to at most kScratchLayers times the most
// one scratch can span (the frame's width and four, its offsets widened by one on each
// side). Looks make a few scratches (round(2 × 3.2) at most from the sliders), far below
// either limit.
inline constexpr std::int32_t kScratchLayers = 16;
std::int32_t scratch_limit(std::size_t width);

// The per-frame plan; `width` and `height` are at least 8.
FilmFrame plan_frame(const FilmParams& params, std::int64_t frame, float amount, float time,
                     std::size_t width, std::size_t height);

// Rise and fall of a light-leak event over its phase 0..1: sin(phase·π)^1.6, never below 0.
float leak_envelope(float phase);

// Non-negative fractional part: x − trunc(x), plus 1 when negative.
float frac1(float x);

// --- working memory ------------------------------------------------------------------

// Two planes from the process's spare pool, the same for each `which` until the module
// returns. Their contents are undefined; each stage writes before it reads.
inline constexpr int kScratchPlanes = 2;
float* scratch_plane(int which, std::size_t floats);

// --- box blurs on float planes of width × height samples, row by row ---------------
// Running sums with the edge samples repeated; radius ≥ 1, and width (height) ≥ 2.
void box_blur_h(const float* src, float* dst, std::size_t width, std::size_t height,
                std::size_t radius);
void box_blur_v(const float* src, float* dst, std::size_t width, std::size_t height,
                std::size_t radius);

// --- gate weave and flicker ------------------------------------------------------------

// Where one output coordinate reads from: the two neighbours and the second one's weight.
struct WeaveTap {
  std::size_t i0 = 0;
  std::size_t i1 = 0;
  float f = 0.0f;
};
WeaveTap weave_tap(std::size_t c, float shift, std::size_t n);

// Rows of the frame after the weave and the flicker, made from an RGBA source that is not
// changed meanwhile. Alpha comes from the source row of the same index.
struct WeaveRows {
  WeaveRows(const float* source, const FilmFrame& fr);
  void row(std::size_t y, float* out) const;

  // Where one output row reads, with copies of the frame's weights (locals, which the
  // stores of a loop cannot be taken to change).
  struct Line {
    const float* r0 = nullptr;  // the source rows mixed, the second with weight fy
    const float* r1 = nullptr;
    const float* own = nullptr;  // the source row of the same index
    float fy = 0.0f, fy1 = 1.0f;
    bool flicker = false;
    float gain = 1.0f;

    template <class U>
    KN_LANE U flickered(U v) const {
      return flicker ? v * gain : v;
    }
    // The bilinear mix of the samples at offsets o0 and o1 of both rows, the second with
    // weight fx, flickered: U holds one sample, or whole RGBA pixels (alpha lanes mixed
    // too, but never used). `across` mixes within one row, `down` the two rows' mixes.
    template <class U>
    KN_LANE static U across(const float* row, std::size_t o0, std::size_t o1, U fx) {
      return (1.0f - fx) * lanes::load<U>(row + o0) + fx * lanes::load<U>(row + o1);
    }
    template <class U>
    KN_LANE U down(U top, U bottom) const {
      return flickered(fy1 * top + fy * bottom);
    }
    template <class U>
    KN_LANE U mix(std::size_t o0, std::size_t o1, U fx) const {
      return down(across(r0, o0, o1, fx), across(r1, o0, o1, fx));
    }
  };
  Line line(std::size_t y) const;

  // Output pixels x..x + kWidth<V> / 4 − 1 of each of the `count` lines as whole RGBA
  // pixels into v[0..count − 1] (alpha lanes undefined). A vector of pixels whose taps
  // are consecutive columns reads them as whole vectors, the others one pixel at a time.
  template <class V>
  KN_LANE void pixels(const Line* lines, std::size_t count, std::size_t x, V* v) const {
    constexpr std::size_t per = lanes::kWidth<V> / 4;
    static_assert(per >= 1);
    // The frame comes from memory (the stage before wrote all of it), a row for each line:
    // each row's cache lines this far on are asked for while these are mixed.
    constexpr std::size_t kWeaveAhead = 256;
    if (!weave) {
      for (std::size_t k = 0; k < count; ++k) {
        cache::line_to_read(lines[k].own + x * 4, kWeaveAhead);
        v[k] = lines[k].flickered(lanes::load<V>(lines[k].own + x * 4));
      }
      return;
    }
    const WeaveTap* const t = cols.data() + x;
    // Tap columns never fall as x rises, and rise at most one a pixel: the vector's are
    // consecutive when its last is per − 1 past its first, and its last has a right
    // neighbour (then so do the others).
    if (per > 1 && t[per - 1].i0 == t[0].i0 + (per - 1) && t[per - 1].i1 == t[per - 1].i0 + 1) {
      const V fx = lanes::load<V>(weights.data() + x * 4);
      const std::size_t o0 = t[0].i0 * 4;
      // A line's first row is mostly the line before's second: its mix is taken once.
      const float* last = nullptr;
      V h{};
      cache::line_to_read(lines[0].r0 + o0, kWeaveAhead);
      for (std::size_t k = 0; k < count; ++k) {
        cache::line_to_read(lines[k].r1 + o0, kWeaveAhead);
        const V top = lines[k].r0 == last ? h : Line::across(lines[k].r0, o0, o0 + 4, fx);
        h = Line::across(lines[k].r1, o0, o0 + 4, fx);
        last = lines[k].r1;
        v[k] = lines[k].down(top, h);
      }
      return;
    }
    for (std::size_t k = 0; k < count; ++k) {
      alignas(64) float px[lanes::kWidth<V>];
      for (std::size_t j = 0; j < per; ++j) {
        lanes::store(px + j * 4, lines[k].mix(t[j].i0 * 4, t[j].i1 * 4, lanes::F4{} + t[j].f));
      }
      v[k] = lanes::load<V>(px);
    }
  }
  // Sample c of output pixel x of a line.
  float sample(const Line& l, std::size_t x, std::size_t c) const {
    if (!weave) return l.flickered(l.own[x * 4 + c]);
    const WeaveTap& t = cols[x];
    return l.mix(t.i0 * 4 + c, t.i1 * 4 + c, t.f);
  }

  const float* src;
  std::size_t width, height;
  bool weave, flicker;
  float gain, dy;
  std::vector<WeaveTap> cols;
  // Each column's weight f in its pixel's four lanes (column x's at 4x..4x + 3), so that a
  // vector of whole pixels reads its weights as one vector; a few spare zeros at the end
  // for whole-vector reads.
  std::vector<float> weights;
  // The columns in runs whose taps are consecutive columns (i1 = i0 + 1, and i0 one more
  // than the column before's): run k is [run_start[k], run_start[k + 1]).
  std::vector<std::size_t> run_start;
};

// --- the damage and the closing clamp ----------------------------------------------------

// Light leak, scratches and dust, then R, G and B limited to 0..1: everything after the
// glows, planned once per frame and run on any stretch of a row once the stages before
// have finished its pixels. Every pixel gets the steps in the order of whole-frame
// passes: the leak, each scratch in turn, each speck in turn (later over earlier), the
// clamp.
class Damage {
 public:
  explicit Damage(const FilmFrame& fr);
  // Pixels x0..x1 − 1 of row y, whose samples start at `row`.
  void run(float* row, std::size_t y, std::size_t x0, std::size_t x1) const;
  // True when row y gets nothing but the clamp: no leak, scratch or speck reaches it.
  bool clamps_only(std::size_t y) const;

  struct LeakTables {
    float s = 0.0f;
    std::vector<float> col;  // the factor that depends on x
    std::vector<float> row;  // the factor that depends on y
  };
  // One scratch, kept small: its columns and its strength on each row are worked out
  // where they are drawn, so a frame of many wide scratches plans in little memory.
  struct Scratch {
    std::size_t y0 = 0, y1 = 0;       // rows it spans
    float len = 1.0f;                 // max(y1 − y0, 1)
    float fi = 0.0f;                  // its index, the lattice x of its flutter
    float xc = 0.0f;                  // its centre column
    float strength = 0.0f;
    std::int32_t lo = 0, hi = -1;     // its offsets from xc, clipped to the frame
    bool bright = false;
  };
  struct Speck {
    float cx = 0.0f, cy = 0.0f, tone = 0.0f;
  };
  // A row of one speck: the speck's index and the vertical offset that lands on the row.
  struct SpeckRow {
    std::uint32_t speck = 0;
    std::int32_t oy = 0;
  };

 private:
  void leak(float* row, std::size_t y, std::size_t x0, std::size_t x1) const;
  void scratches(float* row, std::size_t y, std::size_t x0, std::size_t x1) const;
  void dust(float* row, std::size_t y, std::size_t x0, std::size_t x1) const;

  std::size_t width_ = 0;
  float W_ = 0.0f;
  // leak
  int leaks_ = 0;
  float leak_ = 0.0f, gG_ = 0.0f;
  LeakTables tables_[2];
  // scratches
  float opacity_ = 0.0f;
  float scratch_denom_ = 1.0f;
  std::uint32_t seed_ = 0;
  std::vector<Scratch> scratches_;
  // dust
  std::int64_t dust_lo_ = 0, dust_hi_ = -1;  // horizontal offsets of every speck
  float dust_denom_ = 1.0f;
  std::vector<Speck> specks_;
  std::vector<SpeckRow> speck_rows_;         // grouped by frame row
  std::vector<std::size_t> speck_row_start_; // frame row y owns [start[y], start[y + 1])
};

// --- the blurs ---------------------------------------------------------------------------

// Rows of `planes` planes of `width` samples kept in a ring: row y of plane p lives in slot
// y mod rows (with rows ≥ the frame's height, a whole plane).
struct Ring {
  float* base = nullptr;
  std::size_t planes = 1, rows = 0, width = 0;
  float* row(std::size_t plane, std::size_t y) const {
    return base + (plane * rows + y % rows) * width;
  }
};

// A glow: the frame's highlights above `threshold` blurred four times with `radius`, then
// added to R, G and B with the weights k, k·gG and k·gB where k·glow > 1e-5.
struct Glow {
  float threshold = 0.0f;
  std::uint32_t radius = 1;
  float k = 0.0f, gG = 1.0f, gB = 1.0f;
};
// Halation and bloom of the frame, those that run, in that order; returns their count.
int plan_glows(const FilmFrame& fr, Glow (&glows)[2]);

// The highlights of pixels x0..x1 − 1 of a frame row into out[x0..x1 − 1]: luma less the
// threshold, at least 0 (a pixel that is not a number gives none, rather than spreading
// over the whole glow).
void take_highlights(const float* row, float* out, std::size_t x0, std::size_t x1,
                     float threshold);

// What follows the last pass of a blur, run on each stretch of a row it has written to
// the frame: the next glow's highlights go to that glow's ring, or, after the last blur,
// the damage runs.
struct RowFollowUp {
  const Ring* highlights = nullptr;  // the next glow's first ring, or null
  float threshold = 0.0f;
  const Damage* damage = nullptr;
  void operator()(float* row, std::size_t y, std::size_t x0, std::size_t x1) const;
};

// The softness (from `soft_rows`, the weave's rows of the untouched frame, when given) and
// the glows, each four passes of box blurs (rows, columns, rows, columns) and a pass that
// writes the frame row by row (the softness replaces R, G and B, a glow adds to them) and
// runs what follows on each row it writes (RowFollowUp), all run together down the frame.
// When glows follow the softness, its R, G and B stay in a ring of planes instead, the
// glows add to them there, and only the last glow writes the frame. Each pass works in
// jobs of a few rows (a column pass in stripes of columns, each stripe down the frame in
// turn), keeping its rows in a ring just big enough for the pass that reads them. A job
// starts, on whichever worker is free, as soon as the rows it reads are finished and the
// ring rows it overwrites are no longer needed: no worker waits for a step of the others,
// and a worker that finds nothing to start waits only for a job still running. The frame
// rows the weave may still read are never written before it has read them. With a
// hand-off, each of its bands is handed on as soon as the last pass has finished its rows
// (nothing reads a frame row once that pass has written it), by a job of the same stream.
class Stream {
 public:
  Stream(ImageBuf& image, const FilmFrame& fr, const WeaveRows* soft_rows, const Glow* glows,
         int count, const Damage& damage, Handoff* handoff = nullptr);
  void run();

  // Rows of a column pass's job with several workers (fewer with one, see the
  // constructor), and the rings' room to spare in these units.
  static constexpr std::size_t kBand = 16;

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  enum class Input { Weave, Highlights, Ring };
  // A column pass's stripe of columns of every plane, worked down the frame in order.
  struct Track {
    std::size_t c0 = 0, c1 = 0;
    std::size_t done = 0;  // output rows finished
    bool busy = false;
  };
  struct Pass {
    bool rows = true;         // a row pass, else a column pass
    std::size_t planes = 1;
    std::size_t m = 0;        // the window's half-width, limited to the line
    lanes::FixedDivisor n{1.0f};  // the window's count, 2m + 1
    Input from = Input::Ring;
    float source_threshold = 0.0f;  // a glow's: its highlights' threshold
    const Glow* glow = nullptr;     // the last pass of a glow adds it
    std::size_t in = kNone;   // the ring read
    std::size_t out = kNone;  // the ring written (the last pass: the next glow's highlights)
    bool last = false;        // the pass of a blur that writes its result, row by row
    // When glows follow the softness, its last column pass writes R, G and B to a ring
    // that holds them until the last glow has added to them, the ring `keep` (and their
    // highlights to its ring `out`). A glow's last pass adds to those planes in place,
    // and the last glow's writes the frame from them: the frame is written once.
    std::size_t keep = kNone;
    bool frame = true;        // a last pass that writes the frame
    std::size_t chunk = 1;    // rows a job takes while more are to come
    float* sums = nullptr;    // a column pass's running sums, planes × width
    // A row pass's jobs are handed out in order: rows before `next` are taken, and those
    // before the first row of every job still running are finished.
    std::size_t next = 0;
    std::vector<std::size_t> running;
    std::vector<Track> tracks;  // a column pass's
  };
  // The pass index of a job that hands a band on.
  static constexpr std::size_t kHandOn = kNone - 1;
  struct Job {
    std::size_t pass = 0, first = 0, end = 0;
    std::size_t track = kNone;  // a column pass's
  };
  // Output rows pass k has finished, and the first input row it still reads.
  std::size_t done(std::size_t k) const;
  std::size_t first_needed(std::size_t k) const;
  // The row before which a job of pass k that starts at row `first` must end.
  std::size_t limit(std::size_t k, std::size_t first) const;
  // The next job to start, preferring the passes nearest the end; with `partial`, also
  // one shorter than its pass's chunk. False when none can start.
  bool pick(Job& job, bool partial) const;
  void execute(const Job& job) const;
  void row_job(std::size_t k, std::size_t y0, std::size_t count, std::size_t plane) const;
  // Column pass k from row a down to row e on columns c0..c1 − 1 of every plane.
  void column_job(std::size_t k, std::size_t a, std::size_t e, std::size_t c0, std::size_t c1) const;
  // Rows y0..y0 + count − 1 of the frame written by pass k from its ring's rows, each
  // followed up (RowFollowUp).
  void last_job(std::size_t k, std::size_t y0, std::size_t count) const;
  // Rows a job of a pass that writes the frame takes.
  static constexpr std::size_t kFrameRows = 8;
  // With several workers, column passes run in stripes of columns: stripe s of `stripes`
  // begins at stripe_edge(s), on a whole vector (kStripeAlign columns); a stripe is at
  // least kMinStripe columns wide.
  std::size_t stripe_edge(std::size_t s, std::size_t stripes) const;
  static constexpr std::size_t kMinStripe = 480;
  static constexpr std::size_t kStripeAlign = 16;

  ImageBuf& image_;
  std::size_t width_, height_;
  const WeaveRows* rows_;
  const Damage& damage_;
  std::size_t reach_ = 0;  // rows above its own that the weave may read
  bool streaming_ = false;  // the passes write their rings by lanes::store_streaming
  std::vector<Pass> passes_;
  std::vector<Ring> rings_;
  std::vector<std::size_t> reader_;  // the pass that reads each ring
  // The hand-off's bands, handed on after the last pass in order like a row pass's jobs:
  // the first row of the next, and how many are being handed on.
  Handoff* handoff_ = nullptr;
  std::size_t hand_on_next_ = 0;
  std::size_t handing_on_ = 0;
};

// --- stages, in the order the entry runs them ---------------------------------------

// Weave and flicker without softening, into the frame. `copy` holds width × height × 4
// floats.
void apply_weave_and_flicker(ImageBuf& image, const FilmFrame& fr, float* copy,
                             const RowFollowUp& follow_up);
// The damage alone, where no other stage writes the frame.
void apply_damage(ImageBuf& image, const Damage& damage);

}  // namespace kinoro::film
