#pragma once
// The recipe's tape-audio treatment: macro sliders, optional advanced overrides
// (unset = derived from the macros), seed, amount and switch.

#include <cstdint>
#include <optional>

namespace audio {

struct AudioMacros {
  float bandwidth = 1.0f;
  float hiss = 0.0f;
  float wowFlutter = 0.0f;
  float saturation = 0.0f;
  float agc = 0.0f;
  float dropouts = 0.0f;
  float hum = 0.0f;
  float stereoWidth = 1.0f;

  bool operator==(const AudioMacros&) const = default;
};

struct AudioAdvanced {
  std::optional<float> lowCutHz;
  std::optional<float> highCutHz;
  std::optional<float> hissLevel;
  std::optional<float> modulationNoise;
  std::optional<float> wowDepth;
  std::optional<float> wowRateHz;
  std::optional<float> flutterDepth;
  std::optional<float> flutterRateHz;
  std::optional<float> drive;
  std::optional<float> agcTarget;
  std::optional<float> agcAttackMs;
  std::optional<float> agcReleaseMs;
  std::optional<float> dropoutRate;
  std::optional<float> dropoutMs;
  std::optional<float> humHz;
  std::optional<float> humLevel;

  bool operator==(const AudioAdvanced&) const = default;
};

struct AudioParams {
  AudioMacros macro;
  AudioAdvanced advanced;
  std::uint32_t seed = 1337;
  float amount = 1.0f;
  bool enabled = true;

  bool operator==(const AudioParams&) const = default;
};

}  // namespace audio
