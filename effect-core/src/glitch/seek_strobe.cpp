// Time-driven stages: seek bands that travel down the frame, shove their rows sideways and
// colour them with a rainbow, and the strobe that darkens the frame for part of each period.

#include <algorithm>
#include <array>
#include <cmath>

#include "glitch_run.h"
#include "kinoro/common/detail/lanes.h"
#include "kinoro/noise/detail/noise_lanes.h"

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

namespace {

// The stripes' brightness by column: bright for three columns, dim for the next three,
// over as many columns from any start as the widest vector has lanes.
constexpr std::size_t kStripePeriod = 6;
constexpr auto kStripes = [] {
  std::array<float, kStripePeriod + 16> t{};
  for (std::size_t i = 0; i < t.size(); ++i) t[i] = i % kStripePeriod < 3 ? 1.0f : 0.5f;
  return t;
}();

// What the rainbow of one row shares.
struct Rainbow {
  std::uint32_t t_mask, iy, tf, seed;
  float t3, hue_u, hue_t, hue_y, rb85, wgt;
  std::size_t stripe_base;
};

// The rainbow over the kWidth<V> pixels from column x of the row, which read the row's
// pixels from column s on, written to `out` with the row's own alphas: each pixel's colour
// mixed toward a hue that runs along the row, lit by the source's luma in stripes, plus
// sparks.
template <class V>
KN_LANE void rainbow(float* out, const float* row, std::size_t x, std::size_t s, const Rainbow& k) {
  using U = noise::LaneU<V>;
  constexpr std::size_t kw = lanes::kWidth<V>;
  // Each lane's column, in the order load_pixels gives the pixels.
  U xs;
  V rs, gs, bs, alpha;
  V stripe;
  if constexpr (kw == 1) {
    xs = static_cast<std::uint32_t>(x);
    const float* c = row + s * 4;
    rs = c[0], gs = c[1], bs = c[2];
    stripe = kStripes[(x + k.stripe_base) % kStripePeriod];
  } else {
    U order;
    for (std::size_t j = 0; j < kw; ++j) order[j] = static_cast<std::uint32_t>(j);
    xs = static_cast<std::uint32_t>(x) + lanes::to_pixel_lanes(order);
    lanes::load_pixels(row + s * 4, rs, gs, bs, alpha);
    // Column x + j of the row, in the same order as xs.
    stripe = lanes::to_pixel_lanes(lanes::load<V>(kStripes.data() + (x + k.stripe_base) % kStripePeriod));
  }
  V xf;
  if constexpr (kw == 1) {
    xf = static_cast<float>(xs);
  } else {
    xf = __builtin_convertvector(xs, V);
  }
  const V rn = noise::value_noise_1d_v<V>(k.t3 + (xf * 0.012f), k.t_mask, k.seed, 0x5EE5);
  const V m = lanes::clamp((rn * 2.1f) - 0.55f, 0.0f, 1.0f);
  const V mix = lanes::min_num(k.rb85 * m, 1.0f);
  V hue = ((k.hue_u + (k.hue_t + (k.hue_y + (xf * 0.0019f)))) + (rn * 0.4f));
  // fmod(hue, 1): the fraction below 2^23, where its subtraction is exact; above, hue is
  // a whole number and the fraction a zero (its sign never reaches a result); NaN and
  // infinities give NaN. `sixth` is the hue's sixth, 0 to 6 (NaN counting as 0). Every
  // mask is a float comparison going straight to a selection of floats, which sixteen
  // lanes keep whole (see lanes::on_widest_path).
  V whole;
  V sixth;
  if constexpr (kw == 1) {
    hue = std::fmod(hue, 1.0f);
    hue = hue < 0.0f ? hue + 1.0f : hue;
    const float h6 = hue * 6.0f;
    sixth = static_cast<float>(trunc_i(h6));
    whole = std::trunc(h6);
    hue = h6;
  } else {
    using I = lanes::IntOf<V>;
    // hue within ±2^23, NaN giving −2^23: where that is hue, its whole part is t.
    const V inside = lanes::lesser_of(lanes::greater_of(hue, V{} - 8388608.0f), V{} + 8388608.0f);
    const V t = __builtin_convertvector(__builtin_convertvector(inside, I), V);
    hue = hue - (inside == hue ? t : hue);
    hue = lanes::sel(hue < 0.0f, hue + 1.0f, hue);
    const V h6 = hue * 6.0f;
    // h6 lies in 0..6 or is NaN, which counts as 0.
    const auto number = h6 == h6;
    sixth = __builtin_convertvector(__builtin_convertvector(lanes::sel(number, h6, V{}), I), V);
    whole = lanes::sel(number, sixth, h6);
    hue = h6;
  }
  const V f = hue - whole;
  const V one = V{} + 1.0f, zero{};
  const V f1 = 1.0f - f;
  // The hue's colour by its sixth: 0 red to yellow, 1 to green, 2 to cyan, 3 to blue,
  // 4 to magenta, otherwise back to red. The sixths are tested in an order where no two
  // neighbouring tests give the same value, which GCC would merge into one mask.
  const auto s0 = sixth == 0.0f, s1 = sixth == 1.0f, s2 = sixth == 2.0f, s3 = sixth == 3.0f,
             s4 = sixth == 4.0f;
  const V hr = lanes::sel(s2, zero, lanes::sel(s1, f1, lanes::sel(s3, zero, lanes::sel(s4, f, one))));
  const V hg = lanes::sel(s1, one, lanes::sel(s0, f, lanes::sel(s2, one, lanes::sel(s3, f1, zero))));
  const V hb = lanes::sel(s3, one, lanes::sel(s0, zero, lanes::sel(s4, one, lanes::sel(s1, zero, lanes::sel(s2, f, f1)))));
  const V v = stripe * ((luma(rs, gs, bs) * 1.15f) + 0.12f);
  const V u = noise::hash01_v<V>(xs, U{} + k.iy, k.tf, k.seed, 0x5EE4);
  const V spark = (k.wgt * ((u - 0.5f) * 0.3f)) * lanes::max_num(m, 0.3f);
  const V r = spark + (rs + (mix * ((v * hr) - rs)));
  const V g = spark + (gs + (mix * ((v * hg) - gs)));
  const V b = spark + (bs + (mix * ((v * hb) - bs)));
  float* p = out + x * 4;
  if constexpr (kw == 1) {
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = row[x * 4 + 3];
  } else {
    V pr, pg, pb, pa;
    lanes::load_pixels(row + x * 4, pr, pg, pb, pa);
    lanes::store_pixels(p, r, g, b, pa);
  }
}

}  // namespace

