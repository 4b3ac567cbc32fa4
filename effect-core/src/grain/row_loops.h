#pragma once
// The grain's row loops, written once over a lane type V (float, lanes::F4, F8 or F16): a
// row is processed a pixel or a few at a time on vector lanes with the per-element functions of
// sampling.h and blend.h. On a lattice that is not rotated, every lattice row's gaussian
// grain is drawn once per channel, in blocks as noise::gaussians_at draws, shaped and
// mixed, as a row of values read by all the pixels in it; otherwise each pixel draws its
// own.
//
// Only the files that compile one width each (rows_one.cpp, rows_four.cpp, rows_eight.cpp,
// rows_sixteen.cpp) include this: every width's loops are large, and compiled apart they
// compile side by side.

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "blend.h"
#include "kinoro/common/detail/cache_ahead.h"
#include "kinoro/common/detail/lanes.h"
#include "kinoro/common/spare_pool.h"
#include "rows.h"
#include "sampling.h"

namespace kinoro::grain {

// The pixel of a block that lane k holds (the order of lanes::load_pixels).
template <class V>
constexpr std::size_t lane_pixel(std::size_t k) {
  constexpr std::size_t n = lanes::kWidth<V>;
  return (k % 4) * (n / 4) + k / 4;
}

// The gaussian grain of every lane at its lattice point.
template <class V>
KN_LANE V gaussian_lanes(LaneU<V> ix, LaneU<V> iy, std::uint32_t t, std::uint32_t seed) {
  return grain_of(noise::box_muller_v(noise::gaussian_inputs_v<V>(ix, iy, t, seed, 0u)));
}

template <class V>
KN_LANE V sample_lanes(const GrainFrame& g, int c, V p, V q, V luma) {
  const LatticePoint<V> at = lattice_point(g, c, p, q);
  const V own = uses_gaussian(g.distribution_kind())
                    ? gaussian_lanes<V>(at.ix, at.iy, g.t, g.seed_c[c])
                    : splat<V>(0.0f);
  const V common =
      needs_common(g, c) ? gaussian_lanes<V>(at.ix, at.iy, g.t, g.seed) : splat<V>(0.0f);
  return sample_at(g, g.distribution_kind(), c, at, luma, own, common);
}

// Grains the n whole pixels at px (n the lane count), the first at column x0:
// source.values(x0, luma, grain, 0..kChannels) gives each of the kChannels needed
// channels' grain values for the block. The source is an object rather than a lambda:
// GCC takes a sixteen-lane comparison inside a lambda apart lane by lane (see
// lanes::by_widest_path). kPlain: the frame's plain_form holds.
template <class V, int kChannels, bool kPlain = false, class Source>
KN_LANE void grain_block(const GrainFrame& g, float* px, std::size_t x0, const Source& source) {
  V rgb[3];
  V alpha;
  if constexpr (kScalar<V>) {
    rgb[0] = px[0];
    rgb[1] = px[1];
    rgb[2] = px[2];
  } else {
    lanes::load_pixels(px, rgb[0], rgb[1], rgb[2], alpha);
  }
  const V luma = pixel_luma(rgb[0], rgb[1], rgb[2]);
  const V w = luminance_weight<kPlain>(g, luma);
  // A pixel whose weight is at most kWeightCutoff keeps its values; where the frame's
  // mask weighs every pixel above it, no lane needs the test. (The comparison is made
  // where it is used: GCC takes a sixteen-lane mask kept across the branches apart lane
  // by lane.)
  const bool every = g.weighs_every_pixel;
  if constexpr (kScalar<V>) {
    if (!every && w <= kWeightCutoff) return;
  } else {
    if (!every && !lanes::any_set(~(w <= kWeightCutoff))) return;
  }
  V grain[3] = {splat<V>(0.0f), splat<V>(0.0f), splat<V>(0.0f)};
  source.values(x0, luma, grain, std::make_integer_sequence<int, kChannels>{});
  V out[3] = {rgb[0], rgb[1], rgb[2]};
  blend_pixel<kPlain>(g, out, w, grain[0], grain[1], grain[2]);
  if constexpr (kScalar<V>) {
    // A pixel at the cut-off has returned above.
    for (int c = 0; c < 3; ++c) px[c] = out[c];
  } else {
    if (!every) {
      const auto active = ~(w <= kWeightCutoff);
      for (int c = 0; c < 3; ++c) out[c] = lanes::sel(active, out[c], rgb[c]);
    }
    lanes::store_pixels(px, out[0], out[1], out[2], alpha);
  }
}

// Blocks of pixels a row is read ahead of the block being grained.
constexpr std::size_t kAhead = 4;

// Grains a row of `width` pixels block by block; the last, short block works on a copy
// padded with zeros. (One call of grain_block serves both, so that its body, the
// largest of the loops, is compiled once per row loop.)
template <class V, int kChannels, bool kPlain = false, class Source>
KN_LANE void grain_row(const GrainFrame& g, float* row, std::size_t width, const Source& source) {
  constexpr std::size_t n = lanes::kWidth<V>;
  alignas(64) float part[4 * n];
  for (std::size_t x0 = 0; x0 < width; x0 += n) {
    const std::size_t m = std::min(width - x0, n);
    float* px = row + x0 * 4;
    if (m < n) {
      std::fill(part + 4 * m, part + 4 * n, 0.0f);
      std::copy(px, px + 4 * m, part);
      px = part;
    } else {
      // The band's rows come from memory (the stage before wrote the whole frame): ask
      // for the pixels kAhead blocks on while this block works.
      cache::span_to_write(px, 4 * n, 4 * kAhead * n);
    }
    grain_block<V, kChannels, kPlain>(g, px, x0, source);
    if (m < n) std::copy(part, part + 4 * m, row + x0 * 4);
  }
}

// f.template operator()<k>() with k the number of channels whose grain a pixel needs:
// channel 0's alone at full monochrome, else all three.
template <class F>
KN_LANE void with_channels(const GrainFrame& g, F&& f) {
  if (g.mono >= 1.0f) {
    f.template operator()<1>();
  } else {
    f.template operator()<3>();
  }
}

// Each pixel of row y drawing its own grain.
template <class V>
struct DirectSource {
  const GrainFrame& g;
  float y;

