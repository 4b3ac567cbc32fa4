// The resample of a picture through a coarser grid (area-average reduction, then the
// bilinear stretch back to its size) in one pass over its rows, in place, mixed into the
// picture, or from the rows of an 8-bit frame as they are read.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "kinoro/common/detail/spin_until.h"
#include "kinoro/common/pool.h"
#include "kinoro/common/spare_pool.h"
#include "kinoro/image/image_buf.h"
#include "resample_box.h"
#include "resample_stretch.h"

namespace kinoro {

namespace {

using resample::MixToward;
using resample::Overwrite;
using resample::Reduction;
using resample::ReductionPlan;
using resample::Span;
using resample::Stretch;
using resample::StretchPlan;
using resample::with_store;

// Where the jobs of the reduction and stretch in one pass over `height` rows begin, for
// `workers` workers, and last `height` itself: each job takes 1 / (kShare × workers) of
// the rows still left, and at least kLeast, so that the first jobs are long and the last,
// which workers finish while others have run out of work, are short; every worker then
// gets about the same share even where some rows cost more than others.
constexpr std::size_t kShare = 2;
constexpr std::size_t kLeast = 8;

std::vector<std::size_t> job_starts(std::size_t height, std::size_t workers) {
  std::vector<std::size_t> starts;
  for (std::size_t y = 0; y < height;) {
    starts.push_back(y);
    const std::size_t left = height - y;
    const std::size_t share = (left + kShare * workers - 1) / (kShare * workers);
    y += std::min(left, std::max(kLeast, share));
  }
  starts.push_back(height);
  return starts;
}

// The source format's grid of samples, every one written by box_into; its storage comes
// from the process's spare pool, so a stream of frames reduces into memory already mapped.
ImageBuf grid_of(std::size_t w, std::size_t h, Space space) {
  ImageBuf grid;
  grid.width = w;
  grid.height = h;
  grid.space = space;
  grid.data.resize(w * h * 4);
  return grid;
}

// The rows of a picture that is there already: nothing to read.
struct Present {
  static constexpr bool kReads = false;
  void operator()(std::size_t, float*) const {}
};

// What the pass of through_grid works out from the sizes alone, before it touches a
// sample: the plans of the reduction and the stretch, the jobs of rows, which grid rows
// each job reduces for itself and which go to shared runs, and the slots a job needs. A
// stream of frames makes the same pass every frame, so the last one made on a thread is
// kept and used again while the picture's and the grid's sizes and the workers are the
// same (pass_for).
struct GridPass {
  static constexpr std::size_t kNone = SIZE_MAX;        // no job reads the grid row
  static constexpr std::size_t kShared = SIZE_MAX - 1;  // several do, or its sources lie
                                                        // in another job's rows

  GridPass(std::size_t width, std::size_t height, std::size_t grid_w, std::size_t grid_h,
           std::size_t workers)
      : width(width),
        height(height),
        grid_w(grid_w),
        grid_h(grid_h),
        workers(workers),
        reduction(width, height, grid_w, grid_h),
        stretch(grid_w, grid_h, width, height),
        starts(job_starts(height, workers)),
        job_at(height),
        owner(grid_h, kNone),
        read_early(height, 0) {
    const std::size_t jobs = starts.size() - 1;
    for (std::size_t k = 0; k < jobs; ++k) {
      std::fill(job_at.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                job_at.begin() + static_cast<std::ptrdiff_t>(starts[k + 1]), k);
    }
    const auto read_by = [&](std::size_t j, std::size_t job) {
      owner[j] = owner[j] == kNone || owner[j] == job ? job : kShared;
    };
    for (std::size_t y = 0; y < height; ++y) {
      const auto at = stretch.sources(y);
      read_by(at.y0, job_at[y]);
      read_by(at.y1, job_at[y]);
    }
    // The shared grid rows, in runs whose sources overlap (runs[k] is where run k begins
    // in `shared`), and the rows their tasks read.
    for (std::size_t j = 0; j < grid_h; ++j) {
      const Span& s = reduction.rows[j];
      const std::size_t job = owner[j];
      if (job == kNone) continue;
      if (job == kShared || job_at[s.first] != job || job_at[s.first + s.count - 1] != job) {
        owner[j] = kShared;
        if (shared.empty() || s.first >= end_of(shared.back())) runs.push_back(shared.size());
        shared.push_back(j);
        std::fill_n(read_early.begin() + static_cast<std::ptrdiff_t>(s.first), s.count, 1);
      }
    }
    runs.push_back(shared.size());
    // Slots enough for the grid rows a job has reduced and still reads: from the first
    // that a row reads to the last reduced before it.
    for (std::size_t k = 0; k < jobs; ++k) {
      walk(starts[k], starts[k + 1], [](std::size_t) {},
           [&](std::size_t y, std::size_t next) {
             slots = std::max(slots, next - stretch.sources(y).y0);
           });
    }
  }

