// The end of the module: dropouts and dot crawl on the planes, then back to RGB with
// the scanline pattern, written into the image. Alpha is never touched, so every pixel
// keeps its input alpha exactly.

#include <cmath>
#include <cstdint>

#include "kinoro/common/numerics.h"
#include "kinoro/common/pool.h"
#include "vhs_internal.h"

namespace kinoro::vhs {
namespace {

constexpr float kTwoPi = 6.2831855f;

// Brightness of row y under the scanline pattern; s > 1e-4.
float scanline_gain(std::size_t y, float s, std::uint32_t period, bool interlace) {
  if (interlace) return (y / period) % 2 == 1 ? 1.0f - s : 1.0f;
  const float phase = static_cast<float>(y) / static_cast<float>(period);
  return (-0.5f * s) * (1.0f - std::cos(phase * kTwoPi)) + 1.0f;
}

}  // namespace

void write_back(const Planes& planes, const VhsResolved& r, const VhsFrame& f, float line_scale,
                ImageBuf& image, bool dot_crawl) {
  const std::size_t w = planes.width;
  const float s = f.amount * r.scanlineStrength;
  const bool lines = s > 1e-4f;
  // Scanline pairs: two bands of P rows, P the line scale rounded (at least 1).
  const std::uint32_t P = num::to_u32(num::max_num(num::round_away(line_scale), 1.0f));
  const std::uint32_t period = P < 0x80000000u ? 2 * P : 0xFFFFFFFEu;
  const std::optional<float> amp = dot_crawl ? dot_crawl_amplitude(r, f) : std::nullopt;
  float* out = image.data.data();
  pool::parallel_for_chunks(planes.height, 8, [&](std::size_t begin, std::size_t end) {
    for (std::size_t y = begin; y < end; ++y) {
      const float* Y = planes.y.data() + y * w;
      const float* I = planes.i.data() + y * w;
      const float* Q = planes.q.data() + y * w;
      float* px = out + y * w * 4;
      const float g = lines ? scanline_gain(y, s, period, r.interlace) : 1.0f;
      for (std::size_t x = 0; x < w; ++x) {
        const float yv = amp ? dot_crawl_luma(Y[x], I[x], Q[x], *amp, ((x + y) & 1u) == 0) : Y[x];
        float rgb[3] = {red_of(yv, I[x], Q[x]), green_of(yv, I[x], Q[x]), blue_of(yv, I[x], Q[x])};
        if (lines) {
          for (float& v : rgb) v = v * g;
        }
        px[x * 4] = rgb[0];
        px[x * 4 + 1] = rgb[1];
        px[x * 4 + 2] = rgb[2];
      }
    }
  });
  image.space = Space::Encoded;
}

void vhs_finish(VhsRun& run, ImageBuf& image) {
  draw_dropouts(run.planes, run.resolved, run.frame, run.seed, run.line_scale);
  write_back(run.planes, run.resolved, run.frame, run.line_scale, image, true);
}

}  // namespace kinoro::vhs
