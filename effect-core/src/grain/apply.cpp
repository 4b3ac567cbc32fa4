// The grain module's entry: per-frame constants once, then one pool job per block of
// rows, a few blocks per worker. A row is processed a few pixels at a time on vector
// lanes (sixteen where the processor has AVX-512) with the per-element functions of
// sampling.h and blend.h. On a lattice that is not rotated, every lattice row's gaussian
// grain is drawn once per channel, in blocks as noise::gaussians_at draws, shaped and
// mixed, as a row of values read by all the pixels in it; otherwise each pixel draws its
// own.

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "blend.h"
#include "kinoro/common/at_rest.h"
#include "kinoro/common/lanes.h"
#include "kinoro/common/pool.h"
#include "kinoro/grain/grain.h"
#include "sampling.h"

namespace kinoro::grain {

namespace {

// Jobs per worker: rows are cut into this many equal blocks per worker, so that every
// worker gets about the same share and one held up elsewhere is made up by the others.
constexpr std::size_t kJobsPerWorker = 4;
constexpr std::size_t kPad = GrainColumns::kPad;

// The pixel of a block that lane k holds (the order of lanes::load_pixels).
template <class V>
constexpr std::size_t lane_pixel(std::size_t k) {
  constexpr std::size_t n = lanes::kWidth<V>;
  return (k % 4) * (n / 4) + k / 4;
}

// The gaussian grain of a deviate.
template <class V>
KN_LANE V grain_of(V deviate) {
  return deviate * 0.45f;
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
  return sample_at(g, c, at, luma, own, common);
}

// The channels whose grain a pixel needs: channel 0's alone at full monochrome.
int channels_needed(const GrainFrame& g) { return g.mono >= 1.0f ? 1 : 3; }

// Grains the n whole pixels at px (n the lane count), the first at column x0:
// source.values(x0, luma, grain, 0..kChannels) gives each of the kChannels needed
// channels' grain values for the block (the channels unrolled, so that the values stay
// in registers). The source is an object rather than a lambda: GCC takes a
// sixteen-lane comparison inside a lambda apart lane by lane (see lanes::by_widest_path).
template <class V, int kChannels, class Source>
KN_LANE void grain_block(const GrainFrame& g, float* px, std::size_t x0, const Source& source) {
  V rgb[3];
  V alpha;
  lanes::load_pixels(px, rgb[0], rgb[1], rgb[2], alpha);
  const V luma = pixel_luma(rgb[0], rgb[1], rgb[2]);
  const V w = luminance_weight(g, luma);
  // A pixel whose weight is at most kWeightCutoff keeps its values; where the frame's
  // mask weighs every pixel above it, no lane needs the test. (The comparison is made
  // where it is used: GCC takes a sixteen-lane mask kept across the branches apart lane
  // by lane.)
  const bool every = g.weighs_every_pixel;
  if (!every && !lanes::any_set(~(w <= kWeightCutoff))) return;
  V grain[3] = {splat<V>(0.0f), splat<V>(0.0f), splat<V>(0.0f)};
  source.values(x0, luma, grain, std::make_integer_sequence<int, kChannels>{});
  V out[3] = {rgb[0], rgb[1], rgb[2]};
  blend_pixel(g, out, w, grain[0], grain[1], grain[2]);
  if (!every) {
    const auto active = ~(w <= kWeightCutoff);
    for (int c = 0; c < 3; ++c) out[c] = lanes::sel(active, out[c], rgb[c]);
  }
  lanes::store_pixels(px, out[0], out[1], out[2], alpha);
}

// Blocks of pixels a row is read ahead of the block being grained.
constexpr std::size_t kAhead = 4;

// Grains a row of `width` pixels block by block; the last, short block works on a copy
// padded with zeros.
template <class V, int kChannels, class Source>
KN_LANE void grain_row(const GrainFrame& g, float* row, std::size_t width, const Source& source) {
  constexpr std::size_t n = lanes::kWidth<V>;
  std::size_t x0 = 0;
  for (; x0 + n <= width; x0 += n) {
    // The band's rows come from memory (the stage before wrote the whole frame): ask for
    // the pixels kAhead blocks on, one cache line at a time, while this block works.
    for (std::size_t k = 0; k < 4 * n; k += 16) {
      __builtin_prefetch(row + (x0 + kAhead * n) * 4 + k, 1);
    }
    grain_block<V, kChannels>(g, row + x0 * 4, x0, source);
  }
  if (x0 < width) {
    alignas(64) float part[4 * n] = {};
    const std::size_t m = width - x0;
    std::copy(row + x0 * 4, row + (x0 + m) * 4, part);
    grain_block<V, kChannels>(g, part, x0, source);
    std::copy(part, part + 4 * m, row + x0 * 4);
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

  template <int... c>
  KN_LANE void values(std::size_t x0, V luma, V* grain, std::integer_sequence<int, c...>) const {
    V x;
    for (std::size_t k = 0; k < lanes::kWidth<V>; ++k) {
      x[k] = static_cast<float>(x0 + lane_pixel<V>(k));
    }
    const V p = rotated_p(g, x, y);
    const V q = rotated_q(g, x, y);
    ((grain[c] = sample_lanes(g, c, p, q, luma)), ...);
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

// The values drawn per lattice row of channel c, rounded up to whole blocks of kPad.
std::size_t drawn_in_blocks(const GrainColumns& columns, int c) {
  return (columns.drawn[c] + kPad - 1) / kPad * kPad;
}

// Draws channel c's values on lattice row iy into `row`: the cells 0, 1, ... or, per
// column, each pixel column's cell (by noise::gaussians_at from the first rounds of
// their hashes, which the columns hold); then scales them to grain and, under the
// gaussian distribution, makes each the channel's value.
template <class V>
KN_LANE void fill_cells(const GrainFrame& g, const GrainColumns& columns, int c,
                        std::uint32_t iy, CellRow& row) {
  constexpr std::size_t n = lanes::kWidth<V>;
  const bool common_too = needs_common(g, c);
  const bool whole = g.distribution_kind() == Distribution::Gaussian;
  const std::size_t end = drawn_in_blocks(columns, c);
  const std::uint32_t t = g.t;
  float* const own_row = row.own;
  float* const common_row = row.common;
  const auto cells = [&](int which) __attribute__((always_inline)) {
    return noise::HashedCells<V>{columns.hashed[c][2 * which].data(),
                                 columns.hashed[c][2 * which + 1].data()};
  };
  // A channel's whole value that is its grain alone (gaussian, not clumped, nothing
  // mixed in) is the deviate scaled, as it is drawn.
  if (whole && !correlated(g, c) && g.shape_kind() != Shape::Clumped) {
    noise::gaussians_at<V>(cells(0), iy, t, g.seed_c[c], 0u, own_row, end,
                           [](auto deviate) __attribute__((always_inline)) {
                             return grain_of(deviate);
                           });
    return;
  }
  noise::gaussians_at<V>(cells(0), iy, t, g.seed_c[c], 0u, own_row, end);
  if (common_too) noise::gaussians_at<V>(cells(1), iy, t, g.seed, 0u, common_row, end);
  for (std::size_t j = 0; j < end; j += n) {
    const V own = grain_of(lanes::load<V>(own_row + j));
    const V common = common_too ? grain_of(lanes::load<V>(common_row + j)) : splat<V>(0.0f);
    // The gaussian distribution's value needs no more than the cell.
    lanes::store(own_row + j, whole ? sample_at(g, c, LatticePoint<V>{}, splat<V>(0.0f), own,
                                                common)
                                    : own);
    if (common_too && !whole) lanes::store(common_row + j, common);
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
    const V near = lanes::load<V>(values + at.first);
#if defined(__clang__)
    // clang, which builds only the fuzzing targets, has no variable permute builtin.
    V v;
    for (std::size_t k = 0; k < n; ++k) v[k] = near[at.pick[k] & (n - 1)];
    return v;
#else
    return __builtin_shuffle(near, at.pick);
#endif
  } else {
    V v;
    for (std::size_t k = 0; k < n; ++k) v[k] = values[cell[x0 + lane_pixel<V>(k)]];
    return v;
  }
}

// The pixels of a row reading their lattice rows' values; kGaussian where the frame's
// distribution is known to be the gaussian, whose values need nothing more per pixel
// (the row loop then tests nothing for it per block).
template <class V, bool kGaussian>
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

  KN_LANE V value(int c, std::size_t x0, V luma, const CellPicks<V>& at) const {
    const V own = gather_cells<V>(rows[c].own, cell[c], per_column[c], x0, at);
    if (kGaussian || g.distribution_kind() == Distribution::Gaussian) return own;
    const V common = needs_common(g, c)
                         ? gather_cells<V>(rows[c].common, cell[c], per_column[c], x0, at)
                         : splat<V>(0.0f);
    return sample_at(g, c, LatticePoint<V>{}, luma, own, common);
  }

  template <int... c>
  KN_LANE void values(std::size_t x0, V luma, V* grain, std::integer_sequence<int, c...>) const {
    const CellPicks<V> at0 = per_column[0] ? CellPicks<V>{} : picks_of<V>(cell[0], x0);
    ((grain[c] = value(c, x0, luma,
                       c == 0 || cells_of_0[c] || per_column[c] ? at0
                                                                : picks_of<V>(cell[c], x0))),
     ...);
  }
};

template <class V>
KN_LANE void rows_lanes(const GrainFrame& frame, const GrainColumns& columns, float* rows_at,
                        std::size_t width, std::size_t y0, std::size_t y1) {
  // A copy of the frame's constants that the pixel stores cannot reach, so that the loops
  // keep them in registers instead of reading them again after every store.
  const GrainFrame g = frame;
  if (columns.empty()) {
    with_channels(g, [&]<int kChannels>() __attribute__((always_inline)) {
      for (std::size_t y = y0; y < y1; ++y) {
        grain_row<V, kChannels>(g, rows_at + (y - y0) * width * 4, width,
                                DirectSource<V>{g, static_cast<float>(y)});
      }
    });
    return;
  }
  // Each channel's values, own and common, kept by the worker between frames (a few
  // rows' worth).
  thread_local std::vector<float> store;
  const int channels = channels_needed(g);
  std::size_t longest = 0;
  for (int c = 0; c < channels; ++c) longest = std::max<std::size_t>(longest, columns.drawn[c]);
  // Room for the sixteen cells read from the last one on.
  const std::size_t stride = (longest + 2 * kPad - 1) / kPad * kPad;
  store.resize(6 * stride);
  CellRow rows[3];
  for (int c = 0; c < channels; ++c) {
    rows[c].own = store.data() + (2 * c) * stride;
    rows[c].common = store.data() + (2 * c + 1) * stride;
  }
  const auto source_of = [&]<bool kGaussian>() {
    CellSource<V, kGaussian> source{g, rows, {}, {}, {}};
    for (int c = 0; c < channels; ++c) {
      source.cell[c] = columns.cell[c].data();
      source.per_column[c] = columns.per_column[c];
      source.cells_of_0[c] = columns.cells_of_0[c];
    }
    return source;
  };
  const CellSource<V, true> gaussian_source = source_of.template operator()<true>();
  const CellSource<V, false> source = source_of.template operator()<false>();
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
      if (g.distribution_kind() == Distribution::Gaussian) {
        grain_row<V, kChannels>(g, row, width, gaussian_source);
      } else {
        grain_row<V, kChannels>(g, row, width, source);
      }
    });
  }
}

// Everything of a frame that plan_columns reads, floats by their bits: frames that agree
// on all of it have the same columns, whatever their time step and the rest.
struct ColumnsKey {
  std::size_t width = 0;
  std::uint32_t mono = 0, sin_a = 0, cos_a = 0, corr = 0;
  std::uint32_t den_x[3] = {0, 0, 0};
  std::uint32_t seed = 0;
  std::uint32_t seed_c[3] = {0, 0, 0};
  Distribution distribution = Distribution::Gaussian;
  bool operator==(const ColumnsKey&) const = default;
};

ColumnsKey columns_key(const GrainFrame& g, std::size_t width) {
  ColumnsKey k;
  k.width = width;
  k.mono = std::bit_cast<std::uint32_t>(g.mono);
  k.sin_a = std::bit_cast<std::uint32_t>(g.sin_a);
  k.cos_a = std::bit_cast<std::uint32_t>(g.cos_a);
  k.corr = std::bit_cast<std::uint32_t>(g.corr);
  for (int c = 0; c < 3; ++c) {
    k.den_x[c] = std::bit_cast<std::uint32_t>(g.den_x[c]);
    k.seed_c[c] = g.seed_c[c];
  }
  k.seed = g.seed;
  k.distribution = g.distribution_kind();
  return k;
}

// The columns of the frame last rendered on this thread, kept so that the next frame
// reuses them when its key is the same, and else their storage. `planned` says whether
// the columns are those of `key` (not while a frame has them).
struct SpareColumns {
  GrainColumns columns;
  ColumnsKey key;
  bool planned = false;
};
thread_local SpareColumns spare_columns;

}  // namespace

