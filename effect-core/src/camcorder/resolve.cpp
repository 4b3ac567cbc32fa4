// From the block's macros, sensor and overrides to the effective values of one call.

#include "kinoro/common/numerics.h"
#include "stages.h"

namespace kinoro::camcorder {

// Turns one call's parameters into a plain set of effective values. Everything is read from the
// copy returned by recipe::fields::finite. Macros are clamped to 0..1 and scaled into automatic
// values, some chosen or replaced by sensor type, and a set override then takes the place of its
// automatic value. Overrides are not clamped here, so whatever reads the result must cope with
// values outside the automatic ranges.
CamcorderResolved resolve(const CamcorderParams& recipe_params) {
  const CamcorderParams params = recipe::fields::finite(recipe_params);
  const CamcorderMacros& m = params.macro;
  const CamcorderAdvanced& adv = params.advanced;
  const float s = num::clamp(m.sensorSmear, 0.0f, 1.0f);
  const float h = num::clamp(m.sharpening, 0.0f, 1.0f);
  const float c = num::clamp(m.chromaDetail, 0.0f, 1.0f);
  const float n = num::clamp(m.noise, 0.0f, 1.0f);
  const float l = num::clamp(m.lens, 0.0f, 1.0f);
  const float g = num::clamp(m.videoGamma, 0.0f, 1.0f);
  const float e = num::clamp(m.autoExposure, 0.0f, 1.0f);
  const float w = num::clamp(m.whiteBalance, 0.0f, 1.0f);
  // An unset sensor acts as OneCcd, so its saturation of 0.97 and moire of 0.45 apply even when
  // the block names no sensor.
  const Sensor sensor = adv.sensor.value_or(Sensor::OneCcd);

  // The bracketed differences are single-precision constants' differences, rounded once.
  constexpr float kThresholdSpan = 0.9f - 0.72f;
  constexpr float kDecaySpan = 0.9985f - 0.98f;
  constexpr float kRadiusSpan = 2.4f - 1.0f;
  constexpr float kKneeSpan = 0.95f - 0.62f;

  float saturation = 0.97f;
  if (sensor == Sensor::ThreeCcd) saturation = 1.12f;
  if (sensor == Sensor::Cmos) saturation = 1.02f;

  CamcorderResolved r{};
  r.smearStrength = adv.smearStrength.value_or(sensor == Sensor::Cmos ? 0.0f : 0.85f * s);
  // Runs against the macro: s = 0 gives about 0.9 and s = 1 gives 0.72, so more smear means a
  // lower threshold.
  r.smearThreshold = adv.smearThreshold.value_or(0.72f + kThresholdSpan * (1.0f - s));
  r.smearDecay = adv.smearDecay.value_or(0.98f + kDecaySpan * s);
  r.sharpenRadius = adv.sharpenRadius.value_or(1.0f + kRadiusSpan * h);
  r.sharpenAmount = adv.sharpenAmount.value_or(1.6f * h);
  r.sharpenHalo = adv.sharpenHalo.value_or(0.9f * h);
  r.chromaticAberration = adv.chromaticAberration.value_or(0.0035f * l);
  r.cornerSoftness = adv.cornerSoftness.value_or(0.75f * l);
  // Also falls as its macro rises, from 0.95 at g = 0 to about 0.62 at g = 1.
  r.kneePoint = adv.kneePoint.value_or(0.95f - kKneeSpan * g);
  r.kneeStrength = adv.kneeStrength.value_or(0.85f * g);
  r.blackCrush = adv.blackCrush.value_or(0.18f * g);
  r.noiseLuma = adv.noiseLuma.value_or(0.03f * n);
  r.noiseChroma = adv.noiseChroma.value_or(0.055f * n);
  r.noiseShadowBias = adv.noiseShadowBias.value_or(0.75f);
  r.saturation = adv.saturation.value_or(saturation);
  r.moire = adv.moire.value_or(sensor == Sensor::OneCcd ? 0.45f : 0.0f);
  r.registrationError = adv.registrationError.value_or(sensor == Sensor::ThreeCcd ? 0.35f : 0.0f);
  r.aeDepth = adv.aeDepth.value_or(0.22f * e);
  r.aeSpeed = adv.aeSpeed.value_or(1.4f);
  r.wbDepth = adv.wbDepth.value_or(0.09f * w);
  r.wbSpeed = adv.wbSpeed.value_or(0.5f);
  r.sensor = sensor;

  // Boundaries fall to the coarser choice.
  Subsampling sub = Subsampling::S411;
  // Tested from the highest bound down with strict comparisons, so 0.85 itself fails here and
  // lands on S422.
  if (c > 0.85f) {
    sub = Subsampling::Full;
  } else if (c > 0.6f) {
    sub = Subsampling::S422;
  } else if (c > 0.3f) {
    sub = Subsampling::S420;
  }
  r.subsampling = adv.subsampling.value_or(sub);
  return r;
}

}  // namespace kinoro::camcorder