  // The channels one after another: a pixel's own draws far outweigh keeping the values
  // in registers, and one body of them compiles in a fraction of the time of three.
  template <int... c>
  KN_LANE void values(std::size_t x0, V luma, V* grain, std::integer_sequence<int, c...>) const {
    V x;
    if constexpr (kScalar<V>) {
      x = static_cast<float>(x0);
    } else {
      for (std::size_t k = 0; k < lanes::kWidth<V>; ++k) {
        x[k] = static_cast<float>(x0 + lane_pixel<V>(k));
      }
    }
    const V p = rotated_p(g, x, y);
    const V q = rotated_q(g, x, y);
    for (int k = 0; k < static_cast<int>(sizeof...(c)); ++k) {
      grain[k] = sample_lanes(g, k, p, q, luma);
    }
  }
};

// One channel's row of values on one lattice row: the lattice row it holds, and per
// value the gaussian grain with the channel's seed (own) and, where the channel is
// correlated, with the layer's (common). Under the gaussian distribution own holds the
// channel's whole grain value.
struct CellRow {
  bool held = false;
  std::uint32_t iy = 0;
  float* own = nullptr;
  float* common = nullptr;
};

// A worker's channel rows and their storage, with the serial of the frame they belong to
// (0: none), kept by the thread between its jobs until the spare pool lets them go.
struct KeptCellRows {
  spare::Vector<float> store;
  std::uint64_t serial = 0;
  CellRow rows[3];
};

// Draws channel c's values on lattice row iy into `row`: the cells 0, 1, ... or, per
// column, each pixel column's cell (by noise::gaussians_at from the first rounds of
// their hashes, which the columns hold), scaled to grain as they are drawn; then, under
// the gaussian distribution, makes each the channel's value.
template <class V>
KN_LANE void fill_cells(const GrainFrame& g, const GrainColumns& columns, int c,
                        std::uint32_t iy, CellRow& row) {
  constexpr std::size_t n = lanes::kWidth<V>;
  const bool common_too = needs_common(g, c);
  const std::size_t end = drawn_in_blocks(columns, c);
  const std::uint32_t seeds[2] = {g.seed_c[c], g.seed};
  float* const drawn[2] = {row.own, row.common};
  for (int which = 0; which < (common_too ? 2 : 1); ++which) {
    const noise::HashedCells<V> cells{columns.hashed[c][2 * which].data(),
                                      columns.hashed[c][2 * which + 1].data()};
    noise::gaussians_at<V>(cells, iy, g.t, seeds[which], 0u, drawn[which], end,
                           [](auto deviate) __attribute__((always_inline)) {
                             return grain_of(deviate);
                           });
  }
  // A channel's whole value under the gaussian distribution is its grain as drawn,
  // clumped, then mixed with the common grain where the channel is correlated (as
  // sample_at makes it); the poisson-like distribution's needs the pixel's luminance.
  if (g.distribution_kind() != Distribution::Gaussian) return;
  if (g.shape_kind() == Shape::Clumped) clump_values<V>(g, row.own, end);
  if (!common_too) return;
  for (std::size_t j = 0; j < end; j += n) {
    lanes::store(row.own + j,
                 with_shared(g, lanes::load<V>(row.own + j), lanes::load<V>(row.common + j)));
  }
}

// Where the pixels of a block at column x0 find their values in a row of cells: eight or
// sixteen lanes take as many cells from the block's first one on (the block spans no
// more) and pick among them by register permute, `first` and `pick` here; four lanes read
// each cell.
template <class V>
struct CellPicks {
  std::uint32_t first = 0;
  lanes::IntOf<V> pick{};
};

template <class V>
KN_LANE CellPicks<V> picks_of(const std::uint32_t* cell, std::size_t x0) {
  CellPicks<V> at;
  if constexpr (lanes::kWidth<V> >= 8) {
    using I = lanes::IntOf<V>;
    at.first = cell[x0];
    at.pick = lanes::to_pixel_lanes(lanes::as<I>(lanes::load<LaneU<V>>(cell + x0) - at.first));
  }
  return at;
}

// The values of the pixels of a block at column x0, in the lanes' pixel order, from a
// channel's row of values: per column they lie in the pixels' order; otherwise the
// block's cells, picked as `at` says.
template <class V>
KN_LANE V gather_cells(const float* values, const std::uint32_t* cell, bool per_column,
                       std::size_t x0, const CellPicks<V>& at) {
  constexpr std::size_t n = lanes::kWidth<V>;
  if (per_column) return lanes::to_pixel_lanes(lanes::load<V>(values + x0));
  if constexpr (n >= 8) {
    return lanes::pick(lanes::load<V>(values + at.first), at.pick);
  } else if constexpr (kScalar<V>) {
    return values[cell[x0]];
  } else {
    V v;
    for (std::size_t k = 0; k < n; ++k) v[k] = values[cell[x0 + lane_pixel<V>(k)]];
    return v;
  }
}

// The pixels of a row reading their lattice rows' values, under distribution kD (the
// gaussian or the poisson-like, the two that the cells draw): the gaussian's values need
// nothing more per pixel (the row loop then tests nothing for it per block); the
// poisson-like's take the pixel's luminance, one channel after another as a pixel's own
// draws do.
template <class V, Distribution kD>
struct CellSource {
  const GrainFrame& g;
  const CellRow* rows;
  // The columns' tables as plain values and pointers, which the pixel stores cannot
  // change.
  const std::uint32_t* cell[3];
  bool per_column[3];
  // Whether channel c (1 or 2) lies in channel 0's cells, so that its blocks pick
  // where channel 0's do.
  bool cells_of_0[3];

