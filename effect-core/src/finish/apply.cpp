// The finish module's entry.

#include "kinoro/common/at_rest.h"
#include "kinoro/common/pool.h"
#include "kinoro/finish/finish.h"

namespace kinoro::finish {

void apply(ImageBuf& image, const FinishParams& params, const ModuleCall& call) {
  if (!(call.amount > at_rest::kTiny) || params.is_neutral()) return;
  if (image.width == 0 || image.height == 0) return;
  const FinishDerived d = derive(params, call.amount, image.width, image.height);
  float* data = image.data.data();
  const std::size_t width = image.width;
  const std::size_t row_len = width * 4;
  // One job per row; each job writes only its own row.
  pool::parallel_rows(image.height, [&](std::size_t y) {
    finish_row(data + y * row_len, width, y, d);
  });
}

}  // namespace kinoro::finish