void plan_columns(const GrainFrame& g, std::size_t width, GrainColumns& columns) {
  const int channels = channels_needed(g);
  const bool cells =
      g.sin_a == 0.0f && g.cos_a == 1.0f && uses_gaussian(g.distribution_kind()) && width > 0;
  for (int c = 0; c < 3; ++c) {
    columns.cell[c].clear();
    columns.drawn[c] = 0;
    columns.per_column[c] = false;
    columns.cells_of_0[c] = false;
  }
  for (int c = 0; c < channels && cells; ++c) {
    std::vector<std::uint32_t>& cell = columns.cell[c];
    cell.assign(width + kPad, 0u);
    // Unrotated, p = x whatever the row.
    for (std::size_t x = 0; x < width; ++x) {
      cell[x] = lattice_point(g, c, rotated_p(g, static_cast<float>(x), 0.0f), 0.0f).ix;
    }
    // Cells a pixel wide or more span fewer than n of every n columns from a multiple of
    // n on (n = 8 and 16, the permuting lanes' blocks), unless the rounding of x / den_x
    // widens one: such a channel, like one with narrower cells, draws per column.
    bool spans = g.den_x[c] >= 1.0f;
    for (std::size_t x = 0; x < width && spans; ++x) {
      spans = cell[x] - cell[x & ~std::size_t{7}] < 8 && cell[x] - cell[x & ~std::size_t{15}] < 16;
    }
    columns.per_column[c] = !spans;
    columns.cells_of_0[c] = c > 0 && spans && !columns.per_column[0] && cell == columns.cell[0];
    if (spans) {
      columns.drawn[c] = cell[width - 1] + 1;  // at most width
    } else {
      columns.drawn[c] = static_cast<std::uint32_t>(width);
      std::fill(cell.begin() + static_cast<std::ptrdiff_t>(width), cell.end(), cell[width - 1]);
    }
    const std::size_t end = drawn_in_blocks(columns, c);
    const std::uint32_t seeds[2] = {g.seed_c[c], g.seed};
    for (int which = 0; which < (needs_common(g, c) ? 2 : 1); ++which) {
      std::vector<std::uint32_t>& first = columns.hashed[c][2 * which];
      std::vector<std::uint32_t>& second = columns.hashed[c][2 * which + 1];
      first.resize(end);
      second.resize(end);
      for (std::size_t i = 0; i < end; ++i) {
        const std::uint32_t ix = columns.per_column[c] ? cell[i] : static_cast<std::uint32_t>(i);
        first[i] = noise::hash_column_v<float>(ix, seeds[which], 0u);
        second[i] = noise::hash_column_v<float>(ix, seeds[which], noise::kGaussianSalt2);
      }
    }
  }
}

