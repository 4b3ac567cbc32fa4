// Exposure and white balance drifting slowly over time, and the sensor's tone: the knee
// that compresses highlights, the black crush and the chroma gain.

#include <cmath>

#include "kinoro/common/numerics.h"
#include "kinoro/common/pool.h"
#include "kinoro/noise/noise.h"
#include "stages.h"

namespace kinoro::camcorder {

namespace {
constexpr std::uint32_t kExposureSalt = 0x00AE0001u;
constexpr std::uint32_t kRedSalt = 0x00BB0001u;
constexpr std::uint32_t kBlueSalt = 0x00BB0002u;
constexpr std::size_t kToneChunk = 4096;  // pixels per pool job
}  // namespace

DriftGains drift_gains(const CamcorderResolved& res, const Frame& f) {
  DriftGains g;
  if (res.aeDepth > 1e-5f) {
    const float n = noise::value_noise(f.t * res.aeSpeed, 0u, f.seed, kExposureSalt);
    g.exposure = f.a * (res.aeDepth * (2.0f * n - 1.0f)) + 1.0f;
  }
  if (res.wbDepth > 1e-5f) {
    const float x = f.t * res.wbSpeed;
    const float nr = noise::value_noise(x, 0u, f.seed, kRedSalt);
    const float nb = noise::value_noise(x, 0u, f.seed, kBlueSalt);
    const float depth = f.a * res.wbDepth;
    g.red = 1.0f + (2.0f * nr - 1.0f) * depth;
    g.blue = 1.0f - (2.0f * nb - 1.0f) * depth;
  }
  return g;
}

void apply_sensor_tone(ImageBuf& image, const CamcorderResolved& res, const Frame& f,
                       const DriftGains& g) {
  const float kp = num::clamp(res.kneePoint, 0.05f, 0.999f);
  const float ks = num::clamp(f.a * res.kneeStrength, 0.0f, 1.0f);
  const float bc = num::clamp(f.a * res.blackCrush, 0.0f, 0.9f);
  const float sat = f.a * (res.saturation - 1.0f) + 1.0f;
  const bool curve = !(ks < 0.0001f && bc < 0.0001f);
  const bool sat_on = !(std::fabs(sat - 1.0f) < 0.0001f);
  if (std::fabs(g.exposure - 1.0f) < 1e-5f && std::fabs(g.red - 1.0f) < 1e-5f &&
      std::fabs(g.blue - 1.0f) < 1e-5f && !curve && !sat_on) {
    return;
  }
  const float gain_r = g.exposure * g.red;
  const float gain_g = g.exposure;
  const float gain_b = g.exposure * g.blue;
  const float knee_l = num::max_num(1.0f - kp, 0.001f);
  const float crush_range = num::max_num(1.0f - bc, 0.001f);
  auto tone = [&](float v) {
    v = num::max_num(v, 0.0f);
    if (v > kp) {
      const float d = v - kp;
      v = kp + (knee_l * (d / knee_l)) / ((d * ks) / knee_l + 1.0f);
    }
    return num::max_num((v - bc) / crush_range, 0.0f);
  };
  float* data = image.data.data();
  pool::parallel_for_chunks(image.width * image.height, kToneChunk,
                            [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      float* px = data + i * 4;
      float r = px[0] * gain_r;
      float gg = px[1] * gain_g;
      float b = px[2] * gain_b;
      if (curve) {
        r = tone(r);
        gg = tone(gg);
        b = tone(b);
      }
      if (sat_on) {
        Ycc c = to_ycc(r, gg, b);
        c.cb = c.cb * sat;
        c.cr = c.cr * sat;
        from_ycc(c, px);
      } else {
        px[0] = r;
        px[1] = gg;
        px[2] = b;
      }
    }
  });
}

}  // namespace kinoro::camcorder
