// Light leak, scratches and dust, laid over the film after its glows, and the closing
// clamp. Everything is planned once per frame; `Damage::run` then finishes any stretch of
// a row, so the last stage that writes the frame finishes each row while it is in the
// cache. Every pixel gets its steps in the order of whole-frame passes.

#include <algorithm>
#include <cmath>
#include <vector>

#include "film_stages.h"
#include "kinoro/common/detail/lanes.h"
#include "kinoro/common/numerics.h"
#include "kinoro/common/pool.h"
#include "kinoro/noise/detail/noise.h"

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

// The offsets of a non-empty `s` that can land in columns x0..x1 − 1 from `centre`,
// widened by one on each side as clip_offsets does.
Span within(Span s, float centre, std::size_t x0, std::size_t x1) {
  const double c = centre;
  const double lo = std::max(static_cast<double>(s.lo), std::floor(static_cast<double>(x0) - c) - 1.0);
  const double hi = std::min(static_cast<double>(s.hi), std::ceil(static_cast<double>(x1) - c) + 1.0);
  if (lo > hi) return {};
  return {static_cast<std::int64_t>(lo), static_cast<std::int64_t>(hi)};
}

}  // namespace

Damage::Damage(const FilmFrame& fr) : width_(fr.width), W_(static_cast<float>(fr.width)) {
  const std::size_t w = fr.width;
  const std::size_t h = fr.height;
  const FilmResolved& r = fr.r;
  const float W = W_;
  const float H = static_cast<float>(h);
  const std::uint32_t seed = fr.seed;

  // Light leak. Each event's weight is fall(distance from its edge) × spread(distance
  // along it); one depends only on the column and the other only on the row, so both are
  // tabled once.
  if (fr.leak) {
    const float soft = num::clamp(r.leakSoftness, 0.05f, 1.0f);
    leak_ = fr.leakAmount;
    gG_ = r.leakHue + 0.62f;
    for (const LeakEvent& e : fr.events) {
      if (!(e.strength > 1e-4f)) continue;
      LeakTables& t = tables_[leaks_++];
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
        t.col[x] = vertical_edge ? fall(e.edge == kLeft ? hx : 1.0f - hx) : spread(hx);
      }
      for (std::size_t y = 0; y < h; ++y) {
        const float vy = static_cast<float>(y) / H;
        t.row[y] = vertical_edge ? spread(vy) : fall(e.edge == kTop ? vy : 1.0f - vy);
      }
    }
  }

  // Scratches: where each one lands and the rows it spans; its strength on a row is worked
  // out as the row is drawn.
  if (fr.scratchCount >= 1) {
    const float a = fr.a;
    const auto Hi = static_cast<std::int64_t>(h);
    const float half = std::max(((a * r.scratchWidth) * fr.L) / kReferenceSide, 0.7f);
    const std::int64_t reach = num::to_i32(std::ceil(half));
    scratch_denom_ = half + 0.5f;
    seed_ = seed;
    opacity_ = std::min(a, 1.0f);
    const auto most_columns = static_cast<std::int64_t>(kScratchLayers) * (static_cast<std::int64_t>(w) + 4);
    std::int64_t columns = 0;
    for (std::int32_t i = 0; i < fr.scratchCount; ++i) {
      const auto ix = static_cast<std::uint32_t>(i);
      const float fi = static_cast<float>(i);
      const std::int64_t y0 =
          num::to_i32((noise::hash01(ix, 3, 0, seed, kSaltScratchTop) * H) * 0.4f);
      const std::int64_t y1 =
          Hi - num::to_i32((noise::hash01(ix, 4, 0, seed, kSaltScratchBottom) * H) * 0.3f);
      if (y0 >= y1) continue;
      const float wander =
          2.0f * noise::value_noise(0.9f * fr.t + 7.3f * fi, 0, seed, kSaltScratchWander) - 1.0f;
      const float xc = fr.dx + (noise::hash01(ix, 0, 0, seed, kSaltScratchX) * W +
                                (wander * r.scratchDrift) * fr.L);
      const Span span = clip_offsets(xc, reach, W);
      if (span.lo > span.hi) continue;
      // A scratch none of whose columns lands in the frame draws nothing.
      bool lands = false;
      for (std::int64_t d = span.lo; d <= span.hi && !lands; ++d) {
        const float px = xc + static_cast<float>(d);
        lands = px >= 0.0f && px < W;
      }
      if (!lands) continue;
      columns += span.hi - span.lo + 1;
      if (columns > most_columns) break;
      Scratch s;
      s.y0 = static_cast<std::size_t>(y0);
      s.y1 = static_cast<std::size_t>(y1);
      s.len = static_cast<float>(std::max<std::int64_t>(y1 - y0, 1));
      s.fi = fi;
      s.xc = xc;
      s.strength = noise::hash01(ix, 2, 0, seed, kSaltScratchStrength) * 0.28f + 0.1f;
      s.lo = static_cast<std::int32_t>(span.lo);
      s.hi = static_cast<std::int32_t>(span.hi);
      s.bright = noise::hash01(ix, 1, 0, seed, kSaltScratchTone) > 0.18f;
      scratches_.push_back(s);
    }
  }

  // Dust: which cells hold a speck is decided per cell row on the pool; the specks, in cell
  // order, are then listed under every frame row they reach.
  const float dd = fr.a * r.dustDensity;
  if (fr.dust) {
    const std::uint32_t f = fr.f;
    const float size = std::max((r.dustSize * fr.L) / kReferenceSide, 0.8f);
    const float cell = size * 3.0f;
    const std::int32_t rows = num::to_i32(std::ceil(H / cell));
    const std::int32_t cols = num::to_i32(std::ceil(W / cell));
    if (rows >= 1 && cols >= 1) {
      const std::int64_t reach = num::to_i32(std::ceil(size));
      dust_denom_ = size + 0.5f;
      dust_lo_ = -reach;
      dust_hi_ = reach;
      const float pr = std::min(cell * (dd * cell), 0.9f);
      std::vector<std::vector<Speck>> by_cell_row(static_cast<std::size_t>(rows));
      pool::parallel_rows(by_cell_row.size(), [&](std::size_t crs) {
        const auto cr = static_cast<std::uint32_t>(crs);
        for (std::uint32_t cc = 0; cc < static_cast<std::uint32_t>(cols); ++cc) {
          if (noise::hash01(cc, cr, f, seed, kSaltDustCell) >= pr) continue;
          Speck s;
          s.tone = noise::hash01(cc, cr, f + 3u, seed, kSaltDustTone) > 0.6f ? 0.95f : 0.05f;
          s.cx = (size * (noise::hash01(cc, cr, f + 1u, seed, kSaltDustX) + static_cast<float>(cc))) * 3.0f;
          s.cy = (size * (noise::hash01(cc, cr, f + 2u, seed, kSaltDustY) + static_cast<float>(cr))) * 3.0f;
          by_cell_row[crs].push_back(s);
        }
      });
      for (const auto& row : by_cell_row) specks_.insert(specks_.end(), row.begin(), row.end());
      // Each speck's rows, counted and then placed, in speck order within every row.
      speck_row_start_.assign(h + 1, 0);
      auto for_each_row = [&](auto&& fn) {
        for (std::size_t i = 0; i < specks_.size(); ++i) {
          const Span sy = clip_offsets(specks_[i].cy, reach, H);
          for (std::int64_t oy = sy.lo; oy <= sy.hi; ++oy) {
            const float py = specks_[i].cy + static_cast<float>(oy);
            if (!(py >= 0.0f && py < H)) continue;
            fn(static_cast<std::size_t>(py), i, oy);
          }
        }
      };
      for_each_row([&](std::size_t y, std::size_t, std::int64_t) { ++speck_row_start_[y + 1]; });
      for (std::size_t y = 0; y < h; ++y) speck_row_start_[y + 1] += speck_row_start_[y];
      speck_rows_.resize(speck_row_start_[h]);
      std::vector<std::size_t> next(speck_row_start_.begin(), speck_row_start_.end() - 1);
      for_each_row([&](std::size_t y, std::size_t i, std::int64_t oy) {
        speck_rows_[next[y]++] = {static_cast<std::uint32_t>(i), static_cast<std::int32_t>(oy)};
      });
    }
  }
}

