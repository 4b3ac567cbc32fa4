// Fractal sums of value noise.

#include "kinoro/noise/noise.h"

#include <algorithm>

namespace kinoro::noise {

float fbm(float x, float y, std::uint32_t t, std::uint32_t octaves, std::uint32_t seed,
          float roughness) {
  const std::uint32_t n = std::clamp<std::uint32_t>(octaves, 1, 8);
  const float gain = num::clamp(roughness, 0.05f, 0.95f);
  float amp = 1.0f;
  float sum = 0.0f;
  float norm = 0.0f;
  for (std::uint32_t o = 0; o < n; ++o) {
    const float v = value_noise(x, y, t, seed + 7919u * o, 0u);
    sum = sum + amp * v;
    norm = norm + amp;
    amp = amp * gain;
    x = x + x;
    y = y + y;
  }
  return sum / num::max_num(norm, 1e-6f);
}

float fbm_1d(float x, std::uint32_t t, std::uint32_t octaves, std::uint32_t seed) {
  const std::uint32_t n = std::clamp<std::uint32_t>(octaves, 1, 8);
  float amp = 1.0f;
  float sum = 0.0f;
  float norm = 0.0f;
  for (std::uint32_t o = 0; o < n; ++o) {
    const float v = value_noise(x, t, seed + 6151u * o, 0u);
    sum = sum + amp * v;
    norm = norm + amp;
    amp = amp * 0.5f;
    x = x + x;
  }
  return sum / num::max_num(norm, 1e-6f);
}

}  // namespace kinoro::noise
