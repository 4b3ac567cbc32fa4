// Exposure and white balance drifting slowly over time, and the sensor's tone: the knee
// that compresses highlights, the black crush and the chroma gain.

#include <cmath>

#include "kinoro/common/numerics.h"
#include "kinoro/common/pool.h"
#include "kinoro/noise/detail/noise.h"
#include "stages.h"

namespace kinoro::camcorder {

namespace {
// The three draws share the frame's seed and index 0, so only the salt separates exposure, red and
// blue; equal salts would make them drift in step.
constexpr std::uint32_t kExposureSalt = 0x00AE0001u;
constexpr std::uint32_t kRedSalt = 0x00BB0001u;
constexpr std::uint32_t kBlueSalt = 0x00BB0002u;
}  // namespace

DriftGains drift_gains(const CamcorderResolved& res, const Frame& f) {
  DriftGains g;
  if (res.aeDepth > 1e-5f) {
    const float n = noise::value_noise(f.t * res.aeSpeed, 0u, f.seed, kExposureSalt);
    // 2n − 1 turns noise from 0..1 into a swing about zero: depth 0.1, amount 1 and n = 0.75 give
    // a gain of 1.05.
    g.exposure = f.a * (res.aeDepth * (2.0f * n - 1.0f)) + 1.0f;
  }
  if (res.wbDepth > 1e-5f) {
    const float x = f.t * res.wbSpeed;
    const float nr = noise::value_noise(x, 0u, f.seed, kRedSalt);
    const float nb = noise::value_noise(x, 0u, f.seed, kBlueSalt);
    const float depth = f.a * res.wbDepth;
    g.red = 1.0f + (2.0f * nr - 1.0f) * depth;
    // The sign is opposite to red's, so equal noise in both pushes the picture towards warm or
    // cold: at depth 0.1, two draws of 0.75 give red 1.05 and blue 0.95.
    g.blue = 1.0f - (2.0f * nb - 1.0f) * depth;
  }
  return g;
}

TonePlan tone_plan(const CamcorderResolved& res, const Frame& f, const DriftGains& g) {
  TonePlan p;
  p.kp = num::clamp(res.kneePoint, 0.05f, 0.999f);
  p.ks = num::clamp(f.a * res.kneeStrength, 0.0f, 1.0f);
  p.bc = num::clamp(f.a * res.blackCrush, 0.0f, 0.9f);
  // The amount scales the distance from 1, so saturation 1.4 at amount 0.5 gives 1.2. Nothing
  // clamps the result.
  p.sat = f.a * (res.saturation - 1.0f) + 1.0f;
  p.curve = !(p.ks < 0.0001f && p.bc < 0.0001f);
  // Written as a negated "less than" so that a NaN saturation, which fails every comparison,
  // leaves the step on.
  p.sat_on = !(std::fabs(p.sat - 1.0f) < 0.0001f);
  p.on = !(std::fabs(g.exposure - 1.0f) < 1e-5f && std::fabs(g.red - 1.0f) < 1e-5f &&
           std::fabs(g.blue - 1.0f) < 1e-5f && !p.curve && !p.sat_on);
  p.gain_r = g.exposure * g.red;
  p.gain_g = g.exposure;
  p.gain_b = g.exposure * g.blue;
  // A divisor in the knee, hence the floor. With kp = 0.8 and ks = 1, an input of 1.0 comes out as
  // 0.9.
  p.knee_l = num::max_num(1.0f - p.kp, 0.001f);
  p.crush_range = num::max_num(1.0f - p.bc, 0.001f);
  return p;
}

namespace {

template <class V>
KN_LANE void tone_pixels(const TonePlan& p, float* row, std::size_t w) {
  each_block<V>(w, [&](auto width, std::size_t x) __attribute__((always_inline)) {
    using T = typename decltype(width)::type;
    Pixels<T> q = load_px<T>(row + x * 4);
    tone_px(p, q);
    store_px(row + x * 4, q);
  });
}

}  // namespace

void tone_row(const TonePlan& p, float* row, std::size_t w, lanes::Path path) {
  lanes::on_widest_path(path, [&](auto width) __attribute__((always_inline)) {
    tone_pixels<typename decltype(width)::type>(p, row, w);
  });
}

void apply_sensor_tone(ImageBuf& image, const CamcorderResolved& res, const Frame& f,
                       const DriftGains& g) {
  const TonePlan p = tone_plan(res, f, g);
  if (!p.on) return;
  const std::size_t w = image.width;
  float* data = image.data.data();
  const lanes::Path path = lanes::path();
  // Each job writes only its own row's w * 4 floats, so rows can run in any order.
  pool::parallel_rows(image.height, [&](std::size_t y) { tone_row(p, data + y * w * 4, w, path); });
}

}  // namespace kinoro::camcorder
