// The finish module's entry.

#include "kinoro/common/at_rest.h"
#include "kinoro/common/pool.h"
#include "kinoro/finish/finish.h"

namespace kinoro::finish {

// Gives the constants both entry points work from, or nullopt when the image must stay as it is,
// so apply and form_of skip exactly the same calls.
std::optional<FinishDerived> rows_of(const FinishParams& params, const ModuleCall& call,
                                     std::size_t width, std::size_t height) {
  if (at_rest::amount_at_rest(call.amount) || params.is_neutral() || width == 0 || height == 0) {
    return std::nullopt;
  }
  return derive(params, call.amount, width, height);
}

void apply(ImageBuf& image, const FinishParams& params, const ModuleCall& call) {
  const std::optional<FinishDerived> d = rows_of(params, call, image.width, image.height);
  if (!d) return;
  float* data = image.data.data();
  const std::size_t width = image.width;
  const std::size_t row_len = width * 4;
  // One job per row; each job writes only its own row.
  pool::parallel_rows(image.height, [&](std::size_t y) {
    finish_row(data + y * row_len, width, y, *d);
  });
}

// Width and height must be the whole frame's, since derive takes the vignette's centre and
// diagonal from them.
ModuleForm form_of(const FinishParams& params, const ModuleCall& call, std::size_t width,
                   std::size_t height) {
  const std::optional<FinishDerived> d = rows_of(params, call, width, height);
  if (!d) return {Form::rows, {}, {}, {}};
  // The constants are captured by value because the local d ends with this call, while the
  // returned function runs later.
  return {Form::rows,
          [d = *d, width](float* rows, std::size_t y0, std::size_t y1) {
            for (std::size_t y = y0; y < y1; ++y) {
              // rows points at row y0, but the vignette needs the frame's row number: with y0 =
              // 64, row 66 lies 2 × width × 4 floats in and is still passed as 66.
              finish_row(rows + (y - y0) * width * 4, width, y, d);
            }
          },
          {},
          {}};
}

}  // namespace kinoro::finish
