#pragma once
// The glitch module's working state of one call: the effective values resolved from the
// parameters, the values derived once per frame, the number conversions every stage uses,
// and the stage functions the entry runs in order.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "kinoro/common/detail/lanes.h"
#include "kinoro/common/numerics.h"
#include "kinoro/common/spare_pool.h"
#include "kinoro/glitch/glitch_params.h"
#include "kinoro/image/image_buf.h"
#include "kinoro/noise/detail/noise.h"

namespace kinoro::glitch {

// Effective values of one frame. Fields named after advanced keys hold the key's value
// when set, else the value derived from the macros; tear, pixelSort, compression, echo,
// strobe and seek are their macros clamped to 0..1.
struct GlitchResolved {
  float splitAmount = 0.0f;
  float splitVertical = 0.0f;
  float sliceCount = 0.0f;
  float sliceHeight = 0.0f;
  float sliceShift = 0.0f;
  float blockCount = 0.0f;
  float blockSize = 0.0f;
  float blockShift = 0.0f;
  float tear = 0.0f;
  float tearShift = 0.0f;
  float pixelSort = 0.0f;
  float sortThreshold = 0.0f;
  float sortLength = 0.0f;
  float posterizeLevels = 0.0f;
  float compression = 0.0f;
  float compressionBlock = 0.0f;
  float compressionStrength = 0.0f;
  float echo = 0.0f;
  float echoOffset = 0.0f;
  float strobe = 0.0f;
  float strobeHz = 0.0f;
  float strobeRandom = 0.0f;
  float strobeDuty = 0.0f;
  float seek = 0.0f;
  float seekBands = 0.0f;
  float seekHeight = 0.0f;
  float seekSpeed = 0.0f;
  float seekShift = 0.0f;
  float seekRainbow = 0.0f;
};

// Pure: the effective values of the parameters. Never fails; NaN and infinities pass
// through the formulas.
GlitchResolved resolve(const GlitchParams& params);

// Frames narrower or lower than this are left untouched.
inline constexpr std::size_t kMinSide = 8;
// Module amounts above this count as it (at_rest::amount_at_rest says which leave the
// frame untouched).
inline constexpr float kMaxAmount = 4.0f;
// Candidate counts per birth frame (slices, blocks) and seek band counts are limited to
// this many, far beyond any look (the factory presets use at most 22). Slices, blocks and
// bands stop early once every pixel is taken, but small blocks, or bands that stay above or
// below the frame, may never take them all and would otherwise be drawn up to 2^31 times
// per birth frame.
inline constexpr std::int32_t kMaxCount = 1 << 16;
// The strength below which the tear, echo, sort, compression, seek and strobe stages stay off.
inline constexpr float kStageOn = 0.001f;

// Values shared by every stage of one call.
struct Context {
  GlitchResolved E;
  float a = 0.0f;             // amount, at most kMaxAmount
  std::uint32_t seed = 0;
  std::int32_t F = 0;         // low 32 bits of the frame index, as signed
  float T = 0.0f;             // frame index / fps, in seconds
  std::size_t W = 0, H = 0;
  float Wf = 0.0f, Hf = 0.0f;  // W and H as floats
};

// --- number conversions -------------------------------------------------------------

// Truncation toward zero to unsigned 64 bits (negative and NaN give 0, saturating).
inline std::uint64_t trunc_u(float x) { return num::sat_cast<std::uint64_t>(x); }
// Truncation toward zero to signed 32 bits, saturating, NaN giving 0.
inline std::int32_t trunc_i(float x) { return num::to_i32(x); }
// Rounding half away from zero to signed 32 bits, saturating.
inline std::int32_t round_i(float x) { return num::to_i32(num::round_away(x)); }
// The remainder of v modulo n in 0..n−1, in 64 bits so that a position minus a
// saturated displacement never overflows.
inline std::size_t rem(std::int64_t v, std::size_t n) {
  const auto m = static_cast<std::int64_t>(n);
  std::int64_t r = v % m;
  if (r < 0) r += m;
  return static_cast<std::size_t>(r);
}
// min(n, a + b) without overflow.
inline std::uint64_t add_clip(std::uint64_t a, std::uint64_t b, std::uint64_t n) {
  if (a >= n) return n;
  return b >= n - a ? n : a + b;
}

// Rec. 601 luma, of one value or of lanes.
using lanes::luma;

// For x in [x_begin, x_end): f(x, s, n) on the stretches where the source column
// s = (x − dx) mod W runs on without wrapping, n columns each. Inlined, with f, into lane
// code that calls it.
template <class F>
KN_LANE void source_runs(std::size_t W, std::size_t x_begin, std::size_t x_end, std::int64_t dx, F&& f) {
  std::size_t s = rem(static_cast<std::int64_t>(x_begin) - dx, W);
  for (std::size_t x = x_begin; x < x_end;) {
    const std::size_t n = std::min(x_end - x, W - s);
    f(x, s, n);
    x += n;
    s = 0;
  }
}

// --- displaced rectangles -----------------------------------------------------------

// Writes out_row[x] for x in [x_begin, x_end): R, G and B from src_row[rem(x − dx, W)],
// alpha from own_row[x] (out_row may be own_row, not src_row).
void shift_into(float* out_row, const float* own_row, const float* src_row, std::size_t W,
                std::size_t x_begin, std::size_t x_end, std::int32_t dx);
// Copies R, G and B of dst_row[x] for x in [x_begin, x_end) from src_row[rem(x − dx, W)].
void shift_row(float* dst_row, const float* src_row, std::size_t W, std::size_t x_begin,
               std::size_t x_end, std::int32_t dx);

// Copies R, G and B (never A) of every pixel (x, y) with x0 ≤ x < min(W, x0 + rw) and
// y0 ≤ y < min(H, y0 + rh) from source pixel (rem(x − dx, W), rem(y − dy, H)).
void shift_rect(float* frame, const float* source, std::size_t W, std::size_t H,
                std::uint64_t x0, std::uint64_t y0, std::uint64_t rw, std::uint64_t rh,
                std::int32_t dx, std::int32_t dy);

// A rectangle a stage copies from its stage copy, displaced by (dx, dy).
struct Rect {
  std::uint64_t x0 = 0, y0 = 0, rw = 0, rh = 0;
  std::int32_t dx = 0, dy = 0;
};

// One row's stretch [x_begin, x_end) that takes its pixels displaced by (dx, dy).
struct Segment {
  std::size_t y = 0, x_begin = 0, x_end = 0;
  std::int32_t dx = 0, dy = 0;
};

// The pixels a list of rectangles writes when applied in order with the later ones
// winning, as disjoint segments grouped by row. Rectangles are offered last first; once
// every pixel of the frame is taken the rest cannot show and offer() answers false.
class Painter {
 public:
  Painter(std::size_t W, std::size_t H);
  bool offer(const Rect& r);
  bool full() const { return open_rows_ == 0; }
  // Segments of row y (valid after the last offer).
  const std::vector<Segment>& segments() const { return segments_; }
  // Segment indices by row: row y owns segments [row_begin(y), row_begin(y + 1)).
  void finish();
  std::size_t row_begin(std::size_t y) const { return row_start_[y]; }