void grain_rows(const GrainFrame& g, const GrainColumns& columns, float* rows,
                std::size_t width, std::size_t y0, std::size_t y1, lanes::Path path) {
  lanes::on_widest_path(path, [&](auto lanes_of) __attribute__((always_inline)) {
    // The rows have no one-lane form: one lane takes four.
    using W = typename decltype(lanes_of)::type;
    using V = std::conditional_t<lanes::kWidth<W> == 1, lanes::F4, W>;
    if constexpr (lanes::kWidth<V> == 16) {
      // Pixels drawing their own grain need the lattice's floors and cells, whose
      // comparisons GCC takes apart lane by lane on sixteen lanes (see
      // lanes::on_widest_path): those rows run on eight.
      if (columns.empty()) {
        rows_lanes<lanes::F8>(g, columns, rows, width, y0, y1);
      } else {
        rows_lanes<V>(g, columns, rows, width, y0, y1);
      }
    } else {
      rows_lanes<V>(g, columns, rows, width, y0, y1);
    }
  });
}

struct Rows::Frame {
  GrainFrame g;
  GrainColumns columns;
  ColumnsKey key;  // what the columns were planned for
  std::size_t width = 0;
  lanes::Path path = lanes::Path::One;
};

Rows::Rows(const noise::NoiseLayer& layer, const ModuleCall& call, std::size_t width,
           std::size_t height)
    : frame_(std::make_unique<Frame>()) {
  frame_->g = prepare(frame_values(layer, width, height, call.frame_index, call.amount));
  frame_->width = width;
  frame_->path = lanes::path();
  // Columns planned for the same key are those plan_columns would make again.
  const ColumnsKey key = columns_key(frame_->g, width);
  const bool planned = spare_columns.planned && spare_columns.key == key;
  spare_columns.planned = false;
  frame_->columns = std::move(spare_columns.columns);
  frame_->key = key;
  if (!planned) plan_columns(frame_->g, width, frame_->columns);
}

