// The module after its set-up in one pass: blocks of lines go through the build, the
// luma band, the chroma band with its vertical blend, the signal noise and the way back
// to RGB one after another while they are in the cache, instead of each stage sweeping
// the whole frame. With the vertical blend, a block's first line needs the last line of
// the block above as the chroma band leaves it: the two are kept where the blocks meet,
// and those first lines are finished once every block is through. The dropouts, drawn on
// one thread in their order, touch a few lines: only those (and the lines their smears
// read) are kept in the planes, drawn, and then written back.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

void render_frame(ImageBuf& image, VhsRun& run, lanes::Path path) {
  Planes& planes = run.planes;
  const LineGeometry& g = run.geometry;
  const std::size_t w = run.frame.width;
  const std::size_t h = run.frame.height;
  const LumaBand lb = luma_band_values(run.resolved, run.frame);
  const ChromaBand cb = chroma_band_values(run.resolved, run.frame);
  const NoiseValues nv = noise_values(run.resolved, run.frame);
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
  // first.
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

  pool::parallel_for_chunks(h, kLinesPerJob, [&](std::size_t begin, std::size_t end) {
    const std::size_t n = end - begin;
    float* block = job_floats(3 * kLinesPerJob * w);
    const float* source[kLinesPerJob];
    float* y[kLinesPerJob];
    float* i[kLinesPerJob];
    float* q[kLinesPerJob];
    for (std::size_t k = 0; k < n; ++k) {
      source[k] = source_of(begin + k);
      y[k] = block + k * w;
      i[k] = block + (kLinesPerJob + k) * w;
      q[k] = block + (2 * kLinesPerJob + k) * w;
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
  });
  if (seams) {
    pool::parallel_for_chunks(jobs - 1, 4, [&](std::size_t begin, std::size_t end) {
      for (std::size_t job = begin + 1; job < end + 1; ++job) {
        const std::size_t line = job * kLinesPerJob;
        float* y = seam(job);
        float* i = y + w;
        float* q = i + w;
        const float* above = seam(job - 1);
        blend_line(i, above + 3 * w, w, path);
        blend_line(q, above + 4 * w, w, path);
        if (nv.open) noise_lines(&y, &i, &q, line, line + 1, w, nv, path);
        finish(&y, &i, &q, line, line + 1);
      }
    });
  }

  draw_dropouts(planes, run.resolved, run.frame, run.seed, run.line_scale);
  std::vector<std::size_t> drawn;
  for (std::size_t line = 0; line < h; ++line) {
    if ((dropouts[line] & kDropoutDrawn) != 0) drawn.push_back(line);
  }
  pool::parallel_for_chunks(drawn.size(), 4, [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) {
      const std::size_t line = drawn[k];
      const float* y = planes.y_row(line);
      const float* i = planes.i_row(line);
      const float* q = planes.q_row(line);
      write_lines(&y, &i, &q, line, line + 1, back, image, path);
    }
  });
  image.space = Space::Encoded;
}

}  // namespace kinoro::vhs
