// The planes of a frame in one pass: blocks of lines go through the set-up's build, the
// luma band, the chroma band with its vertical blend and the signal noise one after
// another while they are in the cache, instead of each stage sweeping the whole frame.

#include <cstddef>
#include <vector>

#include "kinoro/common/pool.h"
#include "vhs_internal.h"

namespace kinoro::vhs {
namespace {

// Lines per pool job. A job with the vertical blend also builds and bands the line above
// its first (another job's), so the blend needs nothing from other jobs.
constexpr std::size_t kLinesPerJob = 16;

// Work space of the calling thread for the line above a job: 3w floats.
float* above_floats(std::size_t n) {
  thread_local std::vector<float> space;
  if (space.size() < n) space.resize(n);
  return space.data();
}

}  // namespace

void render_planes(const ImageBuf& image, VhsRun& run, lanes::Path path) {
  Planes& planes = run.planes;
  const LineGeometry& g = run.geometry;
  const LumaBand lb = luma_band_values(run.resolved, run.frame);
  const ChromaBand cb = chroma_band_values(run.resolved, run.frame);
  const NoiseValues nv = noise_values(run.resolved, run.frame);
  const std::size_t w = planes.width;
  pool::parallel_for_chunks(planes.height, kLinesPerJob, [&](std::size_t begin, std::size_t end) {
    float* y[kLinesPerJob];
    float* i[kLinesPerJob];
    float* q[kLinesPerJob];
    for (std::size_t k = 0; k < end - begin; ++k) {
      y[k] = planes.y_row(begin + k);
      i[k] = planes.i_row(begin + k);
      q[k] = planes.q_row(begin + k);
    }
    build_lines(image, g, begin, end, y, i, q, path);
    luma_lines(planes, begin, end, lb, path);
    if (cb.blend) {
      // The line above as the chroma band leaves it before its own blend.
      float* ay = above_floats(3 * w);
      float* above[2] = {ay + w, ay + 2 * w};
      if (begin > 0) {
        build_lines(image, g, begin - 1, begin, &ay, &above[0], &above[1], path);
        chroma_lines(&above[0], &above[1], begin - 1, begin, cb, nullptr, path);
      }
      chroma_lines(i, q, begin, end, cb, above, path);
    } else {
      chroma_lines(i, q, begin, end, cb, nullptr, path);
    }
    if (nv.open) noise_lines(planes, begin, end, nv, path);
  });
}

}  // namespace kinoro::vhs