  bool fits(std::size_t w, std::size_t h, std::size_t gw, std::size_t gh,
            std::size_t n) const {
    return w == width && h == height && gw == grid_w && gh == grid_h && n == workers;
  }

  std::size_t end_of(std::size_t j) const {
    const Span& s = reduction.rows[j];
    return s.first + s.count;
  }

  // The steps of the job of rows y0..y1 − 1: reduce(j) for each grid row it reduces and
  // stretch_row(y, next) for each of its rows, where grid rows before `next` are reduced.
  template <class Reduce, class StretchRow>
  void walk(std::size_t y0, std::size_t y1, Reduce&& reduce, StretchRow&& stretch_row) const {
    const std::size_t job = job_at[y0];
    // The grid rows this job alone reads lie between the first and the last it reads.
    std::size_t next = stretch.sources(y0).y0;
    const std::size_t end = stretch.sources(y1 - 1).y1 + 1;
    for (std::size_t y = y0; y < y1; ++y) {
      // Its own grid rows up to the last this row reads, and every one whose sources
      // begin at or before this row, which is about to be overwritten.
      const std::size_t needed = stretch.sources(y).y1;
      for (; next < end; ++next) {
        if (next > needed && reduction.rows[next].first > y) break;
        if (owner[next] == job) reduce(next);
      }
      stretch_row(y, next);
    }
  }

