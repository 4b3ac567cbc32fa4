// The module after its set-up in one pass: blocks of lines go through the build, the
// luma band, the chroma band with its vertical blend, the signal noise and the way back
// to RGB one after another while they are in the cache, instead of each stage sweeping
// the whole frame. With the vertical blend, a block's first line needs the last line of
// the block above as the chroma band leaves it: the two are kept where the blocks meet,
// and those first lines are finished once every block is through. The dropouts, drawn on
// one thread in their order, touch a few lines: only those (and the lines their smears
// read) are kept in the planes, drawn, and then written back.
//
// A block's first line is finished by whichever of its block and the block above gets
// through second, not in a pass of its own. Bands that follow the module (the row modules
// after it) run in the same pool job as the blocks when there are several workers: each
// worker takes blocks in order and, once none is left, bands in order as soon as their
// blocks are finished, so the workers the last blocks leave idle start on the bands
// instead of waiting for the whole frame. Bands with lines the dropouts draw on go after
// the dropouts.

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "kinoro/common/pool.h"
#include "vhs_internal.h"

namespace kinoro::vhs {
namespace {

// Work space of the calling thread for the lines of a job and the line above them.
float* job_floats(std::size_t n) {
  thread_local std::vector<float> space;
  if (space.size() < n) space.resize(n);
  return space.data();
}

// The job of an image line.
std::size_t job_of(std::size_t line) { return line / kLinesPerJob; }

// Floats to hold `lines` lines of n floats each, out of the frame's h lines. The number
// of lines a frame copies or keeps changes from frame to frame, and the pool hands a block
// back only at the size it was mapped at: a power of two of lines (at most the frame's),
// never less than what the pool lends, comes back from the pool at one of a few sizes
// instead of fresh memory, cleared by the system, every frame.
std::size_t pooled_floats(std::size_t lines, std::size_t n, std::size_t h) {
  if (lines == 0) return 0;
  const std::size_t floats = std::min(std::bit_ceil(lines), h) * n;
  return std::max(floats, spare::kPooledBytes / sizeof(float));
}

}  // namespace

void render_frame(ImageBuf& image, VhsRun& run, lanes::Path path, const RowBands* then) {
  Planes& planes = run.planes;
  const LineGeometry& g = run.geometry;
  const std::size_t w = run.frame.width;
  const std::size_t h = run.frame.height;
  const LumaBand lb = luma_band_values(run.resolved, run.frame);
  const ChromaBand cb = chroma_band_values(run.resolved, run.frame);
  const NoiseValues nv = noise_values(run.resolved, run.frame, path);
  const WayBack back = way_back(run.resolved, run.frame, run.line_scale, true);
  const std::vector<std::uint8_t> dropouts =
      dropout_lines(w, h, run.resolved, run.frame, run.seed, run.line_scale);
  // Only the lines the dropouts need have a place in the planes.
  planes.width = w;
  planes.height = h;
  planes.place.assign(h, 0);
  std::size_t kept = 0;
  for (std::size_t line = 0; line < h; ++line) {
    if ((dropouts[line] & kDropoutKept) != 0) planes.place[line] = kept++;
  }
  planes.y.resize(pooled_floats(kept, w, h));
  planes.i.resize(pooled_floats(kept, w, h));
  planes.q.resize(pooled_floats(kept, w, h));

  // Every line a job reads (its own lines' sources) that belongs to another job is copied
  // first: a job may write its lines, and a band after it change them, before another job
  // reads them.
  spare::Floats& copy = planes.sources;
  std::vector<std::int64_t> slot(h, -1);
  std::vector<std::size_t> copied;
  for (std::size_t line = 0; line < h; ++line) {
    const std::size_t z = source_line(line, g, h);
    if (job_of(z) != job_of(line) && slot[z] < 0) {
      slot[z] = static_cast<std::int64_t>(copied.size());
      copied.push_back(z);
    }
  }
  copy.resize(pooled_floats(copied.size(), w * 4, h));
  pool::parallel_for_chunks(copied.size(), kLinesPerJob, [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) {
      std::memcpy(copy.data() + k * w * 4, image.data.data() + copied[k] * w * 4,
                  w * 4 * sizeof(float));
    }
  });
  const float* const pixels = image.data.data();
  auto source_of = [&](std::size_t line) -> const float* {
    const std::size_t z = source_line(line, g, h);
    return slot[z] >= 0 ? copy.data() + static_cast<std::size_t>(slot[z]) * w * 4
                        : pixels + z * w * 4;
  };
  // Where blocks meet: Y, I and Q of a block's first line as the bands leave them, then I
  // and Q of its last line before the blend.
  const std::size_t jobs = job_of(h - 1) + 1;
  const bool seams = cb.blend && jobs > 1;
  planes.seams.resize(seams ? jobs * 5 * w : 0);
  auto seam = [&](std::size_t job) { return planes.seams.data() + job * 5 * w; };
  // Lines after the noise: kept for the dropouts, or back to RGB now unless a dropout
  // draws on them.
  auto finish = [&](float* const* y, float* const* i, float* const* q, std::size_t begin,
                    std::size_t end) {
    for (std::size_t line = begin; line < end; ++line) {
      const std::size_t k = line - begin;
      if ((dropouts[line] & kDropoutKept) != 0) {
        std::memcpy(planes.y_row(line), y[k], w * sizeof(float));
        std::memcpy(planes.i_row(line), i[k], w * sizeof(float));
        std::memcpy(planes.q_row(line), q[k], w * sizeof(float));
      }
      if ((dropouts[line] & kDropoutDrawn) == 0) {
        write_lines(&y[k], &i[k], &q[k], line, line + 1, back, image, path);
      }
    }
  };

