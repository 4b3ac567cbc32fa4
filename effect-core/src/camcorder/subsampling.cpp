// The colour-plane stages: registration error between the red, green and blue planes,
// moiré crosstalk from luma into chroma, and chroma averaged over blocks.

#include <cmath>
#include <algorithm>

#include "kinoro/common/numerics.h"
#include "kinoro/common/pool.h"
#include "stages.h"

namespace kinoro::camcorder {

void apply_registration(ImageBuf& image, const CamcorderResolved& res, const Frame& f) {
  const float shift = f.sx * (f.a * res.registrationError);
  const std::size_t w = image.width;
  const float last = static_cast<float>(w - 1);
  float* data = image.data.data();
  // Every sample comes from the pixel's own row, so each row reads a copy of itself.
  pool::parallel_rows(image.height, [&](std::size_t y) {
    float* row = data + y * w * 4;
    float* copy = scratch(0, w * 4);
    std::copy(row, row + w * 4, copy);
    auto sample = [&](std::size_t ch, float px) {
      const float fl = std::floor(px);
      const auto i0 = static_cast<std::size_t>(fl);
      const std::size_t i1 = i0 + 1 < w ? i0 + 1 : w - 1;
      const float fr = px - fl;
      return (1.0f - fr) * copy[i0 * 4 + ch] + fr * copy[i1 * 4 + ch];
    };
    for (std::size_t x = 0; x < w; ++x) {
      const float fx = static_cast<float>(x);
      // min_num and clamp_num keep the positions inside the row, NaN included.
      const float red_at = num::clamp_num(num::min_num(fx + shift, last), 0.0f, last);
      const float blue_at = num::clamp_num(num::max_num(fx - shift, 0.0f), 0.0f, last);
      row[x * 4] = sample(0, red_at);
      row[x * 4 + 2] = sample(2, blue_at);
    }
  });
}

Blocks chroma_blocks(Subsampling s, float sx) {
  float hf = sx;
  float vf = 1.0f;
  if (s == Subsampling::S422) hf = 2.0f * sx;
  if (s == Subsampling::S420) {
    hf = 2.0f * sx;
    vf = 2.0f;
  }
  if (s == Subsampling::S411) hf = 4.0f * sx;
  return {radius_px(hf), radius_px(num::max_num(sx, 1.0f) * vf)};
}

void apply_moire_subsampling(ImageBuf& image, const CamcorderResolved& res, const Frame& f) {
  const float mo = f.a * res.moire;
  const bool moire = mo > 0.0001f;
  if (res.subsampling == Subsampling::Full && !moire) return;
  const std::size_t w = image.width;
  const std::size_t h = image.height;
  Blocks b = chroma_blocks(res.subsampling, f.sx);
  // Blocks wider or taller than the frame are clipped to it, which averages the same
  // pixels.
  if (b.w > w) b.w = w;
  if (b.h > h) b.h = h;
  const bool average = b.w > 1 || b.h > 1;
  float* data = image.data.data();
  // Every value depends only on pixels of its own band of block rows, so the bands run
  // as separate jobs, each with its own Y, Cb and Cr planes.
  const std::size_t bands = (h + b.h - 1) / b.h;
  pool::parallel_rows(bands, [&](std::size_t band) {
    const std::size_t y0 = band * b.h;
    const std::size_t rows = h - y0 < b.h ? h - y0 : b.h;
    const std::size_t n = rows * w;
    float* py = scratch(0, n);
    float* pcb = scratch(1, n);
    float* pcr = scratch(2, n);
    float* base = data + y0 * w * 4;
    for (std::size_t i = 0; i < n; ++i) {
      const Ycc c = to_ycc(base[i * 4], base[i * 4 + 1], base[i * 4 + 2]);
      py[i] = c.y;
      pcb[i] = c.cb;
      pcr[i] = c.cr;
    }
    if (moire) {
      for (std::size_t j = 0; j < rows; ++j) {
        const std::size_t y = y0 + j;
        const float* ly = py + j * w;
        for (std::size_t x = 0; x < w; ++x) {
          const float d = ly[x] - ly[x + 1 < w ? x + 1 : w - 1];
          float m = mo * d;
          if (((x + y) & 1u) != 0) m = -m;
          pcb[j * w + x] = pcb[j * w + x] + m * 0.5f;
          pcr[j * w + x] = pcr[j * w + x] + m * -0.35f;
        }
      }
    }
    if (average) {
      for (std::size_t x0 = 0; x0 < w; x0 += b.w) {
        const std::size_t cols = w - x0 < b.w ? w - x0 : b.w;
        float scb = 0.0f;
        float scr = 0.0f;
        for (std::size_t j = 0; j < rows; ++j) {
          for (std::size_t x = x0; x < x0 + cols; ++x) {
            scb = scb + pcb[j * w + x];
            scr = scr + pcr[j * w + x];
          }
        }
        const float count = static_cast<float>(rows * cols);
        const float mcb = scb / count;
        const float mcr = scr / count;
        for (std::size_t j = 0; j < rows; ++j) {
          for (std::size_t x = x0; x < x0 + cols; ++x) {
            pcb[j * w + x] = mcb;
            pcr[j * w + x] = mcr;
          }
        }
      }
    }
    for (std::size_t i = 0; i < n; ++i) from_ycc({py[i], pcb[i], pcr[i]}, base + i * 4);
  });
}

}  // namespace kinoro::camcorder
