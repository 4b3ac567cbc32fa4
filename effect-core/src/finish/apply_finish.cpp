#include "kinoro/common/pool.h"
#include "kinoro/finish/finish.h"

namespace kinoro::finish {

void apply_finish(ImageBuf& image, const FinishParams& params, float amount) {
  if (!(amount > 1e-6f) || is_neutral_block(params)) return;
  if (image.width == 0 || image.height == 0) return;
  const FinishDerived d = derive(params, amount, image.width, image.height);
  float* data = image.data.data();
  const std::size_t width = image.width;
  const std::size_t row_len = width * 4;
  // One job per row; each job writes only its own row.
  pool::parallel_rows(image.height, [&](std::size_t y) {
    finish_row(data + y * row_len, width, y, d);
  });
}

}  // namespace kinoro::finish