  // The bands that follow, of `rows` lines, and the blocks each still waits for. A band
  // with a line the dropouts draw on also waits for them, and goes after them.
  const std::size_t rows = then != nullptr && then->rows > 0 ? then->rows : kLinesPerJob;
  const std::size_t bands = (h + rows - 1) / rows;
  const auto band_end = [&](std::size_t b) { return std::min(h, (b + 1) * rows); };
  std::vector<std::uint8_t> drawn(bands, 0);
  std::vector<std::size_t> drawn_bands;
  std::unique_ptr<std::atomic<std::size_t>[]> waiting(new std::atomic<std::size_t>[bands]);
  for (std::size_t b = 0; b < bands; ++b) {
    for (std::size_t line = b * rows; line < band_end(b); ++line) {
      if ((dropouts[line] & kDropoutDrawn) != 0) drawn[b] = 1;
    }
    if (drawn[b] != 0) drawn_bands.push_back(b);
    waiting[b].store(job_of(band_end(b) - 1) + 1 - job_of(b * rows), std::memory_order_relaxed);
  }
  float* const data = image.data.data();
  const auto run_band = [&](std::size_t b) {
    (*then)(data + b * rows * w * 4, b * rows, band_end(b));
  };
  // Workers wait for blocks other workers are working through, so neither a block nor a
  // band may start work on the pool: a worker waiting for it could take up a job that
  // waits for its block. With one worker the bands run after the frame: run between the
  // blocks, the two kernels push each other out of the cache (measured slower).
  const bool in_pass = then != nullptr && pool::max_threads() > 1;
  // In the pass, the worker that finishes the last block draws the dropouts (they read
  // the kept lines of every block), and the bands they draw on follow among the others.
  std::atomic<std::size_t> blocks_left{jobs};
  std::atomic<bool> dropouts_drawn{false};
  // A block whose lines are all finished.
  const auto block_done = [&](std::size_t job) {
    const std::size_t first = job * kLinesPerJob / rows;
    const std::size_t last = (std::min(h, (job + 1) * kLinesPerJob) - 1) / rows;
    for (std::size_t b = first; b <= last; ++b) waiting[b].fetch_sub(1, std::memory_order_acq_rel);
    if (in_pass && blocks_left.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      draw_dropouts(planes, run.resolved, run.frame, run.seed, run.line_scale);
      dropouts_drawn.store(true, std::memory_order_release);
    }
  };
  // A block's first line, after the bands of the block and of the block above: its I and
  // Q blended with the line above, then noised and finished; the block is then done.
  const auto finish_seam = [&](std::size_t job) {
    const std::size_t line = job * kLinesPerJob;
    float* y = seam(job);
    float* i = y + w;
    float* q = i + w;
    const float* above = seam(job - 1);
    blend_line(i, above + 3 * w, w, path);
    blend_line(q, above + 4 * w, w, path);
    if (nv.open) noise_lines(&y, &i, &q, line, line + 1, w, nv, path);
    finish(&y, &i, &q, line, line + 1);
    block_done(job);
  };
  // The seam of a block waits for two blocks; the second to arrive finishes it.
  std::unique_ptr<std::atomic<std::uint8_t>[]> arrived(
      new std::atomic<std::uint8_t>[seams ? jobs : 0]);
  for (std::size_t job = 0; seams && job < jobs; ++job) {
    arrived[job].store(0, std::memory_order_relaxed);
  }
  const auto arrive = [&](std::size_t job) {
    if (arrived[job].fetch_add(1, std::memory_order_acq_rel) == 1) finish_seam(job);
  };

