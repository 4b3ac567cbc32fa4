/*
 * Holds the module's settings as plain value types whose members can be walked by name. Each
 * struct's static fields passes its members, with their text keys, to a callback, so one list can
 * serve reading and writing alike. VhsParams hands its three nested structs over whole, and the
 * callback has to go down into them itself. The enums get their text from enum_names, chosen by
 * the enum's type. Equality goes member by member, so a set override differs from an unset one
 * whatever value it holds.
 */
#pragma once
// Parameters of the VHS module: macro sliders, optional advanced overrides (unset =
// derived from the macros on every render), seed and tape condition.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kinoro/recipe/fields.h"

namespace kinoro::vhs {

// Video standard.
enum class Standard : std::uint8_t { Ntsc, Pal };
// Indexed by the enumerator's value: Ntsc is 0 and gives "ntsc", Pal is 1 and gives "pal". The
// order here must follow the enum.
inline constexpr std::array<std::string_view, 2> kStandardNames = {"ntsc", "pal"};
// Only the argument's type matters, as it selects the overload; its value is ignored. The span
// views a constant with static storage, so it stays valid after the call.
inline std::span<const std::string_view> enum_names(Standard) { return kStandardNames; }

// Tape speed; "none" is a set value, not an unset one.
enum class TapeSpeed : std::uint8_t { None, Sp, Lp, Ep };
// None comes first, so 0 reads "none" and 3 reads "ep". The size is written out: an enumerator
// added without raising it and adding a name would index past the end.
inline constexpr std::array<std::string_view, 4> kTapeSpeedNames = {"none", "sp", "lp", "ep"};
inline std::span<const std::string_view> enum_names(TapeSpeed) { return kTapeSpeedNames; }

// Values are kept exactly as assigned; nothing in this struct clamps them to a range.
struct VhsMacros {
  static constexpr std::string_view kStructName = "VhsMacros";
  static constexpr recipe::fields::Form kForm = recipe::fields::Form::Module;

  // A zero-filled struct is not the default one: this slider starts at 1, and noiseBalance and
  // snow start at 0.4 and 0.5.
  float signalQuality = 1.0f;
  float colorBleed = 0.0f;
  float tapeWear = 0.0f;
  float tracking = 0.0f;
  float noise = 0.0f;
  float jitter = 0.0f;
  float dropouts = 0.0f;
  float scanlines = 0.0f;
  float noiseBalance = 0.4f;
  float snow = 0.5f;

  // R is deduced as const or non-const from the object passed, so the callback gets read-only or
  // writable references from the same list. The callback is called many times, which is why f is
  // used as an lvalue and not forwarded.
  template <class R, class F>
  static void fields(R& r, F&& f) {
    // The key is a separate string, so renaming the member leaves the key as it was, while editing
    // the string changes what the callback sees.
    f("signalQuality", r.signalQuality);
    f("colorBleed", r.colorBleed);
    f("tapeWear", r.tapeWear);
    f("tracking", r.tracking);
    f("noise", r.noise);
    f("jitter", r.jitter);
    f("dropouts", r.dropouts);
    f("scanlines", r.scanlines);
    f("noiseBalance", r.noiseBalance);
    f("snow", r.snow);
  }

  // Plain float comparison: -0 equals 0, and a struct holding a NaN is not equal even to itself.
  bool operator==(const VhsMacros&) const = default;
};

// Every value optional: unset means derived from the macros.
struct VhsAdvanced {
  static constexpr std::string_view kStructName = "VhsAdvanced";
  static constexpr recipe::fields::Form kForm = recipe::fields::Form::Module;

  // Unset is distinct from Ntsc, although Ntsc has the value 0.
  std::optional<Standard> standard;
  std::optional<TapeSpeed> tapeSpeed;
  std::optional<float> lumaCutHz;
  std::optional<float> chromaCutHz;
  std::optional<float> lumaSmear;
  std::optional<float> ghosting;
  std::optional<float> vHold;
  std::optional<float> vHoldSpeed;
  std::optional<float> vHoldBar;
  std::optional<float> edgeWaveTop;
  std::optional<float> edgeWaveMiddle;
  std::optional<float> edgeWaveBottom;
  std::optional<float> ghostOffset;
  std::optional<float> sharpenIntensity;
  std::optional<float> ringingFrequency;
  std::optional<float> ringingPower;
  std::optional<float> ringingIntensity;
  std::optional<float> dotCrawl;
  std::optional<float> scanlineStrength;
  // Testing this optional in a condition asks whether it is set, not whether it is true: an
  // override of false is still present. The same goes for chromaVerticalBlend.
  std::optional<bool> interlace;
  std::optional<float> chromaDelayUs;
  std::optional<bool> chromaVerticalBlend;
  std::optional<float> chromaPhaseNoise;
  std::optional<float> chromaPhaseError;
  std::optional<float> chromaLoss;
  std::optional<float> saturationLoss;
  std::optional<float> lineHueDrift;
  std::optional<float> headSwitchHeight;
  std::optional<float> headSwitchOffset;
  std::optional<float> headSwitchShift;
  std::optional<float> headSwitchMidLine;
  std::optional<float> headSwitchJitter;
  std::optional<float> trackingHeight;
  std::optional<float> trackingWave;
  std::optional<float> trackingSnow;
  std::optional<float> trackingNoise;
  std::optional<float> edgeWaveIntensity;
  std::optional<float> edgeWaveSpeed;
  std::optional<float> edgeWaveFrequency;
  // A whole number, unlike the other edge wave values; 0 is a set value and does not mean unset.
  std::optional<std::uint32_t> edgeWaveDetail;
  std::optional<float> dropoutProbability;
  std::optional<float> dropoutLength;
  std::optional<float> dropoutThickness;
  std::optional<float> dropoutSoftness;
  std::optional<float> verticalJitter;
  std::optional<float> compositeNoise;
  std::optional<float> lumaNoise;
  std::optional<float> chromaNoise;
  std::optional<float> snowIntensity;
  std::optional<float> snowAnisotropy;
  std::optional<std::uint32_t> noiseDetail;
  std::optional<float> noiseBlacks;
  std::optional<float> noiseShadows;
  std::optional<float> noiseMids;
  std::optional<float> noiseHighlights;
  std::optional<float> noiseWhites;

