// Displaced rectangles and bands: the channel split, slices, blocks, tear and echo.
//
// Slices, blocks and tears are rectangles copied from a stage copy, the later ones winning
// where they overlap. They are offered to a Painter latest first, which keeps for every
// pixel only the first rectangle that reaches it; the result is the same pixels as copying
// every rectangle in order, as disjoint segments that rows can write independently, and
// the enumeration stops once every pixel is taken, whatever the candidate count.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numeric>

#include "glitch_run.h"
#include "kinoro/common/detail/lanes.h"
#include "kinoro/common/pool.h"

namespace kinoro::glitch {

void shift_into(float* out_row, const float* own_row, const float* src_row, std::size_t W,
                std::size_t x_begin, std::size_t x_end, std::int32_t dx) {
  source_runs(W, x_begin, x_end, dx, [&](std::size_t x, std::size_t s, std::size_t n) {
    lanes::by_widest_path([&](auto w) __attribute__((always_inline)) {
      lanes::map_rgb_with<typename decltype(w)::type>(
          own_row + x * 4, src_row + s * 4, out_row + x * 4, n,
          [](auto, auto p) __attribute__((always_inline)) { return p; });
    });
  });
}

void shift_row(float* dst_row, const float* src_row, std::size_t W, std::size_t x_begin,
               std::size_t x_end, std::int32_t dx) {
  shift_into(dst_row, dst_row, src_row, W, x_begin, x_end, dx);
}

void shift_rect(float* frame, const float* source, std::size_t W, std::size_t H,
                std::uint64_t x0, std::uint64_t y0, std::uint64_t rw, std::uint64_t rh,
                std::int32_t dx, std::int32_t dy) {
  const std::uint64_t x_end = add_clip(x0, rw, W);
  const std::uint64_t y_end = add_clip(y0, rh, H);
  for (std::uint64_t y = y0; y < y_end; ++y) {
    const std::size_t sy = rem(static_cast<std::int64_t>(y) - dy, H);
    shift_row(frame + y * W * 4, source + sy * W * 4, W, x0, x_end, dx);
  }
}

// --- Painter --------------------------------------------------------------------------

Painter::Painter(std::size_t W, std::size_t H)
    : W_(W), H_(H), covered_(H), skip_(H + 1), open_rows_(H) {
  std::iota(skip_.begin(), skip_.end(), std::size_t{0});
}

std::size_t Painter::next_open_row(std::size_t y) {
  std::size_t root = y;
  while (skip_[root] != root) root = skip_[root];
  while (skip_[y] != root) {
    const std::size_t next = skip_[y];
    skip_[y] = root;
    y = next;
  }
  return root;
}

bool Painter::offer(const Rect& r) {
  if (open_rows_ == 0) return false;
  const std::size_t x_begin = r.x0;
  const std::size_t x_end = add_clip(r.x0, r.rw, W_);
  const std::size_t y_end = add_clip(r.y0, r.rh, H_);
  if (x_begin >= x_end || r.y0 >= y_end) return true;
  std::vector<std::pair<std::size_t, std::size_t>> merged;
  for (std::size_t y = next_open_row(r.y0); y < y_end; y = next_open_row(y + 1)) {
    auto& row = covered_[y];
    // The uncovered gaps inside [x_begin, x_end) become this rectangle's segments.
    std::size_t cur = x_begin;
    for (const auto& [b, e] : row) {
      if (e <= cur) continue;
      if (b >= x_end) break;
      if (b > cur) segments_.push_back({y, cur, b, r.dx, r.dy});
      cur = std::max(cur, e);
      if (cur >= x_end) break;
    }
    if (cur < x_end) segments_.push_back({y, cur, x_end, r.dx, r.dy});
    // Merge the rectangle's span into the row's sorted covered intervals.
    merged.clear();
    std::size_t nb = x_begin, ne = x_end;
    bool placed = false;
    for (const auto& iv : row) {
      if (iv.second < nb) {
        merged.push_back(iv);
      } else if (iv.first > ne) {
        if (!placed) merged.emplace_back(nb, ne), placed = true;
        merged.push_back(iv);
      } else {
        nb = std::min(nb, iv.first);
        ne = std::max(ne, iv.second);
      }
    }
    if (!placed) merged.emplace_back(nb, ne);
    row.swap(merged);
    if (row.size() == 1 && row[0].first == 0 && row[0].second == W_) {
      skip_[y] = y + 1;
      --open_rows_;
      row.clear();
      row.shrink_to_fit();
      row.emplace_back(0, W_);
    }
  }
  return open_rows_ != 0;
}

void Painter::finish() {
  row_start_.assign(H_ + 1, 0);
  for (const Segment& s : segments_) ++row_start_[s.y + 1];
  for (std::size_t y = 0; y < H_; ++y) row_start_[y + 1] += row_start_[y];
  std::vector<Segment> sorted(segments_.size());
  std::vector<std::size_t> next(row_start_.begin(), row_start_.end() - 1);
  for (const Segment& s : segments_) sorted[next[s.y]++] = s;
  segments_.swap(sorted);
}

void apply_segments_row(float* row, std::size_t W, const Segment* begin, const Segment* end,
                        float* row_copy) {
  if (begin == end) return;
  std::memcpy(row_copy, row, W * 4 * sizeof(float));
  for (const Segment* s = begin; s != end; ++s) shift_row(row, row_copy, W, s->x_begin, s->x_end, s->dx);
}

namespace {

// Copies the rows of the frame that `wanted` marks into `copy` (same layout).
void copy_rows(const ImageBuf& image, float* copy, const std::vector<std::uint8_t>& wanted) {
  const std::size_t row_len = image.width * 4;
  const float* src = image.data.data();
  pool::parallel_rows(image.height, [&](std::size_t y) {
    if (wanted[y] == 0) return;
    std::memcpy(copy + y * row_len, src + y * row_len, row_len * sizeof(float));
  });
}

constexpr Draw kSliceDraw{0x511C, 0, 0x5110, 1, 0.35f};
constexpr Draw kBlockDraw{0xB10C, 10, 0xB10D, 11, 0.3f};

}  // namespace

void StageCopy::take(std::size_t floats) {
  release();
  if (floats > SIZE_MAX / sizeof(float)) throw std::bad_alloc();
  block_ = spare::process_pool().borrow(std::max<std::size_t>(floats, 1) * sizeof(float));
  if (block_.data() == nullptr) throw std::bad_alloc();
}

// --- stage 1 ----------------------------------------------------------------------------

namespace {

// The reds and then the blues of one row of W pixels.
void take_red_blue(const float* row, std::size_t W, float* red_blue) {
  float* red = red_blue;
  float* blue = red_blue + W;
  lanes::by_widest_path([&](auto w) __attribute__((always_inline)) {
    lanes::for_pixel_channels<typename decltype(w)::type>(
        row, W, [&](std::size_t x, auto r, auto, auto b) __attribute__((always_inline)) {
          lanes::store(red + x, r);
          lanes::store(blue + x, b);
        });
  });
}

}  // namespace

namespace {

// The largest vertical offset the split reads through a window of rows, and the fewest
// rows per chunk, in multiples of the offset: the rows copied around the chunks stay
// within a quarter of the frame.
constexpr std::int64_t kMaxWindowOffset = 16;
constexpr std::size_t kChunkOffsets = 8;
constexpr std::size_t kLeastChunk = 64;

}  // namespace

Split::Split(const ImageBuf& image, const Context& run, std::size_t band) {
  const float px = (run.a * run.E.splitAmount) * run.Wf;
  if (!(std::fabs(px) > 0.4f)) return;
  on_ = true;
  dx_ = trunc_i(px);
  dy_ = trunc_i(px * run.E.splitVertical);
  W_ = run.W;
  H_ = run.H;
  // Without a vertical offset each row reads only its own reds and blues, which row()
  // takes as it goes.
  if (dy_ == 0) return;
  const std::size_t W = W_;
  const float* data = image.data.data();
  const std::int64_t d = std::abs(static_cast<std::int64_t>(dy_));
  if (d > kMaxWindowOffset) {
    // The stage copy needs only the red and blue samples: each row's reds, then its blues.
    copy_.take(W * H_ * 2);
    float* c = copy_.get();
    pool::parallel_rows(H_, [&](std::size_t y) { take_red_blue(data + y * W * 4, W, c + y * W * 2); });
    return;
  }
  const auto D = static_cast<std::size_t>(d);
  const std::size_t least = std::max(kLeastChunk, kChunkOffsets * D);
  chunk_ = (least / band + (least % band != 0 ? 1 : 0)) * band;
  // The D rows above each chunk and the D rows below it (round the frame), as the rows
  // before the chunk's first and after its last.
  const std::size_t chunks = H_ / chunk_ + (H_ % chunk_ != 0 ? 1 : 0);
  copy_.take(chunks * 2 * D * W * 2);
  float* c = copy_.get();
  pool::parallel_rows(chunks * 2 * D, [&](std::size_t j) {
    const std::size_t k = j / (2 * D), i = j % (2 * D);
    const auto y0 = static_cast<std::int64_t>(k * chunk_);
    const auto y1 = static_cast<std::int64_t>(std::min(H_, k * chunk_ + chunk_));
    const std::int64_t y = i < D ? y0 - d + static_cast<std::int64_t>(i) : y1 + static_cast<std::int64_t>(i - D);
    take_red_blue(data + rem(y, H_) * W * 4, W, c + j * W * 2);
  });
}

void Split::row(float* frame, std::size_t y, RowScratch& s) const {
  // Red from dx to the right and dy below, blue from dx to the left and dy above, both
  // wrapping round the frame.
  const std::size_t W = W_;
  float* row = frame + y * W * 4;
  const float* red;
  const float* blue;
  if (dy_ == 0) {
    take_red_blue(row, W, s.row.data());
    red = s.row.data();
    blue = s.row.data() + W;
  } else if (chunk_ == 0) {
    const float* c = copy_.get();
    red = c + rem(static_cast<std::int64_t>(y) + dy_, H_) * W * 2;
    blue = c + rem(static_cast<std::int64_t>(y) - dy_, H_) * W * 2 + W;
  } else {
    const auto D = static_cast<std::size_t>(std::abs(static_cast<std::int64_t>(dy_)));
    const std::size_t slots = 2 * D + 1;
    const std::size_t y0 = y - y % chunk_;
    const std::size_t y1 = std::min(H_, y0 + chunk_);
    // Rows y0 .. y + D of the chunk, each taken before anything writes it.
    s.window.resize(slots * W * 2);
    float* window = s.window.data();
    if (y == y0) s.window_next = y0;
    for (const std::size_t last = std::min(y + D, y1 - 1); s.window_next <= last; ++s.window_next) {
      take_red_blue(frame + s.window_next * W * 4, W, window + (s.window_next % slots) * W * 2);
    }
    // Row y + t (t = ±dy, not wrapped): in the window inside the chunk, else among the
    // rows copied around it.
    const float* around = copy_.get() + (y0 / chunk_) * 2 * D * W * 2;
    const auto source = [&](std::int64_t t) -> const float* {
      const std::int64_t r = static_cast<std::int64_t>(y) + t;
      const auto first = static_cast<std::int64_t>(y0);
      if (r >= first && r < static_cast<std::int64_t>(y1)) {
        return window + (static_cast<std::size_t>(r) % slots) * W * 2;
      }
      const std::int64_t i = r < first ? r - (first - static_cast<std::int64_t>(D))
                                       : static_cast<std::int64_t>(D) + (r - static_cast<std::int64_t>(y1));
      return around + static_cast<std::size_t>(i) * W * 2;
    };
    red = source(dy_);
    blue = source(-static_cast<std::int64_t>(dy_)) + W;
  }
  const std::int32_t dx = dx_;
  lanes::by_widest_path([&](auto w) __attribute__((always_inline)) {
    using V = typename decltype(w)::type;
    constexpr std::size_t k = lanes::kWidth<V>;
    // Stretches where neither source column wraps.
    source_runs(W, 0, W, -static_cast<std::int64_t>(dx), [&](std::size_t x0, std::size_t sr, std::size_t n) __attribute__((always_inline)) {
      source_runs(W, x0, x0 + n, dx, [&](std::size_t x, std::size_t sb, std::size_t m) __attribute__((always_inline)) {
        const std::size_t r0 = sr + (x - x0);
        std::size_t i = 0;
        if constexpr (k > 1) {
          for (; i + k <= m; i += k) {
            float* p = row + (x + i) * 4;
            V r, g, b, a;
            lanes::load_pixels(p, r, g, b, a);
            lanes::store_pixels(p, lanes::to_pixel_lanes(lanes::load<V>(red + r0 + i)), g,
                                lanes::to_pixel_lanes(lanes::load<V>(blue + sb + i)), a);
          }
        }
        for (; i < m; ++i) {
          row[(x + i) * 4 + 0] = red[r0 + i];
          row[(x + i) * 4 + 2] = blue[sb + i];
        }
      });
    });
  });
}

// --- stage 2 ----------------------------------------------------------------------------

void plan_slices(const Context& run, std::optional<Painter>& painter) {
  const std::int32_t n = std::min(round_i(run.a * run.E.sliceCount), kMaxCount);
  if (n < 1) return;
  const GlitchResolved& E = run.E;
  Painter& p = painter.emplace(run.W, run.H);
  for_each_shown(run, n, kSliceDraw, true, [&](std::uint32_t i, std::uint32_t f) {
    const float u_first = noise::hash01(i, f, 2, run.seed, 0x5111);
    const float u_height = noise::hash01(i, f, 3, run.seed, 0x5112);
    const float u_disp = noise::hash01(i, f, 4, run.seed, 0x5113);
    Rect r;
    r.y0 = trunc_u(u_first * run.Hf);
    r.rh = std::min<std::uint64_t>(trunc_u((((u_height * E.sliceHeight) * run.a) + 0.002f) * run.Hf), run.H) + 1;
    r.rw = run.W;
    r.dx = trunc_i(((((u_disp + u_disp) - 1.0f) * E.sliceShift) * run.a) * run.Wf);
    return p.offer(r);
  });
  p.finish();
  if (p.segments().empty()) painter.reset();
}

// --- stage 3 ----------------------------------------------------------------------------

void plan_blocks(const Context& run, std::optional<Painter>& painter) {
  const std::int32_t n = std::min(round_i(run.a * run.E.blockCount), kMaxCount);
  if (n < 1) return;
  const GlitchResolved& E = run.E;
  const std::size_t W = run.W, H = run.H;
  const float w1 = static_cast<float>(W - 1);
  const float h1 = static_cast<float>(H - 1);
  Painter& p = painter.emplace(W, H);
  for_each_shown(run, n, kBlockDraw, true, [&](std::uint32_t i, std::uint32_t f) {
    const float u_w = noise::hash01(i, f, 12, run.seed, 0xB10E);
    const float u_h = noise::hash01(i, f, 13, run.seed, 0xB10F);
    const float u_left = noise::hash01(i, f, 14, run.seed, 0xB110);
    const float u_top = noise::hash01(i, f, 15, run.seed, 0xB111);
    const float u_hd = noise::hash01(i, f, 16, run.seed, 0xB112);
    const float u_vd = noise::hash01(i, f, 17, run.seed, 0xB113);
    Rect r;
    r.rw = std::min<std::uint64_t>(trunc_u((((u_w * E.blockSize) * run.a) + 0.01f) * run.Wf), W) + 2;
    r.rh = std::min<std::uint64_t>(trunc_u((((u_h * E.blockSize) * run.a) + 0.01f) * run.Hf), H) + 2;
    r.x0 = trunc_u(u_left * w1);
    r.y0 = trunc_u(u_top * h1);
    r.dx = trunc_i(((((u_hd + u_hd) - 1.0f) * E.blockShift) * run.a) * run.Wf);
    r.dy = trunc_i((((((u_vd + u_vd) - 1.0f) * E.blockShift) * run.a) * run.Hf) * 0.4f);
    return p.offer(r);
  });
  p.finish();
  if (p.segments().empty()) painter.reset();
}

void apply_blocks(ImageBuf& image, const Painter& p) {
  const std::size_t W = image.width, H = image.height;
  // Only the rows some block reads from are copied.
  std::vector<std::uint8_t> wanted(H, 0);
  for (const Segment& s : p.segments()) wanted[rem(static_cast<std::int64_t>(s.y) - s.dy, H)] = 1;
  StageCopy copy(image.data.size());
  copy_rows(image, copy.get(), wanted);
  float* data = image.data.data();
  const float* c = copy.get();
  const Segment* segs = p.segments().data();
  pool::parallel_rows(H, [&](std::size_t y) {
    for (std::size_t k = p.row_begin(y); k < p.row_begin(y + 1); ++k) {
      const Segment& s = segs[k];
      const float* src = c + rem(static_cast<std::int64_t>(y) - s.dy, H) * W * 4;
      shift_row(data + y * W * 4, src, W, s.x_begin, s.x_end, s.dx);
    }
  });
}

// --- stage 4 ----------------------------------------------------------------------------

void plan_tear(const Context& run, std::optional<Painter>& painter) {
  const float s = run.a * run.E.tear;
  if (!(s > kStageOn)) return;
  Painter& p = painter.emplace(run.W, run.H);
  const Draw draw{0x7EA6, 20, 0x7EA7, 21, 0.5f * s};
  for_each_shown(run, 1, draw, true, [&](std::uint32_t i, std::uint32_t f) {
    const float u_first = noise::hash01(i, f, 22, run.seed, 0x7EA8);
    const float u_disp = noise::hash01(i, f, 23, run.seed, 0x7EA9);
    Rect r;
    r.y0 = trunc_u(u_first * run.Hf);
    r.rw = run.W;
    r.rh = r.y0 < run.H ? run.H - r.y0 : 0;
    r.dx = trunc_i(((((u_disp + u_disp) - 1.0f) * run.E.tearShift) * run.a) * run.Wf);
    return p.offer(r);
  });
  p.finish();
  if (p.segments().empty()) painter.reset();
}

// --- stage 5 ----------------------------------------------------------------------------

void plan_echo(const Context& run, Plan& plan) {
  const float s = run.a * run.E.echo;
  if (!(s > kStageOn)) return;
  plan.echo_dx = trunc_i((run.a * run.E.echoOffset) * run.Wf);
  const Draw draw{0xEC40, 30, 0xEC41, 31, 0.4f * s};
  for_each_shown(run, 3, draw, false, [&](std::uint32_t i, std::uint32_t f) {
    const float u_first = noise::hash01(i, f, 32, run.seed, 0xEC42);
    const float u_band = noise::hash01(i, f, 33, run.seed, 0xEC43);
    const float u_mix = noise::hash01(i, f, 34, run.seed, 0xEC44);
    Echo e;
    e.y0 = std::min<std::uint64_t>(trunc_u(u_first * run.Hf), run.H);
    e.y1 = add_clip(e.y0, std::min<std::uint64_t>(trunc_u(((u_band * 0.12f) + 0.02f) * run.Hf), run.H) + 1, run.H);
    e.m = (u_mix * 0.4f) + 0.45f;
    if (e.y0 < e.y1) plan.echoes.push_back(e);
    return true;
  });
}

void echo_row(float* row, std::size_t y, const Context& run, const Plan& plan, float* row_copy) {
  const std::size_t W = run.W;
  bool copied = false;
  for (const Echo& e : plan.echoes) {
    if (y < e.y0 || y >= e.y1) continue;
    if (!copied) {
      std::memcpy(row_copy, row, W * 4 * sizeof(float));
      copied = true;
    }
    // keep × p + m × c, c the pixel echo_dx to the left (wrapping round the row).
    const float keep = 1.0f - e.m;
    const float m = e.m;
    source_runs(W, 0, W, plan.echo_dx, [&](std::size_t x, std::size_t s, std::size_t n) {
      lanes::by_widest_path([&](auto w) __attribute__((always_inline)) {
        float* p = row + x * 4;
        lanes::map_rgb_with<typename decltype(w)::type>(
            p, row_copy + s * 4, p, n,
            [keep, m](auto v, auto c) __attribute__((always_inline)) { return (keep * v) + (m * c); });
      });
    });
  }
}

}  // namespace kinoro::glitch
