#pragma once
// The effective tape-audio settings on which the processor runs: every macro-derived or
// overridden value, resolved once per processor.

namespace kinoro::audio {

struct ResolvedAudio {
  float lowCutHz = 0.0f;
  float highCutHz = 0.0f;
  float hissLevel = 0.0f;
  float modulationNoise = 0.0f;
  float wowDepth = 0.0f;
  float wowRateHz = 0.0f;
  float flutterDepth = 0.0f;
  float flutterRateHz = 0.0f;
  float drive = 0.0f;
  float agc = 0.0f;
  float agcTarget = 0.0f;
  float agcAttackMs = 0.0f;
  float agcReleaseMs = 0.0f;
  float dropoutRate = 0.0f;
  float dropoutMs = 0.0f;
  float humHz = 0.0f;
  float humLevel = 0.0f;
  float stereoWidth = 0.0f;

  bool operator==(const ResolvedAudio&) const = default;
};

}  // namespace kinoro::audio
