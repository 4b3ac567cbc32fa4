// CCD smear: light above a threshold leaves a peak-held trail up and down its column,
// fading by a constant factor per row, which brightens and whitens the picture.


#include "kinoro/common/numerics.h"
#include "kinoro/common/pool.h"
#include "stages.h"

namespace kinoro::camcorder {

namespace {
// Columns per pool job. Each column's accumulators walk its rows in order, so the
// split over columns never changes a value.
constexpr std::size_t kBand = 64;
}  // namespace

void apply_smear(ImageBuf& image, const CamcorderResolved& res, const Frame& f) {
  const float st = num::min_num(f.a * res.smearStrength, 2.0f);
  const float decay = num::clamp(res.smearDecay, 0.5f, 0.99995f);
  const float thr = res.smearThreshold;
  const std::size_t w = image.width;
  const std::size_t h = image.height;
  float* data = image.data.data();
  // The downward trail of every pixel. The excess over the threshold is computed from
  // the frame each time it is needed: the frame does not change before the last pass
  // has read it.
  const std::unique_ptr<float[]> down = plane(w * h);
  auto excess = [&](const float* px) {
    return num::max_num(luma(px[0], px[1], px[2]) - thr, 0.0f);
  };
  const std::size_t bands = (w + kBand - 1) / kBand;
  pool::parallel_rows(bands, [&](std::size_t band) {
    const std::size_t x0 = band * kBand;
    const std::size_t n = w - x0 < kBand ? w - x0 : kBand;
    float acc[kBand] = {};
    for (std::size_t y = 0; y < h; ++y) {
      const float* row = data + (y * w + x0) * 4;
      float* p = down.get() + y * w + x0;
      for (std::size_t i = 0; i < n; ++i) {
        acc[i] = num::max_num(excess(row + i * 4), decay * acc[i]);
        p[i] = acc[i];
      }
    }
    // Upward, each row's pixels are changed right after their excess was read.
    float acc2[kBand] = {};
    for (std::size_t y = h; y-- > 0;) {
      float* row = data + (y * w + x0) * 4;
      const float* p = down.get() + y * w + x0;
      for (std::size_t i = 0; i < n; ++i) {
        float* px = row + i * 4;
        acc2[i] = num::max_num(excess(px), decay * acc2[i]);
        const float trail = num::max_num(p[i], acc2[i]);
        const float v = st * trail;
        if (v > 0.0001f) {
          const float k = num::clamp(1.0f - 1.2f * v, 0.0f, 1.0f);
          Ycc c = to_ycc(px[0], px[1], px[2]);
          c.y = v + c.y;
          c.cb = c.cb * k;
          c.cr = c.cr * k;
          from_ycc(c, px);
        }
      }
    }
  });
}

}  // namespace kinoro::camcorder
