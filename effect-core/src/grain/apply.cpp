// The grain module's entry: per-frame constants once, then one pool job per block of
// rows. A row is processed a few pixels at a time on vector lanes with the per-element
// functions of sampling.h and blend.h. On a lattice that is not rotated, every lattice
// row's gaussians are drawn once, as a row of cells (sixteen at a time where the
// processor has AVX-512), and read by all the pixels in it; otherwise each pixel draws
// its own.

#include <algorithm>
#include <cstring>
#include <utility>

#include "blend.h"
#include "kinoro/common/at_rest.h"
#include "kinoro/common/lanes.h"
#include "kinoro/common/pool.h"
#include "kinoro/grain/grain.h"
#include "sampling.h"

namespace kinoro::grain {

namespace {

constexpr std::size_t kRowsPerJob = 16;
// Cell rows are drawn in whole blocks of this many cells, and the columns' table runs
// this far past the last pixel, so that no block reads past either.
constexpr std::size_t kPad = 16;

// The pixel of a block that lane k holds (the order of lanes::load_pixels).
template <class V>
constexpr std::size_t lane_pixel(std::size_t k) {
  if constexpr (lanes::kWidth<V> == 8) {
    return k < 4 ? 2 * k : 2 * (k - 4) + 1;
  } else {
    return k;
  }
}

// The gaussian grain of every lane at its lattice point.
template <class V>
KN_LANE V gaussian_lanes(const LatticePoint<V>& at, std::uint32_t t, std::uint32_t seed) {
  return noise::box_muller_v(noise::gaussian_inputs_v<V>(at.ix, at.iy, t, seed, 0u)) * 0.45f;
}

template <class V>
KN_LANE V sample_lanes(const GrainFrame& g, int c, V p, V q, V luma) {
  const LatticePoint<V> at = lattice_point(g, c, p, q);
  const V own = uses_gaussian(g.distribution) ? gaussian_lanes(at, g.t, g.seed_c[c])
                                              : splat<V>(0.0f);
  const V common = needs_common(g, c) ? gaussian_lanes(at, g.t, g.seed) : splat<V>(0.0f);
  return sample_at(g, c, at, luma, own, common);
}

// The channels whose grain a pixel needs: channel 0's alone at full monochrome.
int channels_needed(const GrainFrame& g) { return g.mono >= 1.0f ? 1 : 3; }

// Grains the pixels px[0..m) (m at most the lane count) of row y, the first at column x0:
// values(x0, luma, grain) gives each needed channel's grain value for the block.
template <class V, class Values>
KN_LANE void grain_block(const GrainFrame& g, float* px, std::size_t m, std::size_t x0,
                         Values&& values) {
  constexpr std::size_t n = lanes::kWidth<V>;
  // A short block works on a copy, padded with zeros.
  alignas(64) float part[4 * n] = {};
  float* at = px;
  if (m < n) {
    std::copy(px, px + 4 * m, part);
    at = part;
  }
  V rgb[3];
  V alpha;
  lanes::load_pixels(at, rgb[0], rgb[1], rgb[2], alpha);
  const V luma = pixel_luma(rgb[0], rgb[1], rgb[2]);
  const V w = luminance_weight(g, luma);
  // A pixel whose weight is at most 1e-5 keeps its values.
  const auto active = ~(w <= 1e-5f);
  if (!lanes::any_set(active)) return;
  V grain[3] = {splat<V>(0.0f), splat<V>(0.0f), splat<V>(0.0f)};
  values(x0, luma, grain);
  V out[3] = {rgb[0], rgb[1], rgb[2]};
  blend_pixel(g, out, w, grain[0], grain[1], grain[2]);
  for (int c = 0; c < 3; ++c) out[c] = lanes::sel(active, out[c], rgb[c]);
  lanes::store_pixels(at, out[0], out[1], out[2], alpha);
  if (m < n) std::copy(part, part + 4 * m, px);
}

// One row, each pixel drawing its own grain.
template <class V>
KN_LANE void direct_row(const GrainFrame& g, float* row, std::size_t width, float y) {
  constexpr std::size_t n = lanes::kWidth<V>;
  const int channels = channels_needed(g);
  for (std::size_t x0 = 0; x0 < width; x0 += n) {
    grain_block<V>(g, row + x0 * 4, std::min(n, width - x0), x0,
                   [&](std::size_t first, V luma, V* grain) __attribute__((always_inline)) {
                     V x;
                     for (std::size_t k = 0; k < n; ++k) {
                       x[k] = static_cast<float>(first + lane_pixel<V>(k));
                     }
                     const V p = rotated_p(g, x, y);
                     const V q = rotated_q(g, x, y);
                     for (int c = 0; c < channels; ++c) grain[c] = sample_lanes(g, c, p, q, luma);
                   });
  }
}

// One channel's row of cells: the lattice row it holds, and per cell the gaussian grain
// with the channel's seed (own) and, where the channel is correlated, with the layer's
// (common). Under the gaussian distribution own holds the channel's whole grain value.
struct CellRow {
  bool held = false;
  std::uint32_t iy = 0;
  float* own = nullptr;
  float* common = nullptr;
};

// Draws channel c's cells on lattice row iy into `row`.
void fill_cells(const GrainFrame& g, int c, std::uint32_t iy, std::size_t count, CellRow& row) {
  const bool with_common = needs_common(g, c);
  noise::gaussian_row(0, iy, g.t, g.seed_c[c], 0u, row.own, count);
  if (with_common) noise::gaussian_row(0, iy, g.t, g.seed, 0u, row.common, count);
  lanes::by_path([&](auto lanes_of) __attribute__((always_inline)) {
    using V = typename decltype(lanes_of)::type;
    constexpr std::size_t n = lanes::kWidth<V>;
    // Copies that the stores below cannot reach (the captured ones could be anywhere), so
    // that the loop keeps them in registers instead of reading them after every store.
    const GrainFrame frame = g;
    const int channel = c;
    const std::size_t end = count;
    float* const own_row = row.own;
    float* const common_row = row.common;
    const bool common_too = with_common;
    const bool whole = frame.distribution == Distribution::Gaussian;
    for (std::size_t j = 0; j < end; j += n) {
      const V own = lanes::load<V>(own_row + j) * 0.45f;
      const V common = common_too ? lanes::load<V>(common_row + j) * 0.45f : splat<V>(0.0f);
      // The gaussian distribution's value needs no more than the cell.
      lanes::store(own_row + j, whole ? sample_at(frame, channel, LatticePoint<V>{},
                                                  splat<V>(0.0f), own, common)
                                      : own);
      if (common_too && !whole) lanes::store(common_row + j, common);
    }
  });
}

// The cells of the pixels of a block at column x0, from a channel's columns (cell: each
// column's cell, step: its distance from the cell of its block's first column). Eight
// lanes take the eight cells from the block's first one on (the block spans at most
// eight) and pick from them by register permute; four lanes read each cell.
template <class V>
KN_LANE V gather_cells(const float* cells, const std::uint32_t* cell, const std::int32_t* step,
                       std::size_t x0) {
  if constexpr (lanes::kWidth<V> == 8) {
    const V near = lanes::load<V>(cells + cell[x0]);
    lanes::I8 steps;
    std::memcpy(&steps, step + x0, sizeof steps);
    const lanes::I8 pick = __builtin_shufflevector(steps, steps, 0, 2, 4, 6, 1, 3, 5, 7);
#if defined(__clang__)
    // clang, which builds only the fuzzing targets, has no variable permute builtin.
    V v;
    for (std::size_t k = 0; k < 8; ++k) v[k] = near[pick[k] & 7];
    return v;
#else
    return __builtin_shuffle(near, pick);
#endif
  } else {
    V v;
    for (std::size_t k = 0; k < lanes::kWidth<V>; ++k) v[k] = cells[cell[x0 + lane_pixel<V>(k)]];
    return v;
  }
}

// One row reading its lattice rows' cells.
template <class V>
KN_LANE void cells_row(const GrainFrame& g, const GrainColumns& columns, const CellRow* rows,
                       float* row, std::size_t width) {
  constexpr std::size_t n = lanes::kWidth<V>;
  const int channels = channels_needed(g);
  const bool whole = g.distribution == Distribution::Gaussian;
  // The columns' tables as plain pointers, which the pixel stores cannot change.
  const std::uint32_t* cell[3] = {};
  const std::int32_t* step[3] = {};
  for (int c = 0; c < channels; ++c) {
    cell[c] = columns.cell[c].data();
    step[c] = columns.step[c].data();
  }
  for (std::size_t x0 = 0; x0 < width; x0 += n) {
    grain_block<V>(
        g, row + x0 * 4, std::min(n, width - x0), x0,
        [&](std::size_t first, V luma, V* grain) __attribute__((always_inline)) {
          for (int c = 0; c < channels; ++c) {
            const V own = gather_cells<V>(rows[c].own, cell[c], step[c], first);
            if (whole) {
              grain[c] = own;
            } else {
              const V common = needs_common(g, c)
                                   ? gather_cells<V>(rows[c].common, cell[c], step[c], first)
                                   : splat<V>(0.0f);
              grain[c] = sample_at(g, c, LatticePoint<V>{}, luma, own, common);
            }
          }
        });
  }
}

template <class V>
KN_LANE void rows_lanes(const GrainFrame& frame, const GrainColumns& columns, float* data,
                        std::size_t width, std::size_t y0, std::size_t y1) {
  // A copy of the frame's constants that the pixel stores cannot reach, so that the loops
  // keep them in registers instead of reading them again after every store.
  const GrainFrame g = frame;
  if (columns.empty()) {
    for (std::size_t y = y0; y < y1; ++y) {
      direct_row<V>(g, data + y * width * 4, width, static_cast<float>(y));
    }
    return;
  }
  // Each channel's cells, own and common, kept by the worker between frames.
  thread_local std::vector<float> store;
  const int channels = channels_needed(g);
  std::size_t longest = 0;
  for (int c = 0; c < channels; ++c) longest = std::max<std::size_t>(longest, columns.cells[c]);
  // Room for the eight cells read from the last one on.
  const std::size_t stride = (longest + 2 * kPad - 1) / kPad * kPad;
  store.resize(6 * stride);
  CellRow rows[3];
  for (int c = 0; c < channels; ++c) {
    rows[c].own = store.data() + (2 * c) * stride;
    rows[c].common = store.data() + (2 * c + 1) * stride;
  }
  for (std::size_t y = y0; y < y1; ++y) {
    const float fy = static_cast<float>(y);
    for (int c = 0; c < channels; ++c) {
      // Unrotated, q = y whatever the column (the column's term is a signed zero).
      const LatticePoint<float> at = lattice_point(g, c, 0.0f, rotated_q(g, 0.0f, fy));
      if (!rows[c].held || rows[c].iy != at.iy) {
        fill_cells(g, c, at.iy, (columns.cells[c] + kPad - 1) / kPad * kPad, rows[c]);
        rows[c].held = true;
        rows[c].iy = at.iy;
      }
    }
    cells_row<V>(g, columns, rows, data + y * width * 4, width);
  }
}

__attribute__((target("avx2"))) void rows_avx2(const GrainFrame& g, const GrainColumns& columns,
                                               float* data, std::size_t width, std::size_t y0,
                                               std::size_t y1) {
  rows_lanes<lanes::F8>(g, columns, data, width, y0, y1);
}

void rows_sse(const GrainFrame& g, const GrainColumns& columns, float* data, std::size_t width,
              std::size_t y0, std::size_t y1) {
  rows_lanes<lanes::F4>(g, columns, data, width, y0, y1);
}

// The columns of the frame last rendered on this thread, kept so that the next frame
// reuses their storage.
thread_local GrainColumns spare_columns;

}  // namespace

void plan_columns(const GrainFrame& g, std::size_t width, GrainColumns& columns) {
  const int channels = channels_needed(g);
  bool cells = g.sin_a == 0.0f && g.cos_a == 1.0f && uses_gaussian(g.distribution) && width > 0;
  for (int c = 0; c < channels; ++c) cells = cells && g.den_x[c] >= 1.0f;
  for (int c = 0; c < 3; ++c) {
    columns.cell[c].clear();
    columns.step[c].clear();
  }
  for (int c = 0; c < channels && cells; ++c) {
    std::vector<std::uint32_t>& cell = columns.cell[c];
    std::vector<std::int32_t>& step = columns.step[c];
    cell.assign(width + kPad, 0u);
    step.assign(width + kPad, 0);
    // Unrotated, p = x whatever the row.
    for (std::size_t x = 0; x < width; ++x) {
      cell[x] = lattice_point(g, c, rotated_p(g, static_cast<float>(x), 0.0f), 0.0f).ix;
      step[x] = static_cast<std::int32_t>(cell[x] - cell[x & ~std::size_t{7}]);
      // Cells a pixel wide or more span at most eight per block, unless the rounding
      // of x / den_x widens one: such a frame draws per pixel.
      cells = cells && step[x] < 8;
    }
    columns.cells[c] = cell[width - 1] + 1;  // at most width
  }
  if (!cells) columns.cell[0].clear();
}

void grain_rows(const GrainFrame& g, const GrainColumns& columns, float* data,
                std::size_t width, std::size_t y0, std::size_t y1, bool avx2) {
  if (avx2) {
    rows_avx2(g, columns, data, width, y0, y1);
  } else {
    rows_sse(g, columns, data, width, y0, y1);
  }
}

void apply(ImageBuf& image, const noise::NoiseLayer& layer, const ModuleCall& call) {
  if (at_rest::amount_at_rest(call.amount) || layer.is_neutral()) return;
  if (image.width == 0 || image.height == 0) return;
  const float long_side = static_cast<float>(std::max(image.width, image.height));
  const GrainFrame g = prepare(layer, long_side, time_step(layer, call.frame_index), call.amount);
  float* data = image.data.data();
  const std::size_t width = image.width;
  const bool avx2 = lanes::has_avx2();
  GrainColumns columns = std::move(spare_columns);
  plan_columns(g, width, columns);
  pool::parallel_for_chunks(image.height, kRowsPerJob, [&](std::size_t y0, std::size_t y1) {
    grain_rows(g, columns, data, width, y0, y1, avx2);
  });
  spare_columns = std::move(columns);
}

float luminance_weight(const noise::NoiseLayer& layer, float luma) {
  return luminance_weight(prepare(layer, 1.0f, 0, 1.0f), luma);
}

float sample(const noise::NoiseLayer& layer, int channel, std::uint32_t t, float x, float y,
             float luma, float long_side) {
  const GrainFrame g = prepare(layer, long_side, t, 1.0f);
  return grain::sample(g, channel, rotated_p(g, x, y), rotated_q(g, x, y), luma);
}

}  // namespace kinoro::grain