  // The callback receives the optional itself, not the value inside, so it can tell an unset
  // override from one set to 0, and can clear it when the object is writable. A member left out of
  // this list would still count in operator== but would never reach a callback.
  template <class R, class F>
  static void fields(R& r, F&& f) {
    f("standard", r.standard);
    f("tapeSpeed", r.tapeSpeed);
    f("lumaCutHz", r.lumaCutHz);
    f("chromaCutHz", r.chromaCutHz);
    f("lumaSmear", r.lumaSmear);
    f("ghosting", r.ghosting);
    f("vHold", r.vHold);
    f("vHoldSpeed", r.vHoldSpeed);
    f("vHoldBar", r.vHoldBar);
    f("edgeWaveTop", r.edgeWaveTop);
    f("edgeWaveMiddle", r.edgeWaveMiddle);
    f("edgeWaveBottom", r.edgeWaveBottom);
    f("ghostOffset", r.ghostOffset);
    f("sharpenIntensity", r.sharpenIntensity);
    f("ringingFrequency", r.ringingFrequency);
    f("ringingPower", r.ringingPower);
    f("ringingIntensity", r.ringingIntensity);
    f("dotCrawl", r.dotCrawl);
    f("scanlineStrength", r.scanlineStrength);
    f("interlace", r.interlace);
    f("chromaDelayUs", r.chromaDelayUs);
    f("chromaVerticalBlend", r.chromaVerticalBlend);
    f("chromaPhaseNoise", r.chromaPhaseNoise);
    f("chromaPhaseError", r.chromaPhaseError);
    f("chromaLoss", r.chromaLoss);
    f("saturationLoss", r.saturationLoss);
    f("lineHueDrift", r.lineHueDrift);
    f("headSwitchHeight", r.headSwitchHeight);
    f("headSwitchOffset", r.headSwitchOffset);
    f("headSwitchShift", r.headSwitchShift);
    f("headSwitchMidLine", r.headSwitchMidLine);
    f("headSwitchJitter", r.headSwitchJitter);
    f("trackingHeight", r.trackingHeight);
    f("trackingWave", r.trackingWave);
    f("trackingSnow", r.trackingSnow);
    f("trackingNoise", r.trackingNoise);
    f("edgeWaveIntensity", r.edgeWaveIntensity);
    f("edgeWaveSpeed", r.edgeWaveSpeed);
    f("edgeWaveFrequency", r.edgeWaveFrequency);
    f("edgeWaveDetail", r.edgeWaveDetail);
    f("dropoutProbability", r.dropoutProbability);
    f("dropoutLength", r.dropoutLength);
    f("dropoutThickness", r.dropoutThickness);
    f("dropoutSoftness", r.dropoutSoftness);
    f("verticalJitter", r.verticalJitter);
    f("compositeNoise", r.compositeNoise);
    f("lumaNoise", r.lumaNoise);
    f("chromaNoise", r.chromaNoise);
    f("snowIntensity", r.snowIntensity);
    f("snowAnisotropy", r.snowAnisotropy);
    f("noiseDetail", r.noiseDetail);
    f("noiseBlacks", r.noiseBlacks);
    f("noiseShadows", r.noiseShadows);
    f("noiseMids", r.noiseMids);
    f("noiseHighlights", r.noiseHighlights);
    f("noiseWhites", r.noiseWhites);
  }

  // Two unset overrides are equal; an unset one and one set to 0 are not.
  bool operator==(const VhsAdvanced&) const = default;
};

// Slow periodic wear of the tape.
struct TapeCondition {
  static constexpr std::string_view kStructName = "TapeCondition";
  static constexpr recipe::fields::Form kForm = recipe::fields::Form::Module;

  // The period has a non-zero default of its own, so raising the amount alone already gives a
  // usable cycle of 12 seconds.
  float amount = 0.0f;
  float periodSeconds = 12.0f;

  template <class R, class F>
  static void fields(R& r, F&& f) {
    f("amount", r.amount);
    f("periodSeconds", r.periodSeconds);
  }

  // The period counts even while the amount is 0, so two conditions at rest can still be unequal.
  bool operator==(const TapeCondition&) const = default;
};

struct VhsParams {
  static constexpr std::string_view kStructName = "VhsParams";
  static constexpr recipe::fields::Form kForm = recipe::fields::Form::Module;

  VhsMacros macro;
  VhsAdvanced advanced;
  // A fixed default, so two untouched parameter sets compare equal.
  std::uint32_t seed = 1337;
  TapeCondition condition;

  // macro, advanced and condition arrive as structs with their own fields, and seed as a plain
  // number, so the callback must handle both kinds.
  template <class R, class F>
  static void fields(R& r, F&& f) {
    f("macro", r.macro);
    f("advanced", r.advanced);
    f("seed", r.seed);
    f("condition", r.condition);
  }

  // True when the parameters would leave a picture unchanged at any amount.
  bool is_neutral() const;

  bool operator==(const VhsParams&) const = default;
};

}  // namespace kinoro::vhs