Rows::Rows(Rows&&) noexcept = default;
Rows& Rows::operator=(Rows&&) noexcept = default;

Rows::~Rows() {
  if (!frame_) return;
  spare_columns.columns = std::move(frame_->columns);
  spare_columns.key = frame_->key;
  spare_columns.planned = true;
}

void Rows::run(float* rows, std::size_t y0, std::size_t y1) const {
  grain_rows(frame_->g, frame_->columns, rows, frame_->width, y0, y1, frame_->path);
}

std::optional<Rows> rows_of(const noise::NoiseLayer& layer, const ModuleCall& call,
                            std::size_t width, std::size_t height) {
  if (at_rest::amount_at_rest(call.amount) || layer.is_neutral()) return std::nullopt;
  if (width == 0 || height == 0) return std::nullopt;
  return Rows(layer, call, width, height);
}

void apply(ImageBuf& image, const noise::NoiseLayer& layer, const ModuleCall& call) {
  const std::optional<Rows> rows = rows_of(layer, call, image.width, image.height);
  if (!rows) return;
  float* data = image.data.data();
  const std::size_t row_len = image.width * 4;
  const std::size_t jobs = kJobsPerWorker * pool::max_threads();
  const std::size_t rows_per_job = (image.height + jobs - 1) / jobs;
  pool::parallel_for_chunks(image.height, rows_per_job, [&](std::size_t y0, std::size_t y1) {
    rows->run(data + y0 * row_len, y0, y1);
  });
}

float luminance_weight(const noise::NoiseLayer& layer, float luma) {
  return luminance_weight(prepare(derive_values(layer, 1.0f, 0, 1.0f)), luma);
}

float sample(const noise::NoiseLayer& layer, int channel, std::uint32_t t, float x, float y,
             float luma, float long_side) {
  const GrainFrame g = prepare(derive_values(layer, long_side, t, 1.0f));
  return grain::sample(g, channel, rotated_p(g, x, y), rotated_q(g, x, y), luma);
}

ModuleForm form_of(const noise::NoiseLayer& params, const ModuleCall& call, std::size_t width,
                   std::size_t height) {
  std::optional<Rows> rows = rows_of(params, call, width, height);
  if (!rows) return {Form::rows, {}, {}};
  // Shared, as a function object must be copyable and Rows is not.
  return {Form::rows,
          [work = std::make_shared<const Rows>(std::move(*rows))](
              float* band, std::size_t y0, std::size_t y1) { work->run(band, y0, y1); },
          {}};
}

}  // namespace kinoro::grain