  std::size_t width, height, grid_w, grid_h, workers;
  ReductionPlan reduction;
  StretchPlan stretch;
  std::vector<std::size_t> starts;  // where each job's rows begin, and `height` last
  std::vector<std::size_t> job_at;  // the job that holds each row
  std::vector<std::size_t> owner;   // the one job that reads each grid row, or kNone, kShared
  std::vector<std::size_t> shared;  // the shared grid rows, run after run
  std::vector<std::size_t> runs;    // where each run begins in `shared`, and its size last
  std::vector<std::uint8_t> read_early;  // the rows the runs read (with a reader)
  std::size_t slots = 1;
};

// The pass for these sizes and workers: the one kept on this thread when it fits, else a
// new one, which is kept instead (until the spare pool lets it go). Shared, so that a pass
// still running keeps its own.
std::shared_ptr<const GridPass> pass_for(std::size_t width, std::size_t height,
                                         std::size_t grid_w, std::size_t grid_h,
                                         std::size_t workers) {
  thread_local spare::ThreadCache<std::shared_ptr<const GridPass>> cache;
  std::shared_ptr<const GridPass>& kept = cache.get();
  if (kept == nullptr || !kept->fits(width, height, grid_w, grid_h, workers)) {
    kept = nullptr;
    kept = std::make_shared<const GridPass>(width, height, grid_w, grid_h, workers);
  }
  return kept;
}

// The picture reduced into `grid` and stretched back over itself through `store`, in one
// pass over the picture's rows: jobs of consecutive rows, each reducing the grid rows
// that only it reads, from source rows only it overwrites, just before its first row
// that needs them or overwrites one of their sources, so that the stretch finds those
// source rows still in the cache. A job keeps the grid rows it alone reads in a few rows
// of its own, each in slot j mod `slots`, which stay in the cache and never go out to
// memory; only the grid rows read by more than one job, or averaging source rows another
// job overwrites, go to `grid`, and are reduced in runs of those whose sources overlap,
// each run before every job that reads its grid rows or holds its sources. Every grid
// row and every output row comes out as box_into and stretch_bilinear make it.
//
// With a reader (Read::kReads), the picture's rows are not there yet: read(y, samples)
// writes row y into its place as the pass comes to it, each row at most once: the
// sources of a run of shared grid rows by the run's task, just before it reduces them,
// and every other row by the job that holds it, in order, just before the first grid row
// that averages it is reduced, or before the row is stretched when the store mixes from
// it (MixToward). The picture read is then never held whole, and the reduction and the
// mix find their rows still in the cache.
template <class Store, class Read = Present>
void through_grid(ImageBuf& picture, ImageBuf& grid, const Store& store, const Read& read = {}) {
  if (picture.width == 0 || picture.height == 0) return;
  const std::size_t height = picture.height;
  const std::size_t grid_row = grid.width * 4;
  const std::size_t row_len = picture.width * 4;
  const std::shared_ptr<const GridPass> held =
      pass_for(picture.width, height, grid.width, grid.height, pool::max_threads());
  const GridPass& pass = *held;
  const Reduction reduction(picture, grid, pass.reduction);
  const Stretch<Store> stretch(grid, picture, pass.stretch, store);
  const std::vector<std::size_t>& starts = pass.starts;
  const std::size_t jobs = starts.size() - 1;
  const std::vector<std::size_t>& job_at = pass.job_at;
  const std::vector<std::size_t>& owner = pass.owner;
  const std::vector<std::size_t>& shared = pass.shared;
  const std::vector<std::size_t>& runs = pass.runs;
  const std::vector<std::uint8_t>& read_early = pass.read_early;
  const std::size_t slots = pass.slots;
  const auto end_of = [&](std::size_t j) { return pass.end_of(j); };
  const auto walk = [&](std::size_t y0, std::size_t y1, auto&& reduce, auto&& stretch_row) {
    pass.walk(y0, y1, reduce, stretch_row);
  };
  const auto row_at = [&](std::size_t y) { return picture.data.data() + y * row_len; };
  const std::size_t run_count = runs.size() - 1;
  const auto run = [&](std::size_t k) {
    if constexpr (Read::kReads) {
      for (std::size_t y = reduction.rows_of(shared[runs[k]]).first;
           y < end_of(shared[runs[k + 1] - 1]); ++y) {
        read(y, row_at(y));
      }
    }
    for (std::size_t i = runs[k]; i < runs[k + 1]; ++i) reduction.row(shared[i]);
  };
  // Whether the job of rows y0..y1 − 1 needs run k done before it starts: the run
  // reduces a grid row the job reads, or averages rows of the job, which the job
  // overwrites (and, with a reader, leaves to the run to read).
  const auto needs = [&](std::size_t k, std::size_t y0, std::size_t y1) {
    const std::size_t first = shared[runs[k]];
    const std::size_t last = shared[runs[k + 1] - 1];
    const bool reads = first <= stretch.sources(y1 - 1).y1 && last >= stretch.sources(y0).y0;
    return reads || (reduction.rows_of(first).first < y1 && end_of(last) > y0);
  };
  const auto job_of_rows = [&](std::size_t y0, std::size_t y1) {
    const std::size_t job = job_at[y0];
    // The job's grid rows and stretched rows, kept by the thread between its jobs.
    struct JobRows {
      spare::Vector<float> own, wide;
    };
    thread_local spare::ThreadCache<JobRows> kept;
    JobRows& rows = kept.get();
    spare::Vector<float>& own = rows.own;
    spare::Vector<float>& wide = rows.wide;
    if (own.size() < slots * grid_row) own.resize(slots * grid_row);
    if (wide.size() < 2 * row_len) wide.resize(2 * row_len);
    const auto at = [&](std::size_t j) -> const float* {
      return owner[j] == job ? own.data() + j % slots * grid_row : grid.data.data() + j * grid_row;
    };
    // Grid row j stretched across, kept in slot j mod 2 for the rows that read it: the
    // rows read the grid rows in order, two neighbours at a time.
    std::size_t held[2] = {SIZE_MAX, SIZE_MAX};
    const auto across = [&](std::size_t j) -> const float* {
      float* w = wide.data() + j % 2 * row_len;
      if (held[j % 2] != j) {
        stretch.across_into(at(j), w);
        held[j % 2] = j;
      }
      return w;
    };
    // Rows before `unread` are read, or (where the store overwrites them unread) never
    // needed: the rows of this job that no reduction needs and rows another task read are
    // passed over.
    std::size_t unread = y0;
    const auto read_to = [&](std::size_t end) {
      for (; unread < end; ++unread) {
        if (!read_early[unread]) read(unread, row_at(unread));
      }
    };
    constexpr bool kMixes = !std::is_same_v<Store, Overwrite>;
    walk(
        y0, y1,
        [&](std::size_t j) {
          if constexpr (Read::kReads) {
            if constexpr (!kMixes) unread = std::max(unread, reduction.rows_of(j).first);
            read_to(end_of(j));
          }
          reduction.row_into(j, own.data() + j % slots * grid_row);
        },
        [&](std::size_t y, std::size_t) {
          if constexpr (Read::kReads && kMixes) read_to(y + 1);
          const auto from = stretch.sources(y);
          stretch.down_from(y, from, across(from.y0), across(from.y1));
        });
  };
  // The runs and the jobs in one pool call, so that no worker waits at the end of the
  // runs for the last of them: every worker takes the runs in turn and then the jobs in
  // turn. A job starts once the runs it needs are done; they were all taken before it
  // and most are done long before, so the wait is rare and short, and never for work
  // not yet begun.
  std::vector<std::atomic<bool>> run_done(run_count);
  std::atomic<std::size_t> next{0};
  pool::each_worker([&](const std::atomic<bool>& stop) {
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < run_count + jobs;) {
      if (stop.load(std::memory_order_relaxed)) return;
      if (i < run_count) {
        run(i);
        run_done[i].store(true, std::memory_order_release);
        continue;
      }
      const std::size_t y0 = starts[i - run_count];
      const std::size_t y1 = starts[i - run_count + 1];
      for (std::size_t k = 0; k < run_count; ++k) {
        if (!needs(k, y0, y1)) continue;
        const auto done = [&] { return run_done[k].load(std::memory_order_acquire); };
        if (!pool::spin_until(done, stop)) return;
      }
      job_of_rows(y0, y1);
    }
  });
}

}  // namespace

