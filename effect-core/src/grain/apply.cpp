// The grain module's entry: per-frame constants once (and, on a lattice that is not
// rotated, the lattice's columns), then one pool job per block of rows, a few blocks per
// worker, each on the row loops of the chosen lane width (rows.h).

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "kinoro/common/at_rest.h"
#include "kinoro/common/detail/lanes.h"
#include "kinoro/common/pool.h"
#include "kinoro/common/spare_pool.h"
#include "kinoro/grain/grain.h"
#include "rows.h"
#include "sampling.h"

namespace kinoro::grain {

namespace {

// Jobs per worker: rows are cut into this many equal blocks per worker, so that every
// worker gets about the same share and one held up elsewhere is made up by the others.
constexpr std::size_t kJobsPerWorker = 4;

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
// reuses them when its key is the same, and else their storage (until the spare pool lets
// them go). `planned` says whether the columns are those of `key` (not while a frame has
// them).
struct SpareColumns {
  GrainColumns columns;
  ColumnsKey key;
  bool planned = false;
};
thread_local spare::ThreadCache<SpareColumns> kept_columns;

// The serial of the frame made last (GrainFrame::serial).
std::atomic<std::uint64_t> last_serial{0};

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
    rows_on<typename decltype(lanes_of)::type>(g, columns, rows, width, y0, y1);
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
  frame_->g.serial = last_serial.fetch_add(1, std::memory_order_relaxed) + 1;
  frame_->width = width;
  frame_->path = lanes::path();
  // Columns planned for the same key are those plan_columns would make again.
  const ColumnsKey key = columns_key(frame_->g, width);
  SpareColumns& spare_columns = kept_columns.get();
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
  SpareColumns& spare_columns = kept_columns.get();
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
  if (!rows) return {Form::rows, {}, {}, {}};
  // Shared, as a function object must be copyable and Rows is not.
  return {Form::rows,
          [work = std::make_shared<const Rows>(std::move(*rows))](
              float* band, std::size_t y0, std::size_t y1) { work->run(band, y0, y1); },
          {},
          {}};
}

}  // namespace kinoro::grain
