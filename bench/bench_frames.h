#pragma once
// What the module benchmarks share: the pool size from KINORO_BENCH_THREADS, and the
// test photo of a size (gradients with a little hashed texture, opaque).

#include <cstdint>
#include <cstdlib>
#include <map>
#include <utility>

#include "kinoro/common/pool.h"
#include "kinoro/image/image_buf.h"
#include "kinoro/noise/noise.h"

namespace kinoro::bench {

// KINORO_BENCH_THREADS=n fixes the pool size (before any work) to compare scaling.
// Returns true when it did.
inline bool size_pool_from_env() {
  const char* n = std::getenv("KINORO_BENCH_THREADS");
  return n != nullptr && pool::set_max_threads(static_cast<std::uint32_t>(std::atoi(n)));
}

// The photo of a size, made once (making it takes longer than many renders).
inline const ImageBuf& photo(std::size_t w, std::size_t h) {
  static std::map<std::pair<std::size_t, std::size_t>, ImageBuf> made;
  auto found = made.find({w, h});
  if (found != made.end()) return found->second;
  ImageBuf& img = made.emplace(std::pair{w, h}, ImageBuf(w, h, Space::Encoded)).first->second;
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      float* p = img.data.data() + img.pixel_index(x, y);
      const float fx = static_cast<float>(x) / static_cast<float>(w);
      const float fy = static_cast<float>(y) / static_cast<float>(h);
      const float grain =
          noise::hash01(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 0, 7, 1) *
          0.05f;
      p[0] = fx * 0.9f + grain;
      p[1] = fy * 0.9f + grain;
      p[2] = (1.0f - fx) * fy * 0.9f + grain;
      p[3] = 1.0f;
    }
  }
  return img;
}

}  // namespace kinoro::bench