const float* seek_row(const float* row, std::size_t y, const Context& run, const Plan& plan,
                      float* out) {
  const std::int32_t owner = plan.seek_owner[y];
  if (owner < 0) return row;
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
  if (rb <= 0.001f) {
    shift_into(out, row, row, W, 0, W, dx);
    return out;
  }
  // Per-row parts of the rainbow.
  Rainbow k;
  k.t_mask = static_cast<std::uint32_t>(977u * band.b + static_cast<std::uint32_t>(y / 5));
  k.t3 = run.T * 3.0f;
  k.hue_u = band.u1 * 3.0f;
  k.hue_t = run.T * 1.7f;
  k.hue_y = yf * 0.043f;
  k.rb85 = rb * 0.85f;
  k.wgt = wgt;
  k.iy = static_cast<std::uint32_t>(y);
  k.tf = static_cast<std::uint32_t>(run.F);
  k.seed = run.seed;
  k.stripe_base = (3 * y) % kStripePeriod;
  source_runs(W, 0, W, dx, [&](std::size_t x, std::size_t s, std::size_t n) {
    lanes::by_widest_path([&](auto w) __attribute__((always_inline)) {
      using V = typename decltype(w)::type;
      constexpr std::size_t kw = lanes::kWidth<V>;
      std::size_t i = 0;
      if constexpr (kw > 1) {
        for (; i + kw <= n; i += kw) rainbow<V>(out, row, x + i, s + i, k);
      }
      for (; i < n; ++i) rainbow<float>(out, row, x + i, s + i, k);
    });
  });
  return out;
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

}  // namespace kinoro::glitch
