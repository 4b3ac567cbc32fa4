/*
 * Compares two sample buffers in one pass, reducing their absolute differences to the largest, the
 * mean and the share above a threshold.
 */
#include <cmath>
#include <cstddef>

#include "kinoro/gpu/gpu.h"

namespace kinoro::gpu {

std::optional<Divergence> Divergence::between(const ImageBuf& a, const ImageBuf& b) {
  // Only sample counts must match; shapes and colour spaces are not compared.
  if (a.data.size() != b.data.size()) return std::nullopt;
  const std::size_t n = a.data.size();
  float max_abs = 0.0f;
  double sum = 0.0;
  std::size_t over = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const float x = a.data[i];
    const float y = b.data[i];
    // Equal samples (two NaNs, equal infinities included) differ by 0; a NaN against a
    // number by infinity.
    float d;
    if (x == y || (x != x && y != y)) {
      d = 0.0f;
    } else if (x != x || y != y) {
      d = INFINITY;
    } else {
      d = std::fabs(x - y);
    }
    if (d > max_abs) max_abs = d;
    sum += static_cast<double>(d);
    // Strictly greater: a difference of 0.002 is left out, 0.5 is counted.
    if (d > 0.003921569f) ++over;
  }
  // Two empty pictures divide by 1, giving zeros instead of 0/0.
  const double count = n > 0 ? static_cast<double>(n) : 1.0;
  Divergence out;
  out.maxAbs = max_abs;
  out.meanAbs = static_cast<float>(sum / count);
  out.overShare = static_cast<float>(static_cast<double>(over) / count);
  return out;
}

}  // namespace kinoro::gpu
