// Light leak, scratches and dust: the damage laid over the film after its glows.

#include <algorithm>
#include <cmath>
#include <vector>

#include "film_stages.h"
#include "kinoro/common/numerics.h"
#include "kinoro/common/pool.h"
#include "kinoro/noise/noise.h"

namespace kinoro::film {
namespace {

constexpr std::uint32_t kSaltScratchX = 0x5C24;
constexpr std::uint32_t kSaltScratchWander = 0x5C25;
constexpr std::uint32_t kSaltScratchTone = 0x5C26;
constexpr std::uint32_t kSaltScratchStrength = 0x5C27;
constexpr std::uint32_t kSaltScratchTop = 0x5C28;
constexpr std::uint32_t kSaltScratchBottom = 0x5C29;
constexpr std::uint32_t kSaltScratchFlutter = 0x5C2A;
constexpr std::uint32_t kSaltDustCell = 0xD057;
constexpr std::uint32_t kSaltDustX = 0xD058;
constexpr std::uint32_t kSaltDustY = 0xD059;
constexpr std::uint32_t kSaltDustTone = 0xD05A;

// Long side, in pixels, at which scratch widths and speck sizes are given.
constexpr float kReferenceSide = 900.0f;

// The integer offsets d in lo..hi for which 0 ≤ centre + d < limit can hold, widened by
// one on each side so the exact float test in the loop decides the edges. Empty (lo > hi)
// when the centre is not a number.
struct Span {
  std::int64_t lo = 0;
  std::int64_t hi = -1;
};
Span clip_offsets(float centre, std::int64_t reach, float limit) {
  if (!(centre == centre)) return {};
  const double c = centre;
  const double lo = std::max(static_cast<double>(-reach), std::floor(-c) - 1.0);
  const double hi = std::min(static_cast<double>(reach), std::ceil(static_cast<double>(limit) - c) + 1.0);
  if (lo > hi) return {};
  return {static_cast<std::int64_t>(lo), static_cast<std::int64_t>(hi)};
}

}  // namespace

void apply_leak(ImageBuf& image, const FilmFrame& fr) {
  const std::size_t w = image.width;
  const std::size_t h = image.height;
  const FilmResolved& r = fr.r;
  const float soft = num::clamp(r.leakSoftness, 0.05f, 1.0f);
  const float gG = r.leakHue + 0.62f;
  const float leak = fr.leakAmount;
  const float W = static_cast<float>(w);
  const float H = static_cast<float>(h);

  // Each event's weight is fall(distance from its edge) × spread(distance along it); one
  // depends only on the column and the other only on the row, so both are tabled once.
  struct Tables {
    bool on = false;
    float s = 0.0f;
    std::vector<float> col;  // the factor that depends on x
    std::vector<float> row;  // the factor that depends on y
  };
  Tables tab[2];
  for (int j = 0; j < 2; ++j) {
    const LeakEvent& e = fr.events[j];
    Tables& t = tab[j];
    t.on = e.strength > 1e-4f;
    if (!t.on) continue;
    t.s = e.strength;
    auto fall = [&](float dist) { return std::max(1.0f - dist / soft, 0.0f); };
    auto spread = [&](float along) {
      return std::max(1.0f + std::fabs(along - e.pos) * -1.4f, 0.0f);
    };
    t.col.resize(w);
    t.row.resize(h);
    const bool vertical_edge = e.edge == kLeft || e.edge == kRight;
    for (std::size_t x = 0; x < w; ++x) {
      const float hx = static_cast<float>(x) / W;
      if (vertical_edge) {
        t.col[x] = fall(e.edge == kLeft ? hx : 1.0f - hx);
      } else {
        t.col[x] = spread(hx);
      }
    }
    for (std::size_t y = 0; y < h; ++y) {
      const float vy = static_cast<float>(y) / H;
      if (vertical_edge) {
        t.row[y] = spread(vy);
      } else {
        t.row[y] = fall(e.edge == kTop ? vy : 1.0f - vy);
      }
    }
  }

  float* data = image.data.data();
  pool::parallel_rows(h, [&](std::size_t y) {
    float* p = data + y * w * 4;
    for (std::size_t x = 0; x < w; ++x, p += 4) {
      float acc = 0.0f;
      for (const Tables& t : tab) {
        if (!t.on) continue;
        // fall × spread; the product is the same whichever factor comes first.
        const float fs = t.col[x] * t.row[y];
        const float wgt = fs * fs;
        acc = acc + (t.s * (leak * wgt)) * 0.9f;
      }
      if (acc > 1e-4f) {
        p[0] = 1.0f - (1.0f - p[0]) * (1.0f - std::min(acc, 1.0f));
        p[1] = 1.0f - (1.0f - p[1]) * (1.0f - std::min(acc * gG, 1.0f));
        p[2] = 1.0f - (1.0f - p[2]) * (1.0f - std::min(acc * 0.28f, 1.0f));
      }
    }
  });
}

void apply_scratches(ImageBuf& image, const FilmFrame& fr) {
  const std::size_t w = image.width;
  const std::size_t h = image.height;
  const FilmResolved& r = fr.r;
  const float a = fr.a;
  const float W = static_cast<float>(w);
  const float H = static_cast<float>(h);
  const auto Hi = static_cast<std::int64_t>(h);
  const std::uint32_t seed = fr.seed;

  const float half = std::max(((a * r.scratchWidth) * fr.L) / kReferenceSide, 0.7f);
  const std::int64_t reach = num::to_i32(std::ceil(half));
  const float denom = half + 0.5f;
  const float opacity = std::min(a, 1.0f);
  float* data = image.data.data();

  for (std::int32_t i = 0; i < fr.scratchCount; ++i) {
    const auto ix = static_cast<std::uint32_t>(i);
    const float fi = static_cast<float>(i);
    const std::int64_t y0 =
        num::to_i32((noise::hash01(ix, 3, 0, seed, kSaltScratchTop) * H) * 0.4f);
    const std::int64_t y1 =
        Hi - num::to_i32((noise::hash01(ix, 4, 0, seed, kSaltScratchBottom) * H) * 0.3f);
    if (y0 >= y1) continue;
    const auto len = static_cast<float>(std::max<std::int64_t>(y1 - y0, 1));
    const float wander =
        2.0f * noise::value_noise(0.9f * fr.t + 7.3f * fi, 0, seed, kSaltScratchWander) - 1.0f;
    const float xc =
        fr.dx + (noise::hash01(ix, 0, 0, seed, kSaltScratchX) * W + (wander * r.scratchDrift) * fr.L);
    const float strength = noise::hash01(ix, 2, 0, seed, kSaltScratchStrength) * 0.28f + 0.1f;
    const bool bright = noise::hash01(ix, 1, 0, seed, kSaltScratchTone) > 0.18f;
    const Span span = clip_offsets(xc, reach, W);
    if (span.lo > span.hi) continue;

    for (std::int64_t y = y0; y < y1; ++y) {
      const float flutter = std::min(
          noise::value_noise(13.7f * fi + 0.035f * static_cast<float>(y), 0, seed,
                             kSaltScratchFlutter) * 1.15f + 0.15f,
          1.0f);
      const float p = static_cast<float>(y - y0) / len;
      const float taper = num::clamp(std::min(p * 6.0f, (1.0f - p) * 6.0f), 0.0f, 1.0f);
      const float e = taper * flutter;
      if (e <= 0.02f) continue;
      float* row = data + static_cast<std::size_t>(y) * w * 4;
      for (std::int64_t d = span.lo; d <= span.hi; ++d) {
        const float fd = static_cast<float>(d);
        const float px = xc + fd;
        if (!(px >= 0.0f && px < W)) continue;
        const float prof = std::max(1.0f - std::fabs(fd) / denom, 0.0f);
        const float alpha = opacity * (e * (strength * prof));
        if (!(alpha > 0.001f)) continue;
        float* c = row + static_cast<std::size_t>(px) * 4;
        for (int k = 0; k < 3; ++k) {
          c[k] = bright ? alpha + (1.0f - alpha) * c[k] : alpha * 0.03f + (1.0f - alpha) * c[k];
        }
      }
    }
  }
}

void apply_dust(ImageBuf& image, const FilmFrame& fr) {
  const std::size_t w = image.width;
  const std::size_t h = image.height;
  const FilmResolved& r = fr.r;
  const float W = static_cast<float>(w);
  const float H = static_cast<float>(h);
  const std::uint32_t seed = fr.seed;
  const std::uint32_t f = fr.f;
  const float dd = fr.a * r.dustDensity;

  const float size = std::max((r.dustSize * fr.L) / kReferenceSide, 0.8f);
  const float cell = size * 3.0f;
  const std::int32_t rows = num::to_i32(std::ceil(H / cell));
  const std::int32_t cols = num::to_i32(std::ceil(W / cell));
  if (rows < 1 || cols < 1) return;
  const std::int64_t reach = num::to_i32(std::ceil(size));
  const float denom = size + 0.5f;
  const float pr = std::min(cell * (dd * cell), 0.9f);

  // Which cells hold a speck is decided per cell row on the pool; the specks are then
  // drawn one after another in cell order, later ones over earlier ones.
  struct Speck {
    float cx, cy, tone;
  };
  std::vector<std::vector<Speck>> specks(static_cast<std::size_t>(rows));
  pool::parallel_rows(specks.size(), [&](std::size_t crs) {
    const auto cr = static_cast<std::uint32_t>(crs);
    for (std::uint32_t cc = 0; cc < static_cast<std::uint32_t>(cols); ++cc) {
      if (noise::hash01(cc, cr, f, seed, kSaltDustCell) >= pr) continue;
      Speck s;
      s.tone = noise::hash01(cc, cr, f + 3u, seed, kSaltDustTone) > 0.6f ? 0.95f : 0.05f;
      s.cx = (size * (noise::hash01(cc, cr, f + 1u, seed, kSaltDustX) + static_cast<float>(cc))) * 3.0f;
      s.cy = (size * (noise::hash01(cc, cr, f + 2u, seed, kSaltDustY) + static_cast<float>(cr))) * 3.0f;
      specks[crs].push_back(s);
    }
  });

  float* data = image.data.data();
  for (const auto& row_specks : specks) {
    for (const Speck& s : row_specks) {
      const Span sy = clip_offsets(s.cy, reach, H);
      const Span sx = clip_offsets(s.cx, reach, W);
      for (std::int64_t oy = sy.lo; oy <= sy.hi; ++oy) {
        const float py = s.cy + static_cast<float>(oy);
        if (!(py >= 0.0f && py < H)) continue;
        float* row = data + static_cast<std::size_t>(py) * w * 4;
        for (std::int64_t ox = sx.lo; ox <= sx.hi; ++ox) {
          const float px = s.cx + static_cast<float>(ox);
          if (!(px >= 0.0f && px < W)) continue;
          const float dist = std::sqrt(static_cast<float>(ox * ox + oy * oy));
          const float fall = std::max(1.0f - dist / denom, 0.0f);
          if (!(fall > 0.001f)) continue;
          float* c = row + static_cast<std::size_t>(px) * 4;
          for (int k = 0; k < 3; ++k) c[k] = s.tone * fall + (1.0f - fall) * c[k];
        }
      }
    }
  }
}

}  // namespace kinoro::film
