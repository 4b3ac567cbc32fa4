// The finish module's entry.

#include "kinoro/common/at_rest.h"
#include "kinoro/common/pool.h"
#include "kinoro/finish/finish.h"

namespace kinoro::finish {
namespace {

bool changes(const ImageBuf& image, const FinishParams& params, const ModuleCall& call) {
  return !at_rest::amount_at_rest(call.amount) && !params.is_neutral() && image.width != 0 &&
         image.height != 0;
}

}  // namespace

void apply(ImageBuf& image, const FinishParams& params, const ModuleCall& call) {
  if (!changes(image, params, call)) return;
  const FinishDerived d = derive(params, call.amount, image.width, image.height);
  float* data = image.data.data();
  const std::size_t width = image.width;
  const std::size_t row_len = width * 4;
  // One job per row; each job writes only its own row.
  pool::parallel_rows(image.height, [&](std::size_t y) {
    finish_row(data + y * row_len, width, y, d);
  });
}

void apply(ImageBuf& image, const FinishParams& params, const ModuleCall& call,
           const RowSink& then) {
  const bool runs = changes(image, params, call);
  const FinishDerived d =
      runs ? derive(params, call.amount, image.width, image.height) : FinishDerived{};
  float* data = image.data.data();
  const std::size_t width = image.width;
  const std::size_t row_len = width * 4;
  pool::parallel_rows(image.height, [&](std::size_t y) {
    float* row = data + y * row_len;
    if (runs) finish_row(row, width, y, d);
    then(row, y);
  });
}

}  // namespace kinoro::finish
