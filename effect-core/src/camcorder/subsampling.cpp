// The colour-plane stages: registration error between the red, green and blue planes,
// moiré crosstalk from luma into chroma, and chroma averaged over blocks.

#include <bit>

#include "kinoro/common/numerics.h"
#include "kinoro/common/pool.h"
#include "kinoro/common/spare_pool.h"
#include "stages.h"
#include "taps.h"

namespace kinoro::camcorder {

RegistrationPlan registration_plan(const CamcorderResolved& res, const Frame& f) {
  RegistrationPlan p;
  p.on = res.registrationError > kRegistrationOn;
  p.shift = f.sx * (f.a * res.registrationError);
  return p;
}

void registration_prepare(RegistrationPlan& p, std::size_t w, lanes::Path path) {
  // The calling thread's tables, kept between frames (until the spare pool lets them go)
  // and made again only when the width, the lanes or the shift changes.
  struct Tables {
    ColumnTaps red, blue;
    TableKey<3> key;
  };
  thread_local spare::ThreadCache<Tables> kept;
  Tables& tables = kept.get();
  ColumnTaps& red = tables.red;
  ColumnTaps& blue = tables.blue;
  TableKey<3>& key = tables.key;
  const std::size_t n = lanes::lane_count<lanes::Path::Sixteen>(path);
  const TableKey<3>::Inputs inputs = {w, n, key_bits(p.shift)};
  if (!key.same(inputs)) {
    key.forget();
    const float last = static_cast<float>(w - 1);
    // min_num and max_num keep the positions inside the row, NaN included; the taps
    // clamp them again as every tap does, which changes nothing there.
    fill_taps(red, w, n, [&](std::size_t x) {
      return tap(num::min_num(static_cast<float>(x) + p.shift, last), w);
    });
    fill_taps(blue, w, n, [&](std::size_t x) {
      return tap(num::max_num(static_cast<float>(x) - p.shift, 0.0f), w);
    });
    key.set(inputs);
  }
  p.red = &red;
  p.blue = &blue;
}

void registration_row(const RegistrationPlan& p, float* row, std::size_t w, lanes::Path path) {
  // Every sample comes from the pixel's own row: its red and blue are copied out first.
  float* red = scratch(0, w);
  float* blue = scratch(1, w);
  float* moved_red = scratch(2, w);
  float* moved_blue = scratch(3, w);
  lanes::on_widest_path(path, [&](auto width) __attribute__((always_inline)) {
    using V = typename decltype(width)::type;
    split_red_blue<V>(row, red, blue, w);
    sample_row<V>(red, *p.red, moved_red, w);
    sample_row<V>(blue, *p.blue, moved_blue, w);
    each_block<V>(w, [&](auto lane, std::size_t x) __attribute__((always_inline)) {
      using T = typename decltype(lane)::type;
      Pixels<T> q = load_px<T>(row + x * 4);
      q.r = lanes::load<T>(moved_red + x);
      q.b = lanes::load<T>(moved_blue + x);
      store_px(row + x * 4, q);
    });
  });
}

void apply_registration(ImageBuf& image, const CamcorderResolved& res, const Frame& f) {
  RegistrationPlan p = registration_plan(res, f);
  const std::size_t w = image.width;
  const lanes::Path path = lanes::path();
  registration_prepare(p, w, path);
  float* data = image.data.data();
  pool::parallel_rows(image.height,
                      [&](std::size_t y) { registration_row(p, data + y * w * 4, w, path); });
}

Blocks chroma_blocks(Subsampling s, float sx) {
  float hf = sx;
  float vf = 1.0f;
  if (s == Subsampling::S422) hf = 2.0f * sx;
  if (s == Subsampling::S420) {
    hf = 2.0f * sx;
    vf = 2.0f;
  }
  if (s == Subsampling::S411) hf = 4.0f * sx;
  return {radius_px(hf), radius_px(num::max_num(sx, 1.0f) * vf)};
}

ChromaPlan chroma_plan(const CamcorderResolved& res, const Frame& f, std::size_t w, std::size_t h) {
  ChromaPlan p;
  p.mo = f.a * res.moire;
  p.moire = p.mo > 0.0001f;
  p.on = !(res.subsampling == Subsampling::Full && !p.moire);
  Blocks b = chroma_blocks(res.subsampling, f.sx);
  // Blocks wider or taller than the frame are clipped to it, which averages the same
  // pixels.
  if (b.w > w) b.w = w;
  if (b.h > h) b.h = h;
  p.blocks = b;
  p.average = b.w > 1 || b.h > 1;
  return p;
}

namespace {

// The band's pixels into Y, Cb and Cr planes of n values.
template <class V>
KN_LANE void split_ycc(const float* band, float* py, float* pcb, float* pcr, std::size_t n) {
  each_block<V>(n, [&](auto width, std::size_t i) __attribute__((always_inline)) {
    using T = typename decltype(width)::type;
    const Pixels<T> q = load_px<T>(band + i * 4);
    const YccOf<T> c = to_ycc(q.r, q.g, q.b);
    lanes::store(py + i, c.y);
    lanes::store(pcb + i, c.cb);
    lanes::store(pcr + i, c.cr);
  });
}

// The sign bit of the moiré, flipped on the odd columns of an even row and the even
// columns of an odd row: the flips of a block of lanes from column x (a multiple of the
// lane count, even whenever there are several lanes) depend on the lane and the row only.
constexpr std::uint32_t kMoireSign = 0x80000000u;
template <class V>
KN_LANE lanes::IntOf<V> moire_flips(std::size_t x, std::size_t y) {
  using I = lanes::IntOf<V>;
  I flip{};
  if constexpr (lanes::kWidth<V> == 1) {
    flip = ((x + y) & 1u) != 0 ? static_cast<I>(kMoireSign) : 0;
  } else {
    for (std::size_t k = 0; k < lanes::kWidth<V>; ++k) {
      flip[k] = ((k + y) & 1u) != 0 ? static_cast<std::int32_t>(kMoireSign) : 0;
    }
  }
  return flip;
}

// The moiré of kWidth<V> pixels into their chroma at cb and cr: d is each one's luma less
// its right neighbour's, flip its signs (moire_flips).
template <class V>
KN_LANE void add_moire(float mo, V d, lanes::IntOf<V> flip, V cb, V cr, float* to_cb,
                       float* to_cr) {
  using I = lanes::IntOf<V>;
  const V m = std::bit_cast<V>(std::bit_cast<I>(mo * d) ^ flip);
  lanes::store(to_cb, cb + m * 0.5f);
  lanes::store(to_cr, cr + m * -0.35f);
}

// Luma edges leaking into the chroma of one row y: the step to the right neighbour,
// negated where x + y is odd.
template <class V>
KN_LANE void moire_row(float mo, const float* ly, float* cb, float* cr, std::size_t w,
                       std::size_t y) {
  const std::size_t last = w - 1;
  const lanes::IntOf<V> block_flip = moire_flips<V>(0, y);
  each_block<V>(w, [&](auto width, std::size_t x) __attribute__((always_inline)) {
    using T = typename decltype(width)::type;
    T next;
    if (x + lanes::kWidth<T> <= last) {
      next = lanes::load<T>(ly + x + 1);
    } else {
      // The last column's neighbour is itself.
      for (std::size_t k = 0; k < lanes::kWidth<T>; ++k) {
        const std::size_t c = x + k + 1 < w ? x + k + 1 : last;
        if constexpr (lanes::kWidth<T> == 1) {
          next = ly[c];
        } else {
          next[k] = ly[c];
        }
      }
    }
    lanes::IntOf<T> flip;
    if constexpr (lanes::kWidth<T> == 1) {
      flip = moire_flips<T>(x, y);
    } else {
      flip = block_flip;
    }
    add_moire<T>(mo, lanes::load<T>(ly + x) - next, flip, lanes::load<T>(cb + x),
                 lanes::load<T>(cr + x), cb + x, cr + x);
  });
}

// One row y of w pixels into Y, Cb and Cr (split_ycc) with the row's moiré added to the
// chroma as moire_row adds it, in the same pass: a block's chroma waits for the next
// block's luma, its right neighbours', and is stored with it. The row's last whole block
// and the columns after it are split, then take moire_row.
template <class V>
KN_LANE void split_moire_row(float mo, const float* row, float* ly, float* cb, float* cr,
                             std::size_t w, std::size_t y) {
  constexpr std::size_t n = lanes::kWidth<V>;
  std::size_t x = 0;
  if constexpr (n > 1) {
    if (w >= 2 * n) {
      using I = lanes::IntOf<V>;
      I shifted{};  // lane k: k + 1, the right neighbour's lane of a block and the next
      for (std::size_t k = 0; k < n; ++k) shifted[k] = static_cast<std::int32_t>(k + 1);
      const I flip = moire_flips<V>(0, y);
      const Pixels<V> first = load_px<V>(row);
      YccOf<V> held = to_ycc(first.r, first.g, first.b);
      for (x = n; x + n <= w; x += n) {
        const Pixels<V> q = load_px<V>(row + x * 4);
        const YccOf<V> c = to_ycc(q.r, q.g, q.b);
        const std::size_t at = x - n;
        lanes::store(ly + at, held.y);
        add_moire<V>(mo, held.y - lanes::pick2(held.y, c.y, shifted), flip, held.cb, held.cr,
                     cb + at, cr + at);
        held = c;
      }
      x -= n;  // the last whole block, held
      lanes::store(ly + x, held.y);
      lanes::store(cb + x, held.cb);
      lanes::store(cr + x, held.cr);
      split_ycc<float>(row + (x + n) * 4, ly + x + n, cb + x + n, cr + x + n, w - x - n);
    }
  }
  if (x == 0) split_ycc<V>(row, ly, cb, cr, w);
  // The flips follow x + y: the columns from x, counted from 0, on row y + x.
  moire_row<V>(mo, ly + x, cb + x, cr + x, w - x, y + x);
}

// Y, Cb and Cr planes of n values back into the band's pixels (alpha kept).
template <class V>
KN_LANE void join_ycc(float* band, const float* py, const float* pcb, const float* pcr,
                      std::size_t n) {
  each_block<V>(n, [&](auto width, std::size_t i) __attribute__((always_inline)) {
    using T = typename decltype(width)::type;
    Pixels<T> q = load_px<T>(band + i * 4);
    from_ycc(YccOf<T>{lanes::load<T>(py + i), lanes::load<T>(pcb + i), lanes::load<T>(pcr + i)}, q);
    store_px(band + i * 4, q);
  });
}

// Floats past the width of a row of block means that block_means may write: all but one
// lane of the widest vectors.
constexpr std::size_t kMeansSlack = 15;

// Whether the columns of blocks bw wide are taken from whole vectors by BlockColumns on
// V's lanes: eight or sixteen, blocks at most a vector wide. Elsewhere each column is a
// gather.
template <class V>
constexpr bool shuffled_columns(std::size_t bw) {
  return lanes::kWidth<V> >= 8 && bw <= lanes::kWidth<V>;
}

// Column c of kWidth<V> blocks side by side, bw columns wide each (lane k from
// row[c + k·bw]), picked out of the bw whole vectors that hold the blocks' row: lane k's
// float lies in the pair of vectors 2p, 2p + 1 with p = (c + k·bw) / (2 × kWidth<V>),
// and one shuffle of each pair places its lanes. A gather of the column reads the same
// floats but costs more than the few shuffles of a narrow block.
template <class V>
struct BlockColumns {
  using I = lanes::IntOf<V>;
  static constexpr std::size_t n = lanes::kWidth<V>;
  static constexpr int kPairShift = n == 16 ? 5 : 4;  // log2 of the floats of a pair
  std::size_t bw;
  I first{};  // lane k: k·bw
  V row[n];

