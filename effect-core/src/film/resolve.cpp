// Effective values of a film block and the values fixed for one frame. Pure: the same
// block, frame, amount and time always give the same plan.

#include <algorithm>
#include <cmath>
#include <optional>

#include "film_stages.h"
#include "kinoro/common/numerics.h"
#include "kinoro/noise/detail/noise.h"

namespace kinoro::film {
namespace {

// Salts of the features whose values are fixed per frame.
constexpr std::uint32_t kSaltWeaveX = 0x5EA1;
constexpr std::uint32_t kSaltWeaveY = 0x5EA2;
constexpr std::uint32_t kSaltFlickerJitter = 0xF11C;
constexpr std::uint32_t kSaltFlickerWave = 0xF11D;
constexpr std::uint32_t kSaltLeakEdge = 0x1EA6;
constexpr std::uint32_t kSaltLeakDrift = 0x1EA7;
constexpr std::uint32_t kSaltLeakStrength = 0x1EA8;
constexpr std::uint32_t kSaltLeakOffset = 0x1EA9;

// Seconds of one light-leak cycle.
constexpr float kLeakCycle = 5.5f;

float pick(const std::optional<float>& set, float automatic) {
  return set.has_value() ? *set : automatic;
}

float unit(float x) { return num::clamp(x, 0.0f, 1.0f); }

// A blur radius in whole pixels: rounded half away from zero, negative and NaN giving 0,
// saturating far beyond any frame (the blurs limit it to the frame anyway).
std::uint32_t whole_pixels(float x) { return num::to_u32(num::round_away(x)); }

}  // namespace

FilmResolved resolve(const FilmParams& recipe_params) {
  const FilmParams p = recipe::fields::finite(recipe_params);
  const FilmMacros& m = p.macro;
  const FilmAdvanced& adv = p.advanced;
  FilmResolved r;
  r.halation = unit(m.halation);
  r.halationThreshold = pick(adv.halationThreshold, 0.8f - unit(m.halation) * 0.25f);
  r.halationRadius = pick(adv.halationRadius, m.halation * 0.03f + 0.01f);
  r.halationWarmth = pick(adv.halationWarmth, 0.8f);
  r.bloom = unit(m.bloom);
  r.bloomThreshold = pick(adv.bloomThreshold, 0.85f - unit(m.bloom) * 0.25f);
  r.bloomRadius = pick(adv.bloomRadius, m.bloom * 0.09f + 0.03f);
  r.dustDensity = pick(adv.dustDensity, (m.dust * m.dust) * 0.00022f);
  r.dustSize = pick(adv.dustSize, m.dust * 2.2f + 0.9f);
  r.scratchCount = pick(adv.scratchCount, m.scratches * 3.2f);
  r.scratchWidth = pick(adv.scratchWidth, m.scratches * 1.8f + 0.8f);
  r.scratchDrift = pick(adv.scratchDrift, m.scratches * 0.0022f + 0.0006f);
  r.lightLeak = unit(m.lightLeak);
  r.leakHue = pick(adv.leakHue, 0.05f);
  r.leakSoftness = pick(adv.leakSoftness, 0.55f);
  r.weaveAmount = pick(adv.weaveAmount, m.gateWeave * 0.006f);
  r.weaveSpeed = pick(adv.weaveSpeed, 2.2f);
  r.softnessRadius = pick(adv.softnessRadius, m.softness * 0.004f);
  r.flickerDepth = pick(adv.flickerDepth, m.flicker * 0.14f);
  return r;
}

std::int32_t scratch_limit(std::size_t width) {
  const std::size_t most = std::max<std::size_t>(width, kScratchLayers);
  return static_cast<std::int32_t>(std::min<std::size_t>(most, INT32_MAX));
}

float frac1(float x) {
  const float f = x - std::trunc(x);
  return f < 0.0f ? f + 1.0f : f;
}

float leak_envelope(float phase) {
  // At a phase of exactly 1 the sine of the single-precision π is a hair below 0, whose
  // power is not a number; the event has ended there, so the envelope is 0.
  return std::pow(num::max_num(std::sin(phase * 3.1415927f), 0.0f), 1.6f);
}

FilmFrame plan_frame(const FilmParams& params, std::int64_t frame, float amount, float time,
                     std::size_t width, std::size_t height) {
  FilmFrame fr;
  fr.r = resolve(params);
  const FilmResolved& r = fr.r;
  fr.a = num::min_num(amount, 4.0f);
  fr.t = time;
  fr.L = static_cast<float>(std::max(width, height));
  fr.seed = params.seed;
  fr.f = static_cast<std::uint32_t>(frame);
  fr.width = width;
  fr.height = height;
  const float a = fr.a;
  const float t = fr.t;
  const float L = fr.L;
  const std::uint32_t seed = fr.seed;

  // Gate weave: the offsets are needed by the scratches even when the weave is too small
  // to draw.
  fr.weavePx = (a * r.weaveAmount) * L;
  const float phase = t * r.weaveSpeed;
  fr.dx = fr.weavePx * (2.0f * noise::value_noise(phase, 0, seed, kSaltWeaveX) - 1.0f);
  fr.dy = fr.weavePx * (2.0f * noise::value_noise(0.8f * phase, 0, seed, kSaltWeaveY) - 1.0f);
  fr.weave = fr.weavePx > 0.02f;

  // Flicker: a new jitter every frame over a slow wave of three lattice steps a second.
  fr.flicker = r.flickerDepth > 1e-4f;
  if (fr.flicker) {
    const float jitter = 2.0f * noise::hash01(fr.f, 0, 0, seed, kSaltFlickerJitter) - 1.0f;
    const float wave = 2.0f * noise::value_noise(3.0f * t, 0, seed, kSaltFlickerWave) - 1.0f;
    fr.flickerGain = 1.0f + a * ((0.4f * jitter + 0.6f * wave) * r.flickerDepth);
  }

  fr.softRadius = whole_pixels(a * r.softnessRadius * L);
  fr.halation = a * r.halation > 1e-4f;
  fr.halationRadius = std::max(whole_pixels(r.halationRadius * L), 1u);
  fr.bloom = a * r.bloom > 1e-4f;
  fr.bloomRadius = std::max(whole_pixels(r.bloomRadius * L), 1u);

  // Light leak: two overlapping events half a cycle apart, worked out once per frame.
  fr.leakAmount = a * r.lightLeak;
  fr.leak = fr.leakAmount > 1e-4f;
  if (fr.leak) {
    const float u = t / kLeakCycle;
    const float k = std::floor(u);
    const float drift = noise::value_noise(0.35f * t, 0, seed, kSaltLeakDrift);
    fr.events[0].index = num::to_i32(k);
    fr.events[0].phase = frac1((u - k) + 0.0f);
    fr.events[1].index = num::to_i32(k + 1.0f);
    fr.events[1].phase = frac1((u - (k + 1.0f)) + 0.5f);
    for (LeakEvent& e : fr.events) {
      const auto idx = static_cast<std::uint32_t>(e.index);
      e.edge = num::to_i32(4.0f * noise::hash01(idx, 0, 0, seed, kSaltLeakEdge));
      e.envelope = leak_envelope(e.phase);
      e.strength =
          e.envelope * (noise::hash01(idx, 1, 0, seed, kSaltLeakStrength) * 0.9f + 0.45f);
      e.offset = noise::hash01(idx, 2, 0, seed, kSaltLeakOffset);
      e.pos = frac1(drift + e.offset);
    }
  }

  fr.scratchCount = std::min(num::to_i32(num::round_away(a * r.scratchCount)), scratch_limit(width));
  fr.dust = a * r.dustDensity > 1e-7f;
  return fr;
}

}  // namespace kinoro::film