  KN_LANE CellPicks<V> picks(int c, std::size_t x0, const CellPicks<V>& at0) const {
    return c == 0 || cells_of_0[c] || per_column[c] ? at0 : picks_of<V>(cell[c], x0);
  }

  KN_LANE V value(int c, std::size_t x0, V luma, const CellPicks<V>& at) const {
    const V own = gather_cells<V>(rows[c].own, cell[c], per_column[c], x0, at);
    if constexpr (kD == Distribution::Gaussian) {
      return own;
    } else {
      const V common = needs_common(g, c)
                           ? gather_cells<V>(rows[c].common, cell[c], per_column[c], x0, at)
                           : splat<V>(0.0f);
      return sample_at(g, kD, c, LatticePoint<V>{}, luma, own, common);
    }
  }

  template <int... c>
  KN_LANE void values(std::size_t x0, V luma, V* grain, std::integer_sequence<int, c...>) const {
    const CellPicks<V> at0 = per_column[0] ? CellPicks<V>{} : picks_of<V>(cell[0], x0);
    if constexpr (kD == Distribution::Gaussian) {
      // The channels unrolled, so that the values stay in registers.
      ((grain[c] = value(c, x0, luma, picks(c, x0, at0))), ...);
    } else {
      for (int k = 0; k < static_cast<int>(sizeof...(c)); ++k) {
        grain[k] = value(k, x0, luma, picks(k, x0, at0));
      }
    }
  }
};

// Rows y0..y1 − 1 with each pixel drawing its own grain.
template <class V>
KN_LANE void direct_rows(const GrainFrame& frame, float* rows_at, std::size_t width,
                         std::size_t y0, std::size_t y1) {
  // A copy of the frame's constants that the pixel stores cannot reach, so that the loops
  // keep them in registers instead of reading them again after every store.
  const GrainFrame g = frame;
  with_channels(g, [&]<int kChannels>() __attribute__((always_inline)) {
    for (std::size_t y = y0; y < y1; ++y) {
      grain_row<V, kChannels>(g, rows_at + (y - y0) * width * 4, width,
                              DirectSource<V>{g, static_cast<float>(y)});
    }
  });
}

// Rows y0..y1 − 1 reading their lattice rows' values through the frame's columns.
template <class V>
KN_LANE void cell_rows(const GrainFrame& frame, const GrainColumns& columns, float* rows_at,
                       std::size_t width, std::size_t y0, std::size_t y1) {
  const GrainFrame g = frame;  // as in direct_rows
  // Each channel's values, own and common, kept by the worker between calls (a few rows'
  // worth), with the frame whose lattice rows they hold: a frame's blocks of rows come to
  // a worker mostly one after the next, and a lattice row that a block's first pixel row
  // shares with the block before it is not drawn again.
  thread_local spare::ThreadCache<KeptCellRows> cache;
  KeptCellRows& kept = cache.get();
  const int channels = channels_needed(g);
  std::size_t longest = 0;
  for (int c = 0; c < channels; ++c) longest = std::max<std::size_t>(longest, columns.drawn[c]);
  // Room for the sixteen cells read from the last one on.
  const std::size_t stride = (longest + 2 * kPad - 1) / kPad * kPad;
  if (g.serial == 0 || kept.serial != g.serial || kept.store.size() != 6 * stride) {
    kept.serial = 0;
    kept.store.resize(6 * stride);
    for (CellRow& row : kept.rows) row.held = false;
    kept.serial = g.serial;
  }
  // The rows as local values while the pixels are stored, which cannot reach them.
  CellRow rows[3] = {kept.rows[0], kept.rows[1], kept.rows[2]};
  for (int c = 0; c < channels; ++c) {
    rows[c].own = kept.store.data() + (2 * c) * stride;
    rows[c].common = kept.store.data() + (2 * c + 1) * stride;
  }
  const auto source_of = [&]<Distribution kD>() {
    CellSource<V, kD> source{g, rows, {}, {}, {}};
    for (int c = 0; c < channels; ++c) {
      source.cell[c] = columns.cell[c].data();
      source.per_column[c] = columns.per_column[c];
      source.cells_of_0[c] = columns.cells_of_0[c];
    }
    return source;
  };
  const CellSource<V, Distribution::Gaussian> gaussian_source =
      source_of.template operator()<Distribution::Gaussian>();
  const CellSource<V, Distribution::PoissonLike> source =
      source_of.template operator()<Distribution::PoissonLike>();
  for (std::size_t y = y0; y < y1; ++y) {
    const float fy = static_cast<float>(y);
    for (int c = 0; c < channels; ++c) {
      // Unrotated, q = y whatever the column (the column's term is a signed zero).
      const LatticePoint<float> at = lattice_point(g, c, 0.0f, rotated_q(g, 0.0f, fy));
      if (!rows[c].held || rows[c].iy != at.iy) {
        fill_cells<V>(g, columns, c, at.iy, rows[c]);
        rows[c].held = true;
        rows[c].iy = at.iy;
      }
    }
    float* const row = rows_at + (y - y0) * width * 4;
    with_channels(g, [&]<int kChannels>() __attribute__((always_inline)) {
      if (g.plain) {  // gaussian, as the factory looks' grain
        grain_row<V, kChannels, true>(g, row, width, gaussian_source);
      } else if (g.distribution_kind() == Distribution::Gaussian) {
        grain_row<V, kChannels>(g, row, width, gaussian_source);
      } else {
        grain_row<V, kChannels>(g, row, width, source);
      }
    });
  }
  std::copy(rows, rows + 3, kept.rows);
}


// The lanes of pixels drawing their own grain on lanes V: they need the lattice's floors
// and cells, whose comparisons GCC takes apart lane by lane on sixteen lanes (see
// lanes::on_widest_path), so that sixteen-lane rows draw them on eight.
template <class V>
using DirectLanes = std::conditional_t<lanes::kWidth<V> == 16, lanes::F8, V>;

// direct_rows and cell_rows on lanes V, each compiled for V's instruction set as a
// function of its own: the compiler's work grows faster than a function's size, and
// the two are each as large as the rest of the grain.
template <class V>
__attribute__((noinline)) void direct_rows_on(const GrainFrame& g, float* rows,
                                              std::size_t width, std::size_t y0,
                                              std::size_t y1) {
  lanes::at_width<V>([&](auto) __attribute__((always_inline)) {
    direct_rows<DirectLanes<V>>(g, rows, width, y0, y1);
  });
}
template <class V>
__attribute__((noinline)) void cell_rows_on(const GrainFrame& g, const GrainColumns& columns,
                                            float* rows, std::size_t width, std::size_t y0,
                                            std::size_t y1) {
  lanes::at_width<V>([&](auto) __attribute__((always_inline)) {
    cell_rows<V>(g, columns, rows, width, y0, y1);
  });
}

template <class V>
void rows_on(const GrainFrame& g, const GrainColumns& columns, float* rows, std::size_t width,
             std::size_t y0, std::size_t y1) {
  if (columns.empty()) {
    direct_rows_on<V>(g, rows, width, y0, y1);
  } else {
    cell_rows_on<V>(g, columns, rows, width, y0, y1);
  }
}

}  // namespace kinoro::grain