  const auto block = [&](std::size_t job) {
    const std::size_t begin = job * kLinesPerJob;
    const std::size_t end = std::min(h, begin + kLinesPerJob);
    const std::size_t n = end - begin;
    float* lines = job_floats(3 * kLinesPerJob * w);
    const float* source[kLinesPerJob];
    float* y[kLinesPerJob];
    float* i[kLinesPerJob];
    float* q[kLinesPerJob];
    for (std::size_t k = 0; k < n; ++k) {
      source[k] = source_of(begin + k);
      y[k] = lines + k * w;
      i[k] = lines + (kLinesPerJob + k) * w;
      q[k] = lines + (2 * kLinesPerJob + k) * w;
    }
    build_lines(g, begin, end, w, source, y, i, q, path);
    luma_lines(y, begin, end, w, lb, path);
    chroma_lines(i, q, begin, end, cb, path);
    // The first line of the frame keeps its chroma; the first line of a later block waits
    // for the block above.
    std::size_t first = 0;
    if (cb.blend) {
      float* at = seams ? seam(job_of(begin)) : nullptr;
      if (seams) {
        std::memcpy(at + 3 * w, i[n - 1], w * sizeof(float));
        std::memcpy(at + 4 * w, q[n - 1], w * sizeof(float));
      }
      // With the noise, each line is blended as the noise reads it.
      if (!nv.open) {
        for (std::size_t k = n; k-- > 1;) {
          blend_line(i[k], i[k - 1], w, path);
          blend_line(q[k], q[k - 1], w, path);
        }
      }
      if (begin > 0) {
        std::memcpy(at, y[0], w * sizeof(float));
        std::memcpy(at + w, i[0], w * sizeof(float));
        std::memcpy(at + 2 * w, q[0], w * sizeof(float));
        first = 1;
      }
    }
    if (first < n) {
      if (nv.open) {
        // The line above each line, for the vertical blend: none for the frame's first.
        const float* up_i[kLinesPerJob];
        const float* up_q[kLinesPerJob];
        for (std::size_t k = first; k < n; ++k) {
          const bool blends = cb.blend && k > 0;
          up_i[k - first] = blends ? i[k - 1] : nullptr;
          up_q[k - first] = blends ? q[k - 1] : nullptr;
        }
        noise_lines(y + first, i + first, q + first, begin + first, end, w, nv, path, up_i, up_q);
      }
      finish(y + first, i + first, q + first, begin + first, end);
    }
    if (!seams || job == 0) block_done(job);
    if (seams && job > 0) arrive(job);
    if (seams && job + 1 < jobs) arrive(job + 1);
  };
  // The lines the dropouts drew on in band b, and in the pass the band itself.
  const auto drawn_band = [&](std::size_t b) {
    for (std::size_t line = b * rows; line < band_end(b); ++line) {
      if ((dropouts[line] & kDropoutDrawn) == 0) continue;
      const float* y = planes.y_row(line);
      const float* i = planes.i_row(line);
      const float* q = planes.q_row(line);
      write_lines(&y, &i, &q, line, line + 1, back, image, path);
    }
    if (in_pass) run_band(b);
  };
  if (in_pass) {
    std::atomic<std::size_t> next_block{0};
    std::atomic<std::size_t> next_band{0};
    std::atomic<std::size_t> next_drawn{0};
    pool::each_worker([&](const std::atomic<bool>& stop) {
      for (std::size_t job; (job = next_block.fetch_add(1, std::memory_order_relaxed)) < jobs;) {
        if (stop.load(std::memory_order_relaxed)) return;
        block(job);
      }
      // Once the dropouts are drawn, their bands go before the rest, which keep the other
      // workers busy meanwhile.
      for (;;) {
        if (stop.load(std::memory_order_relaxed)) return;
        if (dropouts_drawn.load(std::memory_order_acquire)) {
          const std::size_t k = next_drawn.fetch_add(1, std::memory_order_relaxed);
          if (k < drawn_bands.size()) {
            drawn_band(drawn_bands[k]);
            continue;
          }
        }
        const std::size_t b = next_band.fetch_add(1, std::memory_order_relaxed);
        if (b >= bands) break;
        if (drawn[b] != 0) continue;
        // Its blocks are all taken: the wait is for the last of them to finish.
        const auto blocks_done = [&] { return waiting[b].load(std::memory_order_acquire) == 0; };
        if (!pool::spin_until(blocks_done, stop)) return;
        run_band(b);
      }
      // Every block is taken, and the worker that finishes the last draws the dropouts.
      const auto drawn_now = [&] { return dropouts_drawn.load(std::memory_order_acquire); };
      if (!pool::spin_until(drawn_now, stop)) return;
      for (std::size_t k; (k = next_drawn.fetch_add(1, std::memory_order_relaxed)) < drawn_bands.size();) {
        if (stop.load(std::memory_order_relaxed)) return;
        drawn_band(drawn_bands[k]);
      }
    });
  } else {
    pool::parallel_rows(jobs, block);
    draw_dropouts(planes, run.resolved, run.frame, run.seed, run.line_scale);
    pool::parallel_tasks(drawn_bands.size(), [&](std::size_t k) { drawn_band(drawn_bands[k]); });
    if (then != nullptr) {
      for (std::size_t b = 0; b < bands; ++b) run_band(b);
    }
  }
  image.space = Space::Encoded;
}

}  // namespace kinoro::vhs
