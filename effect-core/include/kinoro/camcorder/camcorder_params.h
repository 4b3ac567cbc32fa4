/*
 * Holds the camcorder's settings as plain value records that can be walked by name. Each record
 * has a static fields() that hands a visitor every member's name and a reference to it, so code
 * such as the at_rest walks can work on a record without knowing its members. CamcorderParams
 * nests the macros and the overrides beside the seed, and its walk passes those two on as whole
 * records. A member must therefore be both declared and listed in its record's walk.
 */
#pragma once
// Parameters of the camcorder module: macro sliders, optional advanced overrides
// (unset = derived from the macros on every render) and seed.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kinoro/recipe/fields.h"

namespace kinoro::camcorder {

// Sensor type.
enum class Sensor : std::uint8_t { OneCcd, ThreeCcd, Cmos };
// In the order of the enumerators, so that a value is also its name's index: Sensor::ThreeCcd is 1
// and kSensorNames[1] is "threeCcd". Raising the size without adding a name would leave an empty
// last entry.
inline constexpr std::array<std::string_view, 3> kSensorNames = {"oneCcd", "threeCcd", "cmos"};
// The argument's value is ignored; its type alone picks the overload.
inline std::span<const std::string_view> enum_names(Sensor) { return kSensorNames; }

// Chroma subsampling.
enum class Subsampling : std::uint8_t { Full, S422, S420, S411 };
inline constexpr std::array<std::string_view, 4> kSubsamplingNames = {"full", "s422", "s420", "s411"};
inline std::span<const std::string_view> enum_names(Subsampling) { return kSubsamplingNames; }

struct CamcorderMacros {
  static constexpr std::string_view kStructName = "CamcorderMacros";
  static constexpr recipe::fields::Form kForm = recipe::fields::Form::Module;

  float sensorSmear = 0.0f;
  float sharpening = 0.0f;
  // Rests at 1, unlike the other macros, which rest at 0, so at_rest::macros_at_rest would not
  // find a default record at rest.
  float chromaDetail = 1.0f;
  float noise = 0.0f;
  float lens = 0.0f;
  float videoGamma = 0.0f;
  float autoExposure = 0.0f;
  float whiteBalance = 0.0f;

  // R is deduced with its constness, so one walk serves both reading and writing. The same visitor
  // object takes every call, which lets it gather a result across the fields.
  template <class R, class F>
  static void fields(R& r, F&& f) {
    f("sensorSmear", r.sensorSmear);
    f("sharpening", r.sharpening);
    f("chromaDetail", r.chromaDetail);
    f("noise", r.noise);
    f("lens", r.lens);
    f("videoGamma", r.videoGamma);
    f("autoExposure", r.autoExposure);
    f("whiteBalance", r.whiteBalance);
  }

  bool operator==(const CamcorderMacros&) const = default;
};

// Every value optional: unset means derived from the macros.
struct CamcorderAdvanced {
  static constexpr std::string_view kStructName = "CamcorderAdvanced";
  static constexpr recipe::fields::Form kForm = recipe::fields::Form::Module;

  std::optional<Sensor> sensor;
  std::optional<Subsampling> subsampling;
  std::optional<float> smearStrength;
  std::optional<float> smearThreshold;
  std::optional<float> smearDecay;
  std::optional<float> sharpenRadius;
  std::optional<float> sharpenAmount;
  std::optional<float> sharpenHalo;
  std::optional<float> chromaticAberration;
  std::optional<float> cornerSoftness;
  std::optional<float> kneePoint;
  std::optional<float> kneeStrength;
  std::optional<float> blackCrush;
  std::optional<float> noiseLuma;
  std::optional<float> noiseChroma;
  std::optional<float> noiseShadowBias;
  std::optional<float> saturation;
  std::optional<float> moire;
  std::optional<float> registrationError;
  std::optional<float> aeDepth;
  std::optional<float> aeSpeed;
  std::optional<float> wbDepth;
  std::optional<float> wbSpeed;

  // Every member passed here must be an optional, since at_rest::nothing_set calls has_value() on
  // each. One left out would still count in == but be missed by that test.
  template <class R, class F>
  static void fields(R& r, F&& f) {
    f("sensor", r.sensor);
    f("subsampling", r.subsampling);
    f("smearStrength", r.smearStrength);
    f("smearThreshold", r.smearThreshold);
    f("smearDecay", r.smearDecay);
    f("sharpenRadius", r.sharpenRadius);
    f("sharpenAmount", r.sharpenAmount);
    f("sharpenHalo", r.sharpenHalo);
    f("chromaticAberration", r.chromaticAberration);
    f("cornerSoftness", r.cornerSoftness);
    f("kneePoint", r.kneePoint);
    f("kneeStrength", r.kneeStrength);
    f("blackCrush", r.blackCrush);
    f("noiseLuma", r.noiseLuma);
    f("noiseChroma", r.noiseChroma);
    f("noiseShadowBias", r.noiseShadowBias);
    f("saturation", r.saturation);
    f("moire", r.moire);
    f("registrationError", r.registrationError);
    f("aeDepth", r.aeDepth);
    f("aeSpeed", r.aeSpeed);
    f("wbDepth", r.wbDepth);
    f("wbSpeed", r.wbSpeed);
  }

  // An unset value differs from any set one, even one equal to what the macros would give.
  bool operator==(const CamcorderAdvanced&) const = default;
};

struct CamcorderParams {
  static constexpr std::string_view kStructName = "CamcorderParams";
  static constexpr recipe::fields::Form kForm = recipe::fields::Form::Module;

  CamcorderMacros macro;
  CamcorderAdvanced advanced;
  std::uint32_t seed = 2003;

  template <class R, class F>
  static void fields(R& r, F&& f) {
    // The visitor receives a record here, not a number, and must walk into it itself.
    f("macro", r.macro);
    f("advanced", r.advanced);
    f("seed", r.seed);
  }

  // True when the parameters would leave a picture unchanged at any amount.
  bool is_neutral() const;

  bool operator==(const CamcorderParams&) const = default;
};

}  // namespace kinoro::camcorder