void Damage::leak(float* row, std::size_t y, std::size_t x0, std::size_t x1) const {
  if (leaks_ == 0) return;
  const float leak = leak_;
  const float gG = gG_;
  const float row_factor[2] = {tables_[0].row[y], leaks_ > 1 ? tables_[1].row[y] : 0.0f};
  lanes::by_widest_path([&](auto lane) __attribute__((always_inline)) {
    using V = typename decltype(lane)::type;
    constexpr std::size_t k = lanes::kWidth<V>;
    // acc, then the screen of the leak's colour where acc > 1e-4, for the pixels at x: as
    // many as U has lanes.
    auto at = [&](auto u, std::size_t x) __attribute__((always_inline)) {
      using U = decltype(u);
      U acc{};
      for (int j = 0; j < leaks_; ++j) {
        // fall × spread; the product is the same whichever factor comes first.
        const U fs = lanes::load<U>(tables_[j].col.data() + x) * row_factor[j];
        const U wgt = fs * fs;
        acc = acc + (tables_[j].s * (leak * wgt)) * 0.9f;
      }
      float* p = row + x * 4;
      if constexpr (lanes::kWidth<U> == 1) {
        if (acc > 1e-4f) {
          p[0] = 1.0f - (1.0f - p[0]) * (1.0f - std::min(acc, 1.0f));
          p[1] = 1.0f - (1.0f - p[1]) * (1.0f - std::min(acc * gG, 1.0f));
          p[2] = 1.0f - (1.0f - p[2]) * (1.0f - std::min(acc * 0.28f, 1.0f));
        }
      } else {
        // Compared in the pixels' lane order: a float comparison that goes straight to
        // the selections keeps to whole vectors on sixteen lanes.
        acc = lanes::to_pixel_lanes(acc);
        const auto lit = acc > 1e-4f;
        if (!lanes::any_set(lit)) return;
        U r, g, b, a;
        lanes::load_pixels(p, r, g, b, a);
        // std::min(v, 1) is 1 < v ? 1 : v.
        const auto min1 = [](U v) __attribute__((always_inline)) { return lanes::sel(1.0f < v, U{} + 1.0f, v); };
        r = lanes::sel(lit, 1.0f - (1.0f - r) * (1.0f - min1(acc)), r);
        g = lanes::sel(lit, 1.0f - (1.0f - g) * (1.0f - min1(acc * gG)), g);
        b = lanes::sel(lit, 1.0f - (1.0f - b) * (1.0f - min1(acc * 0.28f)), b);
        lanes::store_pixels(p, r, g, b, a);
      }
    };
    std::size_t x = x0;
    if constexpr (k > 1) {
      for (; x + k <= x1; x += k) at(V{}, x);
    }
    for (; x < x1; ++x) at(0.0f, x);
  });
}

