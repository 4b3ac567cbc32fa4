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
// through second, not in a pass of its own. With a hand-off, each worker takes blocks in
// order and, once none is left, the bands whose blocks are finished, so the workers the
// last blocks leave idle start on the bands instead of waiting for the whole frame, and no
// block waits behind a band; bands with lines the dropouts draw on go once those lines are
// written.

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>
#if defined(KINORO_PLANT_EARLY_RELEASE)
#include <thread>
#endif

#include "kinoro/common/pool.h"
#include "vhs_internal.h"

namespace kinoro::vhs {
namespace {

// Work space of the calling thread for the lines of a job and the line above them, serving
// until the job ends.
float* job_floats(std::size_t n) {
  thread_local spare::ThreadCache<spare::Vector<float>> kept;
  spare::Vector<float>& space = kept.get();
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

void render_frame(ImageBuf& image, VhsRun& run, lanes::Path path, Handoff* handoff) {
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

  // The bands of the hand-off (or, without one, groups of as many lines) with a line the
  // dropouts draw on: they wait for the dropouts, and the others for their blocks alone.
  const std::size_t rows = handoff != nullptr ? handoff->band_rows() : kLinesPerJob;
  const std::size_t bands = (h + rows - 1) / rows;
  const auto band_end = [&](std::size_t b) { return std::min(h, (b + 1) * rows); };
  std::vector<std::size_t> drawn_bands;
  for (std::size_t b = 0; b < bands; ++b) {
    for (std::size_t line = b * rows; line < band_end(b); ++line) {
      if ((dropouts[line] & kDropoutDrawn) != 0) {
        drawn_bands.push_back(b);
        break;
      }
    }
  }
  if (handoff != nullptr) {
    handoff->in_parts(kLinesPerJob);
    for (const std::size_t b : drawn_bands) handoff->hold(b);
  }
  // The worker that finishes the last block draws the dropouts (they read the kept lines
  // of every block), while the others hand on the bands the blocks finish.
  std::atomic<std::size_t> blocks_left{jobs};
  // A block whose lines are all finished.
  const auto block_done = [&](std::size_t job) {
    if (handoff != nullptr) handoff->part_done(job);
    if (blocks_left.fetch_sub(1, std::memory_order_acq_rel) == 1) {
#if defined(KINORO_PLANT_EARLY_RELEASE)
      // A fault planted on purpose, in a test program of the thread-checking build only:
      // the held bands go before the dropouts are drawn. The drawing worker then leaves
      // them to the others (it waits until the first is handed on), so that a held band
      // is always finished on another thread, unordered with the drawing: the race that
      // build must report.
      if (handoff != nullptr) handoff->release_held();
      draw_dropouts(planes, run.resolved, run.frame, run.seed, run.line_scale);
      while (handoff != nullptr && !drawn_bands.empty() && pool::max_threads() > 1 &&
             handoff->times_handed(drawn_bands.front()) == 0) {
        std::this_thread::yield();
      }
#else
      draw_dropouts(planes, run.resolved, run.frame, run.seed, run.line_scale);
      if (handoff != nullptr) handoff->release_held();
#endif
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
  // The lines the dropouts drew on in band b, written back.
  const auto write_drawn = [&](std::size_t b) {
    for (std::size_t line = b * rows; line < band_end(b); ++line) {
      if ((dropouts[line] & kDropoutDrawn) == 0) continue;
      const float* y = planes.y_row(line);
      const float* i = planes.i_row(line);
      const float* q = planes.q_row(line);
      write_lines(&y, &i, &q, line, line + 1, back, image, path);
    }
  };
  // Every block, then the lines the dropouts drew on. With a hand-off, the workers the
  // last blocks leave idle go on with the bands the blocks have finished, and with the
  // bands the dropouts drew on once those are drawn.
  if (handoff != nullptr) {
    handoff->parts_then_bands(jobs, block, write_drawn);
  } else {
    pool::parallel_rows(jobs, block);
    pool::parallel_tasks(drawn_bands.size(), [&](std::size_t k) { write_drawn(drawn_bands[k]); });
  }
  image.space = Space::Encoded;
}

}  // namespace kinoro::vhs