namespace {

// The grid a picture of width × height is resampled through: each side the grid's (a zero
// counting as 1) or the picture's, whichever is smaller; nothing when the grid is nowhere
// coarser than the picture, which the resample then leaves as it is.
std::optional<std::pair<std::size_t, std::size_t>> coarser_grid(std::size_t grid_width,
                                                                std::size_t grid_height,
                                                                std::size_t width,
                                                                std::size_t height) {
  grid_width = std::max<std::size_t>(grid_width, 1);
  grid_height = std::max<std::size_t>(grid_height, 1);
  if (width <= grid_width && height <= grid_height) return std::nullopt;
  return std::pair{std::min(grid_width, width), std::min(grid_height, height)};
}

// Rows of an 8-bit frame read by a RowReader.
struct Packed {
  static constexpr bool kReads = true;
  const ImageBuf::RowReader& reader;
  const std::uint8_t* bytes;
  std::size_t stride;
  std::size_t width;
  bool bgra;
  void operator()(std::size_t y, float* samples) const {
    reader.fn(reader.ctx, bytes + y * stride, width, bgra, samples);
  }
};

}  // namespace

ImageBuf ImageBuf::resample_through(std::size_t grid_width, std::size_t grid_height) const {
  const auto grid = coarser_grid(grid_width, grid_height, width, height);
  if (!grid) return *this;
  const ImageBuf small = resize_box(grid->first, grid->second);
  return small.resize_bilinear(width, height);
}

void ImageBuf::resample_through_in_place(std::size_t grid_width, std::size_t grid_height) {
  const auto grid = coarser_grid(grid_width, grid_height, width, height);
  if (!grid) return;
  // The picture is only read to make the small grid, so the stretch can overwrite it.
  ImageBuf small = grid_of(grid->first, grid->second, space);
  through_grid(*this, small, Overwrite{});
}

void ImageBuf::mix_resampled_through(std::size_t grid_width, std::size_t grid_height,
                                     float amount) {
  const auto grid = coarser_grid(grid_width, grid_height, width, height);
  const MixToward mix{amount};
  if (!grid) {
    // The resampled picture is the picture itself; mixing still runs so that
    // non-finite samples turn out as they would against a copy.
    const std::size_t n = data.size();
    for (std::size_t i = 0; i < n; i += 4) {
      for (int k = 0; k < 3; ++k) mix(data.data() + i, k, data[i + static_cast<std::size_t>(k)]);
    }
    return;
  }
  // The picture is only read to make the small grid, so the stretch can mix into it.
  ImageBuf small = grid_of(grid->first, grid->second, space);
  through_grid(*this, small, mix);
}

void ImageBuf::resample_through_by(std::size_t grid_width, std::size_t grid_height,
                                   float amount) {
  with_store(amount, [&](const auto& store) {
    if constexpr (std::is_same_v<std::decay_t<decltype(store)>, Overwrite>) {
      resample_through_in_place(grid_width, grid_height);
    } else {
      mix_resampled_through(grid_width, grid_height, store.amount);
    }
  });
}

ImageResult<ImageBuf> ImageBuf::from_packed8_resampled_through(
    std::size_t width, std::size_t height, std::size_t stride,
    std::span<const std::uint8_t> bytes, bool bgra, spare::Floats&& storage,
    const RowReader& reader, std::size_t grid_width, std::size_t grid_height, float amount) {
  const auto grid = coarser_grid(grid_width, grid_height, width, height);
  if (!grid || width == 0 || height == 0) {
    // Nothing to resample row by row: the frame is read whole and resampled as it is.
    ImageResult<ImageBuf> read =
        from_packed8(width, height, stride, bytes, bgra, std::move(storage), reader);
    if (read) read.value().resample_through_by(grid_width, grid_height, amount);
    return read;
  }
  // Checked and sized as from_packed8 checks and sizes the frame; the resample writes
  // every sample of it.
  ImageResult<ImageBuf> frame =
      from_packed8(width, height, stride, bytes, bgra, std::move(storage), RowReader{});
  if (!frame) return frame;
  const Packed rows{reader, bytes.data(), stride == 0 ? width * 4 : stride, width, bgra};
  ImageBuf small = grid_of(grid->first, grid->second, Space::Encoded);
  with_store(amount, [&](const auto& store) { through_grid(frame.value(), small, store, rows); });
  return frame;
}

}  // namespace kinoro
