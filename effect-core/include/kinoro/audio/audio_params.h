/*
 * Holds the audio settings as plain values and lets generic code walk them by name. AudioParams
 * nests the macros and the overrides, and resolve() merges the two into one set of effective
 * settings. Each struct's static fields() hands a visitor every member with its key, so code using
 * it needs no member list of its own.
 */
#pragma once
// The recipe's tape-audio treatment: macro sliders, optional advanced overrides
// (unset = derived from the macros), seed, amount and switch.

#include <cstdint>
#include <optional>
#include <string_view>

#include "kinoro/recipe/fields.h"

namespace kinoro::audio {

// A forward declaration is enough to declare resolve(), but a caller needs the full type from its
// header.
struct ResolvedAudio;  // kinoro/audio/resolved_audio.h

struct AudioMacros {
  static constexpr std::string_view kStructName = "AudioMacros";
  static constexpr recipe::fields::Form kForm = recipe::fields::Form::Envelope;

  float bandwidth = 1.0f;
  float hiss = 0.0f;
  float wowFlutter = 0.0f;
  float saturation = 0.0f;
  float agc = 0.0f;
  float dropouts = 0.0f;
  float hum = 0.0f;
  float stereoWidth = 1.0f;

  // R is deduced, so a const object gives the visitor read-only members and a mutable one lets it
  // assign them. A new member must be added here too, or visitors miss it, although the defaulted
  // comparison picks it up.
  template <class R, class F>
  static void fields(R& r, F&& f) {
    f("bandwidth", r.bandwidth);
    f("hiss", r.hiss);
    f("wowFlutter", r.wowFlutter);
    f("saturation", r.saturation);
    f("agc", r.agc);
    f("dropouts", r.dropouts);
    f("hum", r.hum);
    f("stereoWidth", r.stereoWidth);
  }

  bool operator==(const AudioMacros&) const = default;
};

struct AudioAdvanced {
  static constexpr std::string_view kStructName = "AudioAdvanced";
  static constexpr recipe::fields::Form kForm = recipe::fields::Form::Envelope;

  // Unset differs from zero: a humLevel of 0 is an explicit override, while an empty one leaves
  // the value to the macros.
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

  template <class R, class F>
  static void fields(R& r, F&& f) {
    f("lowCutHz", r.lowCutHz);
    f("highCutHz", r.highCutHz);
    f("hissLevel", r.hissLevel);
    f("modulationNoise", r.modulationNoise);
    f("wowDepth", r.wowDepth);
    f("wowRateHz", r.wowRateHz);
    f("flutterDepth", r.flutterDepth);
    f("flutterRateHz", r.flutterRateHz);
    f("drive", r.drive);
    f("agcTarget", r.agcTarget);
    f("agcAttackMs", r.agcAttackMs);
    f("agcReleaseMs", r.agcReleaseMs);
    f("dropoutRate", r.dropoutRate);
    f("dropoutMs", r.dropoutMs);
    f("humHz", r.humHz);
    f("humLevel", r.humLevel);
  }

  // An unset override never equals a set one, even where both would resolve to the same number.
  bool operator==(const AudioAdvanced&) const = default;
};

struct AudioParams {
  static constexpr std::string_view kStructName = "AudioParams";
  static constexpr recipe::fields::Form kForm = recipe::fields::Form::Envelope;

  AudioMacros macro;
  AudioAdvanced advanced;
  std::uint32_t seed = 1337;
  float amount = 1.0f;
  bool enabled = true;

  // True when the treatment would leave every sample unchanged.
  bool is_neutral() const;
  // The effective settings: each explicit override, else the value derived from the macros.
  ResolvedAudio resolve() const;

  template <class R, class F>
  static void fields(R& r, F&& f) {
    f("macro", r.macro);
    f("advanced", r.advanced);
    f("seed", r.seed);
    f("amount", r.amount);
    f("enabled", r.enabled);
  }

  // Compares stored settings, not their effect: two disabled treatments with different seeds are
  // unequal.
  bool operator==(const AudioParams&) const = default;
};

}  // namespace kinoro::audio
