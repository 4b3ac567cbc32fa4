// Sizes and places of the display's elements, the REC blink and the counter's text.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kinoro/common/numerics.h"
#include "overlay_draw.h"

namespace kinoro::overlay {

Layout make_layout(const OverlayParams& p, std::size_t width, std::size_t height, float amount) {
  Layout lay;
  lay.W = static_cast<std::int64_t>(width);
  lay.H = static_cast<std::int64_t>(height);
  lay.L = static_cast<float>(std::max(width, height));
  lay.S = static_cast<float>(std::min(width, height));
  // Font pixel size comes from the longer side: scale 0.03 on a 1920-wide frame gives 43.2 / 7 ≈
  // 6.17, so 6; the floor of 1 keeps glyphs drawable.
  lay.u = std::max<std::int64_t>(1, num::to_i32(num::round_away(((p.scale * lay.L) * 0.75f) / 7.0f)));
  lay.m = std::max<std::int64_t>(2, num::to_i32(p.margin * lay.S));
  // place() reads inset, so any allowance for the brackets must be added before the first block is
  // placed.
  lay.inset = lay.m;
  lay.alpha = std::min(amount * p.opacity, 1.0f);
  return lay;
}

Box place(Layout& lay, Corner corner, std::int64_t bw, std::int64_t bh, std::int64_t increment) {
  const bool left = corner == Corner::TopLeft || corner == Corner::BottomLeft;
  const bool top = corner == Corner::TopLeft || corner == Corner::TopRight;
  // Held by reference so the increment persists in lay and the next block in this corner stacks
  // beyond this one.
  std::int64_t& off = lay.offset[static_cast<std::size_t>(corner)];
  Box b;
  b.x = left ? lay.inset : lay.W - lay.inset - bw;
  // Bottom corners stack upwards: with H 100, inset 10 and increment 7, heights 5 then 4 land at y
  // 85 and 79.
  b.y = top ? off + lay.inset : lay.H - lay.inset - bh - off;
  off += increment;
  return b;
}

bool rec_visible(float t, float blink_hz) {
  // The negated test also keeps the mark steady for a NaN rate.
  if (!(blink_hz > 0.001f)) return true;
  const float cycles = t * blink_hz;
  const float p = cycles - std::trunc(cycles);
  return p < 0.55f;
}

std::string counter_text(float t, float fps, float start, bool with_frames) {
  const float T = std::max(t + start, 0.0f);
  // Hours are not wrapped, so 360001 s reads 100:00:01.
  const std::int64_t hours = num::to_i64(T / 3600.0f);
  const std::int64_t minutes = num::to_i64(T / 60.0f) % 60;
  const std::int64_t seconds = num::to_i64(T) % 60;
  char buf[96];
  int n = std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", static_cast<long long>(hours),
                        static_cast<long long>(minutes), static_cast<long long>(seconds));
  if (with_frames) {
    // The fraction is cut, not rounded: 0.5 s at 25 fps gives frame 12.
    const std::int64_t frames = num::to_i64(fps * (T - std::floor(T)));
    std::snprintf(buf + n, sizeof buf - static_cast<std::size_t>(n), ":%02lld",
                  static_cast<long long>(frames));
  }
  return buf;
}

std::vector<std::string_view> date_lines(const OverlayParams& p) {
  // The views point into p's strings, so p must outlive them unchanged.
  std::vector<std::string_view> lines;
  if (!p.time.empty()) lines.push_back(p.time);
  if (!p.date.empty()) lines.push_back(p.date);
  return lines;
}

}  // namespace kinoro::overlay
