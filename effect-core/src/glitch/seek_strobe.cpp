// Time-driven stages: seek bands that travel down the frame, shove their rows sideways and
// colour them with a rainbow, and the strobe that darkens the frame for part of each period.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "glitch_run.h"
#include "kinoro/common/lanes.h"

namespace kinoro::glitch {

void plan_seek(const Context& run, Plan& plan) {
  const GlitchResolved& E = run.E;
  const float s = run.a * E.seek;
  if (!(s > kStageOn)) return;
  const float S = std::min(s, 1.5f);
  const std::int32_t nb = std::min(trunc_i(num::max_num(num::round_away(E.seekBands), 1.0f)), kMaxCount);
  plan.seek = true;
  plan.seek_S = S;
  plan.bands.clear();
  plan.seek_owner.assign(run.H, -1);
  const float size = (S * 0.5f) + 0.5f;
  // Bands are offered last first: a later band's rows win, and once every row belongs to
  // a band the earlier ones cannot show.
  Painter rows(1, run.H);
  for (std::int32_t k = nb - 1; k >= 0 && !rows.full(); --k) {
    const auto b = static_cast<std::uint32_t>(k);
    SeekBand band;
    band.b = b;
    const float speed = ((noise::hash01(b, 0, 60, run.seed, 0x5EE0) * 0.6f) + 0.7f) * E.seekSpeed;
    band.u1 = noise::hash01(b, 0, 61, run.seed, 0x5EE1);
    float pos = std::fmod(band.u1 + (run.T * speed), 1.3f);
    if (pos < 0.0f) pos = pos + 1.3f;
    band.cy = (pos - 0.15f) * run.Hf;
    const float u_h = noise::hash01(b, 0, 62, run.seed, 0x5EE2);
    band.hh = num::max_num((((((u_h * 0.8f) + 0.6f) * E.seekHeight) * run.Hf) * size) * 0.5f, 2.0f);
    const std::uint64_t y_start = trunc_u(num::max_num(std::floor(band.cy - band.hh), 0.0f));
    const std::uint64_t y_end = std::min<std::uint64_t>(run.H, trunc_u(std::ceil(band.hh + band.cy)));
    if (y_start >= y_end) continue;
    const std::size_t before = rows.segments().size();
    Rect r;
    r.y0 = y_start;
    r.rh = y_end - y_start;
    r.rw = 1;
    rows.offer(r);
    if (rows.segments().size() == before) continue;
    const auto index = static_cast<std::int32_t>(plan.bands.size());
    plan.bands.push_back(band);
    for (std::size_t i = before; i < rows.segments().size(); ++i) plan.seek_owner[rows.segments()[i].y] = index;
  }
}

void seek_row(float* row, std::size_t y, const Context& run, const Plan& plan, float* row_copy) {
  const std::int32_t owner = plan.seek_owner[y];
  if (owner < 0) return;
  const GlitchResolved& E = run.E;
  const SeekBand& band = plan.bands[static_cast<std::size_t>(owner)];
  const std::size_t W = run.W;
  const float S = plan.seek_S;
  const float yf = static_cast<float>(y);
  const float d = num::min_num(std::fabs(yf - band.cy) / band.hh, 1.0f);
  const float wgt = num::clamp((1.0f - d) * 1.8f, 0.0f, 1.0f);
  const float rb = num::clamp(S * (wgt * E.seekRainbow), 0.0f, 1.0f);
  const float n = noise::value_noise((run.T * 6.0f) + (yf * 0.09f), band.b, run.seed, 0x5EE3);
  const std::int32_t dx = trunc_i(S * (wgt * ((((n + n) - 1.0f) * E.seekShift) * run.Wf)));
  std::memcpy(row_copy, row, W * 4 * sizeof(float));
  if (rb <= 0.001f) {
    shift_row(row, row_copy, W, 0, W, dx);
    return;
  }
  // Per-row parts of the rainbow.
  const auto t_mask = static_cast<std::uint32_t>(977u * band.b + static_cast<std::uint32_t>(y / 5));
  const float t3 = run.T * 3.0f;
  const float hue_u = band.u1 * 3.0f;
  const float hue_t = run.T * 1.7f;
  const float hue_y = yf * 0.043f;
  const float rb85 = rb * 0.85f;
  const auto iy = static_cast<std::uint32_t>(y);
  const auto tf = static_cast<std::uint32_t>(run.F);
  const std::size_t stripe_base = (3 * y) % 6;
  std::size_t sx = rem(-static_cast<std::int64_t>(dx), W);
  for (std::size_t x = 0; x < W; ++x) {
    const float xf = static_cast<float>(x);
    const float* c = row_copy + sx * 4;
    if (++sx == W) sx = 0;
    const float rs = c[0], gs = c[1], bs = c[2];
    const float rn = noise::value_noise(t3 + (xf * 0.012f), t_mask, run.seed, 0x5EE5);
    const float m = num::clamp((rn * 2.1f) - 0.55f, 0.0f, 1.0f);
    const float mix = num::min_num(rb85 * m, 1.0f);
    float hue = ((hue_u + (hue_t + (hue_y + (xf * 0.0019f)))) + (rn * 0.4f));
    hue = std::fmod(hue, 1.0f);
    if (hue < 0.0f) hue = hue + 1.0f;
    const float h6 = hue * 6.0f;
    const std::int32_t i = trunc_i(h6);
    const float f = h6 - std::trunc(h6);
    float hr, hg, hb;
    switch (i) {
      case 0: hr = 1.0f, hg = f, hb = 0.0f; break;
      case 1: hr = 1.0f - f, hg = 1.0f, hb = 0.0f; break;
      case 2: hr = 0.0f, hg = 1.0f, hb = f; break;
      case 3: hr = 0.0f, hg = 1.0f - f, hb = 1.0f; break;
      case 4: hr = f, hg = 0.0f, hb = 1.0f; break;
      default: hr = 1.0f, hg = 0.0f, hb = 1.0f - f; break;
    }
    const float stripe = (x % 6 + stripe_base) % 6 < 3 ? 1.0f : 0.5f;
    const float v = stripe * ((luma(rs, gs, bs) * 1.15f) + 0.12f);
    const float u = noise::hash01(static_cast<std::uint32_t>(x), iy, tf, run.seed, 0x5EE4);
    const float spark = (wgt * ((u - 0.5f) * 0.3f)) * num::max_num(m, 0.3f);
    float* p = row + x * 4;
    p[0] = spark + (rs + (mix * ((v * hr) - rs)));
    p[1] = spark + (gs + (mix * ((v * hg) - gs)));
    p[2] = spark + (bs + (mix * ((v * hb) - bs)));
  }
}

void plan_strobe(const Context& run, Plan& plan) {
  const GlitchResolved& E = run.E;
  const float s = run.a * E.strobe;
  if (!(s > kStageOn)) return;
  const float hz = num::clamp(E.strobeHz, 0.5f, 30.0f);
  const float p = run.T * hz;
  const std::int32_t k = trunc_i(std::floor(p));
  const float ph = p - std::trunc(p);
  const float r = num::clamp(E.strobeRandom, 0.0f, 1.0f);
  const auto period = static_cast<std::uint32_t>(k);
  const float jitter = (noise::hash01(period, 70, 0, run.seed, 0x57B0) - 0.5f) * 1.4f;
  const float duty = num::clamp(E.strobeDuty * ((r * jitter) + 1.0f), 0.05f, 0.9f);
  if (r > 0.001f && noise::hash01(period, 71, 0, run.seed, 0x57B1) < r * 0.45f) return;
  if (!(ph >= 1.0f - duty)) return;
  plan.strobe = true;
  plan.strobe_gain = 1.0f - std::min(s, 1.0f);
}

void strobe_row(float* row, std::size_t W, float gain) {
  lanes::by_path([&](auto w) __attribute__((always_inline)) {
    lanes::map_rgb<typename decltype(w)::type>(row, row, W, [gain](auto v) __attribute__((always_inline)) { return v * gain; });
  });
}

}  // namespace kinoro::glitch
