// Colour-space conversion of whole buffers on the worker pool.

#include "kinoro/common/pool.h"
#include "kinoro/image/color.h"
#include "kinoro/image/image_buf.h"
#include "kinoro/image/srgb_fast.h"

namespace kinoro {

namespace {

// Samples per pool job; a chunk always holds whole pixels.
constexpr std::size_t kChunk = 4096;

// Converts R, G and B of `count` samples from `in` into `out` (which may be `in`) and
// copies alpha.
void convert(const float* in, float* out, std::size_t count, Space target) {
  pool::parallel_for_chunks(count, kChunk, [&](std::size_t begin, std::size_t end) {
    const color::SrgbTables& t = color::srgb_tables();
    if (target == Space::Linear) {
      for (std::size_t i = begin; i < end; i += 4) {
        out[i] = t.to_linear(in[i]);
        out[i + 1] = t.to_linear(in[i + 1]);
        out[i + 2] = t.to_linear(in[i + 2]);
        out[i + 3] = in[i + 3];
      }
    } else {
      for (std::size_t i = begin; i < end; i += 4) {
        out[i] = t.to_encoded(in[i]);
        out[i + 1] = t.to_encoded(in[i + 1]);
        out[i + 2] = t.to_encoded(in[i + 2]);
        out[i + 3] = in[i + 3];
      }
    }
  });
}

}  // namespace

ImageBuf ImageBuf::in_space(Space target) const {
  if (space == target) return *this;
  // Converted while copying: one pass over the source.
  ImageBuf out(width, height, target);
  convert(data.data(), out.data.data(), data.size(), target);
  return out;
}

void ImageBuf::to_space(Space target) {
  if (space == target) return;
  convert(data.data(), data.data(), data.size(), target);
  space = target;
}

}  // namespace kinoro
