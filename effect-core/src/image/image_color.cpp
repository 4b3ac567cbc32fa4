// Colour-space conversion of whole buffers on the worker pool.

#include "kinoro/common/pool.h"
#include "kinoro/image/color.h"
#include "kinoro/image/srgb_fast.h"
#include "kinoro/image/image_buf.h"

namespace {

// Samples per pool job; a chunk always holds whole pixels.
constexpr std::size_t kChunk = 4096;

void convert(float* samples, std::size_t count, Space target) {
  pool::parallel_for_chunks(count, kChunk, [&](std::size_t begin, std::size_t end) {
    float* p = samples + begin;
    const std::size_t n = end - begin;
    const color::SrgbTables& t = color::srgb_tables();
    if (target == Space::Linear) {
      for (std::size_t i = 0; i < n; i += 4) {
        p[i] = t.to_linear(p[i]);
        p[i + 1] = t.to_linear(p[i + 1]);
        p[i + 2] = t.to_linear(p[i + 2]);
      }
    } else {
      for (std::size_t i = 0; i < n; i += 4) {
        p[i] = t.to_encoded(p[i]);
        p[i + 1] = t.to_encoded(p[i + 1]);
        p[i + 2] = t.to_encoded(p[i + 2]);
      }
    }
  });
}

}  // namespace

ImageBuf ImageBuf::in_space(Space target) const {
  ImageBuf copy = *this;
  copy.to_space(target);
  return copy;
}

void ImageBuf::to_space(Space target) {
  if (space == target) return;
  convert(data.data(), data.size(), target);
  space = target;
}