void Damage::scratches(float* row, std::size_t y, std::size_t x0, std::size_t x1) const {
  for (const Scratch& s : scratches_) {
    if (y < s.y0 || y >= s.y1) continue;
    const auto yi = static_cast<std::int64_t>(y);
    const auto y0 = static_cast<std::int64_t>(s.y0);
    const float flutter = std::min(
        noise::value_noise(13.7f * s.fi + 0.035f * static_cast<float>(yi), 0, seed_,
                           kSaltScratchFlutter) * 1.15f + 0.15f,
        1.0f);
    const float p = static_cast<float>(yi - y0) / s.len;
    const float taper = num::clamp(std::min(p * 6.0f, (1.0f - p) * 6.0f), 0.0f, 1.0f);
    const float e = taper * flutter;
    if (e <= 0.02f) continue;
    const Span sx = within({s.lo, s.hi}, s.xc, x0, x1);
    for (std::int64_t d = sx.lo; d <= sx.hi; ++d) {
      const float fd = static_cast<float>(d);
      const float px = s.xc + fd;
      if (!(px >= 0.0f && px < W_)) continue;
      const auto x = static_cast<std::size_t>(px);
      if (x < x0 || x >= x1) continue;
      const float prof = std::max(1.0f - std::fabs(fd) / scratch_denom_, 0.0f);
      const float alpha = opacity_ * (e * (s.strength * prof));
      if (!(alpha > 0.001f)) continue;
      float* c = row + x * 4;
      for (int k = 0; k < 3; ++k) {
        c[k] = s.bright ? alpha + (1.0f - alpha) * c[k] : alpha * 0.03f + (1.0f - alpha) * c[k];
      }
    }
  }
}

void Damage::dust(float* row, std::size_t y, std::size_t x0, std::size_t x1) const {
  if (speck_rows_.empty()) return;
  for (std::size_t j = speck_row_start_[y]; j < speck_row_start_[y + 1]; ++j) {
    const SpeckRow& sr = speck_rows_[j];
    const Speck& s = specks_[sr.speck];
    const Span all = clip_offsets(s.cx, dust_hi_, W_);
    const Span sx = within(all, s.cx, x0, x1);
    const std::int64_t oy = sr.oy;
    for (std::int64_t ox = sx.lo; ox <= sx.hi; ++ox) {
      const float px = s.cx + static_cast<float>(ox);
      if (!(px >= 0.0f && px < W_)) continue;
      const auto x = static_cast<std::size_t>(px);
      if (x < x0 || x >= x1) continue;
      const float dist = std::sqrt(static_cast<float>(ox * ox + oy * oy));
      const float fall = std::max(1.0f - dist / dust_denom_, 0.0f);
      if (!(fall > 0.001f)) continue;
      float* c = row + x * 4;
      for (int k = 0; k < 3; ++k) c[k] = s.tone * fall + (1.0f - fall) * c[k];
    }
  }
}

bool Damage::clamps_only(std::size_t y) const {
  if (leaks_ > 0) return false;
  for (const Scratch& s : scratches_) {
    if (y >= s.y0 && y < s.y1) return false;
  }
  return speck_rows_.empty() || speck_row_start_[y] == speck_row_start_[y + 1];
}

void Damage::run(float* row, std::size_t y, std::size_t x0, std::size_t x1) const {
  leak(row, y, x0, x1);
  scratches(row, y, x0, x1);
  dust(row, y, x0, x1);
  // R, G and B limited to 0..1 (NaN passes through); alpha is left as it is.
  lanes::by_path([&](auto lane) __attribute__((always_inline)) {
    lanes::map_rgb<typename decltype(lane)::type>(
        row + x0 * 4, row + x0 * 4, x1 - x0,
        [](auto v) __attribute__((always_inline)) { return lanes::clamp(v, 0.0f, 1.0f); });
  });
}

void apply_damage(ImageBuf& image, const Damage& damage) {
  const std::size_t w = image.width;
  float* data = image.data.data();
  pool::parallel_rows(image.height, [&](std::size_t y) { damage.run(data + y * w * 4, y, 0, w); });
}

}  // namespace kinoro::film
