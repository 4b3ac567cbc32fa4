// The two neighbours of a position along a row or column, and their weight.

#include <cmath>

#include "kinoro/common/numerics.h"
#include "stages.h"

namespace kinoro::camcorder {

Tap tap(float position, std::size_t n) {
  const float p = num::clamp_num(position, 0.0f, static_cast<float>(n - 1));
  const float fl = std::floor(p);
  std::size_t i0 = static_cast<std::size_t>(fl);
  // n − 1 as a float rounds up past the last sample only for n beyond 2^24.
  if (i0 > n - 1) i0 = n - 1;
  return {i0, i0 + 1 < n ? i0 + 1 : n - 1, p - fl};
}

}  // namespace kinoro::camcorder
