// Drawing the display: blended rectangles, text cells with their dark outline, the REC
// disc, the corner brackets and the battery gauge. Every loop runs only over the part of
// its shape that lies inside the frame.

#include <algorithm>
#include <cmath>

#include "kinoro/common/numerics.h"
#include "overlay_draw.h"

namespace kinoro::overlay {
namespace {

// Blends one pixel (inside the frame) toward the colour.
inline void blend(float* p, Rgb c, float a) {
  p[0] = (1.0f - a) * p[0] + a * c.r;
  p[1] = (1.0f - a) * p[1] + a * c.g;
  p[2] = (1.0f - a) * p[2] + a * c.b;
}

struct Cell {
  std::int64_t x, y;
};

}  // namespace

void Pen::rect(ImageBuf& image, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h,
               Rgb colour, float alpha) {
  if (w < 1 || h < 1 || !(alpha > 0.0001f)) return;
  const auto W = static_cast<std::int64_t>(image.width);
  const auto H = static_cast<std::int64_t>(image.height);
  // x + w may exceed the 64-bit range only for sizes no layout produces; limit anyway.
  const std::int64_t x0 = std::max<std::int64_t>(x, 0);
  const std::int64_t y0 = std::max<std::int64_t>(y, 0);
  const std::int64_t x1 = x > W - w ? W : std::min(x + w, W);
  const std::int64_t y1 = y > H - h ? H : std::min(y + h, H);
  for (std::int64_t py = y0; py < y1; ++py) {
    float* row = image.data.data() + static_cast<std::size_t>(py) * image.width * 4;
    for (std::int64_t px = x0; px < x1; ++px) blend(row + px * 4, colour, alpha);
  }
}

void Pen::text(std::string_view text, std::int64_t x, std::int64_t y, std::int64_t u) const {
  const auto W = static_cast<std::int64_t>(image.width);
  const auto H = static_cast<std::int64_t>(image.height);
  // A cell draws nothing when even its outline square, one pixel wider on every side,
  // misses the frame; such cells are not kept, and once the pen has passed the right
  // edge no later glyph can draw.
  auto meets = [&](std::int64_t cx, std::int64_t cy) {
    return cx + u + 1 > 0 && cx - 1 < W && cy + u + 1 > 0 && cy - 1 < H;
  };
  std::vector<Cell> cells;
  for_each_code_point(text, [&](const CodePoint& c) {
    if (x - 1 >= W) return false;
    const std::uint64_t g = glyph(c.cp);
    if ((g & 0xFFu) == 0) return true;
    for (std::int64_t r = 0; r < 7; ++r) {
      const auto bits = static_cast<unsigned>((g >> (8 * (r + 1))) & 0xFFu);
      for (std::int64_t k = 0; k < 5; ++k) {
        const Cell cell{x + k * u, y + r * u};
        if (((bits >> (4 - k)) & 1u) && meets(cell.x, cell.y)) cells.push_back(cell);
      }
    }
    x += 6 * u;
    return true;
  });
  if (shadow > 0.001f && !cells.empty()) {
    const float a = (shadow * alpha) * 0.85f;
    for (const Cell& c : cells) rect(image, c.x - 1, c.y - 1, u + 2, u + 2, Rgb{}, a);
  }
  for (const Cell& c : cells) rect(image, c.x, c.y, u, u, colour, alpha);
}

void draw_disc(ImageBuf& image, std::int64_t cx, std::int64_t cy, std::int64_t radius, Rgb colour,
               float alpha) {
  if (!(alpha > 0.0001f)) return;
  const auto W = static_cast<std::int64_t>(image.width);
  const auto H = static_cast<std::int64_t>(image.height);
  // Offsets whose pixel lies inside the frame.
  const std::int64_t dy0 = std::max(-radius, -cy);
  const std::int64_t dy1 = std::min(radius, H - 1 - cy);
  const std::int64_t dx0 = std::max(-radius, -cx);
  const std::int64_t dx1 = std::min(radius, W - 1 - cx);
  using Wide = __int128;
  const Wide r2 = static_cast<Wide>(radius) * radius;
  for (std::int64_t dy = dy0; dy <= dy1; ++dy) {
    float* row = image.data.data() + static_cast<std::size_t>(cy + dy) * image.width * 4;
    const Wide dy2 = static_cast<Wide>(dy) * dy;
    for (std::int64_t dx = dx0; dx <= dx1; ++dx) {
      if (static_cast<Wide>(dx) * dx + dy2 <= r2) blend(row + (cx + dx) * 4, colour, alpha);
    }
  }
}

void draw_brackets(ImageBuf& image, const Layout& lay, const OverlayParams& p) {
  const std::int64_t tb = num::to_i32(std::max(static_cast<float>(lay.u) * 0.55f, 1.0f));
  const std::int64_t n = num::to_i32((lay.S * 0.075f) * p.brackets);
  const float ab = lay.alpha * 0.85f;
  if (n < 1 || !(ab > 0.0001f)) return;
  const Rgb colour{p.tint[0], p.tint[1], p.tint[2]};
  const std::int64_t W = lay.W;
  const std::int64_t H = lay.H;
  const std::int64_t m = lay.m;
  struct Corner {
    std::int64_t x0, y0, dx, dy;
  };
  const Corner corners[4] = {{m, m, 1, 1}, {W - m, m, -1, 1}, {m, H - m, 1, -1}, {W - m, H - m, -1, -1}};
  // Steps j whose square [start + j·d, start + j·d + tb) meets 0..limit − 1, as a range.
  auto steps = [&](std::int64_t start, std::int64_t d, std::int64_t limit) {
    std::int64_t lo = 0, hi = n - 1;
    if (d > 0) {
      lo = std::max(lo, -start - tb + 1);  // start + j + tb > 0
      hi = std::min(hi, limit - 1 - start);
    } else {
      lo = std::max(lo, start - (limit - 1));  // start − j ≤ limit − 1
      hi = std::min(hi, start + tb - 1);       // start − j + tb > 0
    }
    return std::pair{lo, hi};
  };
  auto rows_meet = [&](std::int64_t start, std::int64_t limit) {
    return start < limit && start + tb > 0;
  };
  for (const Corner& c : corners) {
    const std::int64_t hx = c.x0 - (c.dx < 0 ? tb : 0);  // horizontal arm's first column
    const std::int64_t vy = c.y0 - (c.dy < 0 ? tb : 0);  // vertical arm's first row
    // The horizontal arm moves along x in fixed rows, the vertical one along y in fixed
    // columns; a square outside the frame draws nothing, so only the steps where either
    // arm meets the frame are visited, in order.
    auto [hlo, hhi] = steps(hx, c.dx, W);
    auto [vlo, vhi] = steps(vy, c.dy, H);
    if (!rows_meet(c.y0, H)) hhi = hlo - 1;
    if (!rows_meet(c.x0, W)) vhi = vlo - 1;
    const std::int64_t lo = std::min(hlo, vlo);
    const std::int64_t hi = std::max(hhi, vhi);
    for (std::int64_t j = lo; j <= hi; ++j) {
      if (j >= hlo && j <= hhi) Pen::rect(image, hx + j * c.dx, c.y0, tb, tb, colour, ab);
      if (j >= vlo && j <= vhi) Pen::rect(image, c.x0, vy + j * c.dy, tb, tb, colour, ab);
    }
  }
}

void draw_battery(const Pen& pen, const Layout& lay, std::int64_t x, std::int64_t y, float level) {
  const std::int64_t u = lay.u;
  const std::int64_t tb = num::to_i32(std::max(static_cast<float>(u) * 0.8f, 1.0f));
  const Rgb c = pen.colour;
  const float a = pen.alpha;
  ImageBuf& img = pen.image;
  Pen::rect(img, x, y, 14 * u, tb, c, a);
  Pen::rect(img, x, y + 7 * u - tb, 14 * u, tb, c, a);
  Pen::rect(img, x, y, tb, 7 * u, c, a);
  Pen::rect(img, x + 14 * u - tb, y, tb, 7 * u, c, a);
  Pen::rect(img, x + 14 * u, y + 7 * u / 3, 2 * u, 7 * u / 3, c, a);
  const std::int64_t fill = num::to_i64(level * static_cast<float>(14 * u - 4 * tb));
  Pen::rect(img, x + 2 * tb, y + 2 * tb, fill, 7 * u - 4 * tb, c, a);
}

}  // namespace kinoro::overlay