 private:
  std::size_t next_open_row(std::size_t y);
  std::size_t W_, H_;
  std::vector<std::vector<std::pair<std::size_t, std::size_t>>> covered_;  // per row, sorted
  std::vector<std::size_t> skip_;  // union-find: the next row at or after y not fully covered
  std::size_t open_rows_;
  std::vector<Segment> segments_;
  std::vector<std::size_t> row_start_;
};

// Storage for stage copies, borrowed from the process's spare pool: a stream of frames
// copies into a block given back by the frame before, already mapped, instead of faulting
// in a fresh frame's worth of pages for every stage, and the block leaves the process with
// the pool's other spares once it stands idle.
class StageCopy {
 public:
  StageCopy() = default;
  explicit StageCopy(std::size_t floats) { take(floats); }
  StageCopy(const StageCopy&) = delete;
  StageCopy& operator=(const StageCopy&) = delete;
  float* get() const { return block_.floats(); }
  // Takes storage for `floats` floats (contents left by its last user), giving back any
  // held. Throws std::bad_alloc when no memory can be had.
  void take(std::size_t floats);
  // Gives the storage back to the pool.
  void release() { block_ = {}; }

 private:
  spare::Pool::Block block_;
};

// --- stages -------------------------------------------------------------------------

struct RowScratch;

// Stage 1: red and blue read from opposite offsets, dy rows apart. The passes that run it
// take the rows in chunks of chunk_rows() (from a multiple of it), each chunk in ascending
// order on one worker: a row then reads the reds and blues of the chunk's rows, which are
// not yet written when they are taken, from the frame itself, kept in the worker's window
// of the 2|dy| + 1 rows around it, and only the |dy| rows on either side of each chunk are
// copied first. With a larger offset the constructor copies the reds and blues of the whole
// frame (chunk_rows() is 0: any order); without one each row reads its own.
class Split {
 public:
  // `band`: the rows the later pass keeps together (chunks are whole bands).
  Split(const ImageBuf& image, const Context& run, std::size_t band);
  bool on() const { return on_; }
  std::size_t chunk_rows() const { return chunk_; }
  // Writes row y of the frame.
  void row(float* frame, std::size_t y, RowScratch& s) const;
  // Gives the copy back once every row has been written.
  void release() { copy_.release(); }