  explicit BlockColumns(std::size_t width) : bw(width) {
    for (std::size_t k = 0; k < n; ++k) first[k] = static_cast<std::int32_t>(k * bw);
  }
  // The row of the blocks from p.
  KN_LANE void load(const float* p) {
    for (std::size_t m = 0; m < bw; ++m) row[m] = lanes::load<V>(p + m * n);
  }
  KN_LANE V column(std::size_t c) const {
    // Element e of the pair of vectors 2p, 2p + 1 is lane e modulo 2n of the pair.
    const I e = first + static_cast<std::int32_t>(c);
    const I pair = e >> kPairShift;
    const std::size_t pairs = (c + (n - 1) * bw) / (2 * n) + 1;
    const auto second = [&](std::size_t m) { return m + 1 < bw ? row[m + 1] : row[m]; };
    V out = lanes::pick2(row[0], second(0), e);
    for (std::size_t p = 1; p < pairs; ++p) {
      out = lanes::sel(pair == static_cast<std::int32_t>(p),
                       lanes::pick2(row[2 * p], second(2 * p), e), out);
    }
    return out;
  }
};

// The means of kWidth<V> blocks of the band from column x0, all bw wide, one block a
// lane: each one's Cb and Cr summed row by row from the top, each row from the left, the
// same additions in the same order on every width. Each mean goes into its block's
// columns of the rows of means mcb and mcr.
template <class V>
KN_LANE void block_means(const float* pcb, const float* pcr, float* mcb, float* mcr,
                         std::size_t w, std::size_t rows, std::size_t x0, std::size_t bw) {
  constexpr std::size_t n = lanes::kWidth<V>;
  V scb{};
  V scr{};
  if constexpr (n > 1) {
    if (shuffled_columns<V>(bw)) {
      BlockColumns<V> cb(bw);
      BlockColumns<V> cr(bw);
      for (std::size_t j = 0; j < rows; ++j) {
        cb.load(pcb + j * w + x0);
        cr.load(pcr + j * w + x0);
        for (std::size_t c = 0; c < bw; ++c) {
          scb = scb + cb.column(c);
          scr = scr + cr.column(c);
        }
      }
    } else {
      lanes::IntOf<V> lanes_apart{};
      for (std::size_t k = 0; k < n; ++k) lanes_apart[k] = static_cast<std::int32_t>(k * bw);
      for (std::size_t j = 0; j < rows; ++j) {
        const float* cb = pcb + j * w + x0;
        const float* cr = pcr + j * w + x0;
        for (std::size_t c = 0; c < bw; ++c) {
          scb = scb + lanes::gather_spread<V>(cb + c, lanes_apart);
          scr = scr + lanes::gather_spread<V>(cr + c, lanes_apart);
        }
      }
    }
  } else {
    for (std::size_t j = 0; j < rows; ++j) {
      const float* cb = pcb + j * w + x0;
      const float* cr = pcr + j * w + x0;
      for (std::size_t c = 0; c < bw; ++c) {
        scb = scb + cb[c];
        scr = scr + cr[c];
      }
    }
  }
  const V count = lanes::splat<V>(static_cast<float>(rows * bw));
  float m[2][n];
  lanes::store(m[0], scb / count);
  lanes::store(m[1], scr / count);
  // Each mean into its block's columns a whole vector at a time: a vector that runs past
  // the block lands on the next block's columns, written after it, or on the rows' slack
  // past the frame's width (kMeansSlack).
  for (std::size_t k = 0; k < n; ++k) {
    const V b = lanes::splat<V>(m[0][k]);
    const V r = lanes::splat<V>(m[1][k]);
    for (std::size_t c = 0; c < bw; c += n) {
      lanes::store(mcb + x0 + k * bw + c, b);
      lanes::store(mcr + x0 + k * bw + c, r);
    }
  }
}

// The mean of every block of the band's Cb and of its Cr (the last block of the row may
// be narrower) into the rows of means: a block a lane while enough whole ones remain.
template <class V>
KN_LANE void average_blocks(const float* pcb, const float* pcr, float* mcb, float* mcr,
                            std::size_t w, std::size_t rows, std::size_t bw) {
  constexpr std::size_t n = lanes::kWidth<V>;
  std::size_t x0 = 0;
  for (; x0 + n * bw <= w; x0 += n * bw) block_means<V>(pcb, pcr, mcb, mcr, w, rows, x0, bw);
  for (; x0 + bw <= w; x0 += bw) block_means<float>(pcb, pcr, mcb, mcr, w, rows, x0, bw);
  if (x0 < w) block_means<float>(pcb, pcr, mcb, mcr, w, rows, x0, w - x0);
}

}  // namespace

void chroma_band(const ChromaPlan& p, float* band, std::size_t w, std::size_t rows,
                 std::size_t y0, lanes::Path path) {
  // Every value depends only on pixels of its own band of block rows, so each band has
  // its own Y, Cb and Cr planes.
  const std::size_t n = rows * w;
  float* py = scratch(0, n);
  float* pcb = scratch(1, n);
  float* pcr = scratch(2, n);
  lanes::on_widest_path(path, [&](auto width) __attribute__((always_inline)) {
    using V = typename decltype(width)::type;
    if (p.moire) {
      for (std::size_t j = 0; j < rows; ++j) {
        split_moire_row<V>(p.mo, band + j * w * 4, py + j * w, pcb + j * w, pcr + j * w, w,
                           y0 + j);
      }
    } else {
      split_ycc<V>(band, py, pcb, pcr, n);
    }
  });
  if (!p.average) {
    lanes::on_widest_path(path, [&](auto width) __attribute__((always_inline)) {
      join_ycc<typename decltype(width)::type>(band, py, pcb, pcr, n);
    });
    return;
  }
  // Every row of the band takes the same chroma: one row of block means.
  float* mcb = scratch(3, w + kMeansSlack);
  float* mcr = scratch(4, w + kMeansSlack);
  lanes::on_widest_path(path, [&](auto width) __attribute__((always_inline)) {
    using V = typename decltype(width)::type;
    average_blocks<V>(pcb, pcr, mcb, mcr, w, rows, p.blocks.w);
    for (std::size_t j = 0; j < rows; ++j) join_ycc<V>(band + j * w * 4, py + j * w, mcb, mcr, w);
  });
}

void apply_moire_subsampling(ImageBuf& image, const CamcorderResolved& res, const Frame& f) {
  const ChromaPlan p = chroma_plan(res, f, image.width, image.height);
  if (!p.on) return;
  const std::size_t w = image.width;
  const std::size_t h = image.height;
  const std::size_t bh = p.blocks.h;
  float* data = image.data.data();
  const lanes::Path path = lanes::path();
  pool::parallel_rows((h + bh - 1) / bh, [&](std::size_t band) {
    const std::size_t y0 = band * bh;
    chroma_band(p, data + y0 * w * 4, w, h - y0 < bh ? h - y0 : bh, y0, path);
  });
}

}  // namespace kinoro::camcorder
