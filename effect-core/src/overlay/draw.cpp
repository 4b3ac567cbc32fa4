// Drawing the display: blended rectangles, text cells with their dark outline, the REC
// disc, the corner brackets and the battery gauge, first listed as shapes limited to the
// frame, then drawn over any band of rows. Every loop runs only over the part of its
// shape that lies inside the frame and the band.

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

void Pen::rect(Drawing& drawing, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h,
               Rgb colour, float alpha) {
  if (w < 1 || h < 1 || !(alpha > 0.0001f)) return;
  const std::int64_t W = drawing.W;
  const std::int64_t H = drawing.H;
  // x + w may exceed the 64-bit range only for sizes no layout produces; limit anyway.
  Drawing::Shape s;
  s.colour = colour;
  s.alpha = alpha;
  s.x0 = std::max<std::int64_t>(x, 0);
  s.y0 = std::max<std::int64_t>(y, 0);
  s.x1 = x > W - w ? W : std::min(x + w, W);
  s.y1 = y > H - h ? H : std::min(y + h, H);
  if (s.x0 < s.x1 && s.y0 < s.y1) drawing.shapes.push_back(s);
}

void Pen::text(std::string_view text, std::int64_t x, std::int64_t y, std::int64_t u) const {
  const std::int64_t W = drawing.W;
  const std::int64_t H = drawing.H;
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
    for (const Cell& c : cells) rect(drawing, c.x - 1, c.y - 1, u + 2, u + 2, Rgb{}, a);
  }
  for (const Cell& c : cells) rect(drawing, c.x, c.y, u, u, colour, alpha);
}

void draw_disc(Drawing& drawing, std::int64_t cx, std::int64_t cy, std::int64_t radius, Rgb colour,
               float alpha) {
  if (!(alpha > 0.0001f)) return;
  const std::int64_t W = drawing.W;
  const std::int64_t H = drawing.H;
  // Offsets whose pixel lies inside the frame.
  Drawing::Shape s;
  s.disc = true;
  s.colour = colour;
  s.alpha = alpha;
  s.cx = cx;
  s.cy = cy;
  s.y0 = std::max(-radius, -cy);
  s.y1 = std::min(radius, H - 1 - cy);
  s.x0 = std::max(-radius, -cx);
  s.x1 = std::min(radius, W - 1 - cx);
  s.r2 = static_cast<__int128>(radius) * radius;
  if (s.y0 <= s.y1 && s.x0 <= s.x1) drawing.shapes.push_back(s);
}

void Drawing::draw(float* rows, std::size_t y0, std::size_t y1) const {
  const auto first = static_cast<std::int64_t>(y0);
  const auto end = static_cast<std::int64_t>(y1);
  const auto width = static_cast<std::size_t>(W);
  for (const Shape& s : shapes) {
    if (s.disc) {
      const std::int64_t dy0 = std::max(s.y0, first - s.cy);
      const std::int64_t dy1 = std::min(s.y1, end - 1 - s.cy);
      for (std::int64_t dy = dy0; dy <= dy1; ++dy) {
        float* row = rows + static_cast<std::size_t>(s.cy + dy - first) * width * 4;
        const __int128 dy2 = static_cast<__int128>(dy) * dy;
        for (std::int64_t dx = s.x0; dx <= s.x1; ++dx) {
          if (static_cast<__int128>(dx) * dx + dy2 <= s.r2) blend(row + (s.cx + dx) * 4, s.colour, s.alpha);
        }
      }
    } else {
      const std::int64_t ry0 = std::max(s.y0, first);
      const std::int64_t ry1 = std::min(s.y1, end);
      for (std::int64_t py = ry0; py < ry1; ++py) {
        float* row = rows + static_cast<std::size_t>(py - first) * width * 4;
        for (std::int64_t px = s.x0; px < s.x1; ++px) blend(row + px * 4, s.colour, s.alpha);
      }
    }
  }
}

ColumnSpan Drawing::reach(std::size_t y0, std::size_t y1) const {
  const auto first = static_cast<std::int64_t>(y0);
  const auto end = static_cast<std::int64_t>(y1);
  ColumnSpan span;
  for (const Shape& s : shapes) {
    // The shape's rows and columns (within the frame), as draw loops over them.
    const std::int64_t top = s.disc ? s.cy + s.y0 : s.y0;
    const std::int64_t bottom = s.disc ? s.cy + s.y1 + 1 : s.y1;
    if (top >= end || bottom <= first) continue;
    const std::int64_t left = s.disc ? s.cx + s.x0 : s.x0;
    const std::int64_t right = s.disc ? s.cx + s.x1 + 1 : s.x1;
    span = span.joined({static_cast<std::size_t>(left), static_cast<std::size_t>(right)});
  }
  return span;
}

void draw_brackets(Drawing& drawing, const Layout& lay, const OverlayParams& p) {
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
      if (j >= hlo && j <= hhi) Pen::rect(drawing, hx + j * c.dx, c.y0, tb, tb, colour, ab);
      if (j >= vlo && j <= vhi) Pen::rect(drawing, c.x0, vy + j * c.dy, tb, tb, colour, ab);
    }
  }
}

void draw_battery(const Pen& pen, const Layout& lay, std::int64_t x, std::int64_t y, float level) {
  const std::int64_t u = lay.u;
  const std::int64_t tb = num::to_i32(std::max(static_cast<float>(u) * 0.8f, 1.0f));
  const Rgb c = pen.colour;
  const float a = pen.alpha;
  Drawing& d = pen.drawing;
  Pen::rect(d, x, y, 14 * u, tb, c, a);
  Pen::rect(d, x, y + 7 * u - tb, 14 * u, tb, c, a);
  Pen::rect(d, x, y, tb, 7 * u, c, a);
  Pen::rect(d, x + 14 * u - tb, y, tb, 7 * u, c, a);
  Pen::rect(d, x + 14 * u, y + 7 * u / 3, 2 * u, 7 * u / 3, c, a);
  const std::int64_t fill = num::to_i64(level * static_cast<float>(14 * u - 4 * tb));
  Pen::rect(d, x + 2 * tb, y + 2 * tb, fill, 7 * u - 4 * tb, c, a);
}

}  // namespace kinoro::overlay
