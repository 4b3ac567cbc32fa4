// Edge enhancement: an unsharp mask along each row on luma, with a linear term and a
// compressed term that lifts small differences into halos.

#include <cmath>

#include "kinoro/common/pool.h"
#include "kinoro/image/transfer_pow.h"
#include "stages.h"

namespace kinoro::camcorder {

void apply_edge_enhancement(ImageBuf& image, const CamcorderResolved& res, const Frame& f) {
  const std::size_t r = radius_px(f.sx * res.sharpenRadius);
  const float amt = f.a * res.sharpenAmount;
  const float halo = f.a * res.sharpenHalo;
  const std::size_t w = image.width;
  float* data = image.data.data();
  pool::parallel_rows(image.height, [&](std::size_t y) {
    float* row = data + y * w * 4;
    float* l = scratch(0, w);
    float* tmp = scratch(1, w);
    float* blurred = scratch(2, w);
    for (std::size_t x = 0; x < w; ++x) l[x] = luma(row[x * 4], row[x * 4 + 1], row[x * 4 + 2]);
    box_row(l, tmp, w, r);
    box_row(tmp, blurred, w, r);
    for (std::size_t x = 0; x < w; ++x) {
      const float d = l[x] - blurred[x];
      // sign(d) × |d|^0.6, the sign taken from d's sign bit.
      const float compressed = std::copysign(color::pow_0_6(std::fabs(d)), d);
      const float e = amt * d + (halo * compressed) * 0.25f;
      if (std::fabs(e) >= 1e-5f) {
        float* px = row + x * 4;
        Ycc c = to_ycc(px[0], px[1], px[2]);
        c.y = e + c.y;
        from_ycc(c, px);
      }
    }
  });
}

}  // namespace kinoro::camcorder
