// Lens: chromatic aberration (red magnified about the centre, blue shrunk) and a
// horizontal blur that grows towards the corners; and the box filter it shares with the
// edge enhancement.

#include <cmath>
#include <cstring>
#include <vector>

#include "kinoro/common/numerics.h"
#include "kinoro/common/pool.h"
#include "stages.h"

namespace kinoro::camcorder {

float* scratch(int slot, std::size_t n) {
  thread_local std::vector<float> rows[4];
  std::vector<float>& v = rows[slot];
  if (v.size() < n) v.resize(n);
  return v.data();
}

std::unique_ptr<float[]> plane(std::size_t n) { return std::make_unique_for_overwrite<float[]>(n); }

std::size_t radius_px(float v) {
  const float r = num::max_num(num::round_away(v), 1.0f);  // NaN gives 1
  return static_cast<std::size_t>(num::to_u32(r));
}

void box_row(const float* src, float* dst, std::size_t n, std::size_t r) {
  if (n == 0 || r == 0) {
    if (n != 0) std::memcpy(dst, src, n * sizeof(float));
    return;
  }
  const std::size_t rr = r < (n > 1 ? n - 1 : 1) ? r : (n > 1 ? n - 1 : 1);
  const std::size_t last = n - 1;
  float sum = src[0] * static_cast<float>(rr + 1);
  const std::size_t top = last < rr ? last : rr;
  for (std::size_t i = 1; i <= top; ++i) sum = sum + src[i];
  if (rr >= n) sum = sum + src[last] * static_cast<float>(rr - last);
  const float width = static_cast<float>(2 * rr + 1);
  for (std::size_t x = 0; x < n; ++x) {
    dst[x] = sum / width;
    const std::size_t in = x + rr + 1 < last ? x + rr + 1 : last;
    const std::size_t out = x > rr ? x - rr : 0;
    sum = sum + (src[in] - src[out]);
  }
}

namespace {

// A plane of w × h samples read between its four nearest samples; the position is
// clamped into the plane first (NaN to the first column or row).
float bilinear(const float* plane, std::size_t w, std::size_t h, float px, float py) {
  px = num::clamp_num(px, 0.0f, static_cast<float>(w - 1));
  py = num::clamp_num(py, 0.0f, static_cast<float>(h - 1));
  const float flx = std::floor(px);
  const float fly = std::floor(py);
  const auto x0 = static_cast<std::size_t>(flx);
  const auto y0 = static_cast<std::size_t>(fly);
  const std::size_t x1 = x0 + 1 < w ? x0 + 1 : w - 1;
  const std::size_t y1 = y0 + 1 < h ? y0 + 1 : h - 1;
  const float fx = px - flx;
  const float fy = py - fly;
  const float* r0 = plane + y0 * w;
  const float* r1 = plane + y1 * w;
  return (1.0f - fy) * ((1.0f - fx) * r0[x0] + fx * r0[x1]) +
         fy * ((1.0f - fx) * r1[x0] + fx * r1[x1]);
}

}  // namespace

void apply_lens(ImageBuf& image, const CamcorderResolved& res, const Frame& f) {
  const float ca = f.a * res.chromaticAberration;
  const float cs = num::clamp(f.a * res.cornerSoftness, 0.0f, 1.0f);
  const bool aberration = ca > 1e-5f;
  const bool soften = cs > 0.001f;
  if (!aberration && !soften) return;

  const std::size_t w = image.width;
  const std::size_t h = image.height;
  float* data = image.data.data();
  // Aberration reads the source's red and blue from other rows, so it reads them from
  // planes copied before any row changes. Green and the corner blur read only the
  // pixel's own row of the source, which each row job takes before writing the row.
  std::unique_ptr<float[]> red, blue;
  if (aberration) {
    red = plane(w * h);
    blue = plane(w * h);
    pool::parallel_rows(h, [&](std::size_t y) {
      const float* row = data + y * w * 4;
      for (std::size_t x = 0; x < w; ++x) {
        red[y * w + x] = row[x * 4];
        blue[y * w + x] = row[x * 4 + 2];
      }
    });
  }
  const std::size_t r = soften ? radius_px(f.sx * (cs * 6.0f) + 2.0f) : 0;

  const float cx = static_cast<float>(w) * 0.5f;
  const float cy = static_cast<float>(h) * 0.5f;
  const float max_r = num::max_num(std::sqrt(cx * cx + cy * cy), 1.0f);
  const float grow = 1.0f + ca;
  const float shrink = 1.0f - ca;

  pool::parallel_rows(h, [&](std::size_t y) {
    float* row = data + y * w * 4;
    // The row's R, G and B blurred twice, as three planes of w.
    float* blurred = soften ? scratch(0, w * 3) : nullptr;
    if (soften) {
      float* line = scratch(1, w);
      float* tmp = scratch(2, w);
      for (std::size_t c = 0; c < 3; ++c) {
        for (std::size_t x = 0; x < w; ++x) line[x] = row[x * 4 + c];
        box_row(line, tmp, w, r);
        box_row(tmp, blurred + c * w, w, r);
      }
    }
    const float dy = static_cast<float>(y) - cy;
    for (std::size_t x = 0; x < w; ++x) {
      const float dx = static_cast<float>(x) - cx;
      float* px = row + x * 4;
      if (aberration) {
        px[0] = bilinear(red.get(), w, h, cx + dx * grow, cy + dy * grow);
        px[2] = bilinear(blue.get(), w, h, cx + dx * shrink, cy + dy * shrink);
      }
      if (soften) {
        const float q = std::sqrt(dx * dx + dy * dy) / max_r;
        const float k = num::clamp((q * q) * cs, 0.0f, 1.0f);
        if (k > 0.0001f) {
          for (std::size_t c = 0; c < 3; ++c) {
            px[c] = (1.0f - k) * px[c] + k * blurred[c * w + x];
          }
        }
      }
    }
  });
}

}  // namespace kinoro::camcorder