 private:
  bool on_ = false;
  std::int32_t dx_ = 0, dy_ = 0;
  std::size_t W_ = 0, H_ = 0;
  std::size_t chunk_ = 0;  // rows per chunk with a window, else 0
  StageCopy copy_;         // the frame's reds and blues, or the rows around the chunks
};

// Stages 2 and 3: the painters of the slices and the blocks of the birth-frame window,
// left empty when the stage does not run or shows nothing. Slices move pixels along their
// own rows; blocks read other rows, so everything before them is finished first.
void plan_slices(const Context& run, std::optional<Painter>& painter);
void plan_blocks(const Context& run, std::optional<Painter>& painter);
void apply_blocks(ImageBuf& image, const Painter& blocks);

// Everything from the tear on works within bands of rows (one compression block row, or
// one row without compression); the entry prepares a Plan and runs it band by band.
struct Echo {
  std::size_t y0 = 0, y1 = 0;
  float m = 0.0f;
};

struct SeekBand {
  std::uint32_t b = 0;
  float u1 = 0.0f;
  float cy = 0.0f;
  float hh = 0.0f;
};

struct Plan {
  // tear
  Painter* tear = nullptr;
  // echo
  std::vector<Echo> echoes;
  std::int32_t echo_dx = 0;
  // pixel sort
  bool sort = false;
  float sort_s = 0.0f, sort_L = 0.0f, sort_thr = 0.0f;
  // compression
  bool compress = false;
  std::size_t block_edge = 1;
  float compress_k = 0.0f;
  // posterize
  bool posterize = false;
  float posterize_q = 0.0f;
  // seek: the band whose rows win at each row, or −1
  bool seek = false;
  float seek_S = 0.0f;
  std::vector<SeekBand> bands;
  std::vector<std::int32_t> seek_owner;
  // strobe: factor of R, G and B, or 1 when the frame stays lit
  bool strobe = false;
  float strobe_gain = 1.0f;
};

// Scratch memory of one worker, kept by each thread between calls (row_scratch) and let go
// with the spare pool's spares; its contents never carry from one row to the next but
// for the split's window, which carries from row to row of one chunk.
struct RowScratch {
  spare::Vector<float> row;
  spare::Vector<float> window;   // the split's reds and blues of rows around the current one
  std::size_t window_next = 0;  // the next row the window takes
  spare::Vector<std::uint64_t> dark;        // the sort's pixels below its threshold, a bit each
  spare::Vector<std::uint32_t> luma_keys;   // and the order keys of their lumas
  spare::Vector<float> triples;
  spare::Vector<std::uint64_t> order, spare;  // sort keys with their positions
  spare::Vector<std::uint32_t> counts;
  spare::Vector<float> sums;
};
// The calling thread's scratch, its row W pixels wide; it serves until the thread's call
// (a job) ends.
RowScratch& row_scratch(std::size_t W);

// Stage 4: the tear's painter, left empty when the stage does not run or shows no tear.
void plan_tear(const Context& run, std::optional<Painter>& painter);
// Stage 5: the echo bands and their displacement.
void plan_echo(const Context& run, Plan& plan);
void plan_sort(const Context& run, Plan& plan);
void plan_compression(const Context& run, Plan& plan);
void plan_posterize(const Context& run, Plan& plan);
void plan_seek(const Context& run, Plan& plan);
void plan_strobe(const Context& run, Plan& plan);

// Row steps; each changes only its own row (or its own rows for compression).
void apply_segments_row(float* row, std::size_t W, const Segment* begin, const Segment* end,
                        float* row_copy);
void echo_row(float* row, std::size_t y, const Context& run, const Plan& plan, float* row_copy);
void sort_row(float* row, std::size_t y, const Context& run, const Plan& plan, RowScratch& s);
void compress_band(float* rows, std::size_t n_rows, const Context& run, const Plan& plan,
                   RowScratch& s);
void posterize_row(float* row, std::size_t W, float q);
// The seek's result of the row: the row itself where no band owns it, else `out` (W pixels),
// written from the row.
const float* seek_row(const float* row, std::size_t y, const Context& run, const Plan& plan,
                      float* out);
// The last steps, strobe and clamp, from `from` (the row, or the seek's result) into the row.
void last_row(const float* from, float* row, std::size_t W, const Plan& plan);

// The birth-frame window: calls fn(i, f) for each candidate shown at frame F, last born
// last within the window (ascending f, then ascending i) or, with `latest_first`, in the
// reverse order; fn returns false to stop early.
struct Draw {
  std::uint32_t chance_salt, chance_t, life_salt, life_t;
  float threshold;
};
template <class Fn>
void for_each_shown(const Context& run, std::int64_t n, const Draw& d, bool latest_first, Fn&& fn) {
  if (n < 1) return;
  if (run.F < std::numeric_limits<std::int32_t>::min() + 5) return;  // F − 5 would overflow
  for (std::int32_t k = 0; k < 6; ++k) {
    const std::int32_t f = latest_first ? run.F - k : run.F - 5 + k;
    const std::int32_t age = run.F - f;
    for (std::int64_t j = 0; j < n; ++j) {
      const std::int64_t i = latest_first ? n - 1 - j : j;
      const auto ix = static_cast<std::uint32_t>(i);
      const auto iy = static_cast<std::uint32_t>(f);
      const float chance = noise::hash01(ix, iy, d.chance_t, run.seed, d.chance_salt);
      if (!(chance < d.threshold)) continue;
      const float life = noise::hash01(ix, iy, d.life_t, run.seed, d.life_salt);
      if (!(age < trunc_i(life * 5.0f) + 1)) continue;
      if (!fn(ix, iy)) return;
    }
  }
}

}  // namespace kinoro::glitch
