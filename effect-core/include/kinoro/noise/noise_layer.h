/*
 * Holds the settings of one grain layer as a plain aggregate whose members can be walked by name.
 * The static visitor hands a callable each setting's text key with a reference to the member, so
 * code that reads, writes or lists settings needs no member list of its own. For a setting of an
 * enumeration type, the callable can pass the value to enum_names to get the accepted spellings.
 * The record keeps whatever values it is given: no range is enforced here.
 */
#pragma once
// Parameters of the grain module: one flat record describing a noise layer.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kinoro/recipe/fields.h"

namespace kinoro::noise {

// Statistical distribution of the grain values.
enum class Distribution : std::uint8_t { Gaussian, Uniform, PoissonLike, SaltPepper, Fbm };
// Entry i spells the enumerator of value i, so PoissonLike, value 2, is "poissonLike". Reordering
// the enumerators means reordering this list too; with too few entries it would still compile,
// leaving empty names at the end.
inline constexpr std::array<std::string_view, 5> kDistributionNames = {"gaussian", "uniform", "poissonLike", "saltPepper", "fbm"};
// The argument only selects the overload by its type; its value is ignored. The returned span
// stays valid because the array has static storage.
inline std::span<const std::string_view> enum_names(Distribution) { return kDistributionNames; }

// Shape of a grain.
enum class Shape : std::uint8_t { Round, Clumped, HorizontalStreak, Needle };
inline constexpr std::array<std::string_view, 4> kShapeNames = {"round", "clumped", "horizontalStreak", "needle"};
inline std::span<const std::string_view> enum_names(Shape) { return kShapeNames; }

// Tonal range that receives grain.
enum class Placement : std::uint8_t { Everywhere, Shadows, Midtones, Highlights, Custom };
inline constexpr std::array<std::string_view, 5> kPlacementNames = {"everywhere", "shadows", "midtones", "highlights", "custom"};
inline std::span<const std::string_view> enum_names(Placement) { return kPlacementNames; }

// How grain is blended onto the picture.
enum class BlendMode : std::uint8_t { SoftLight, Overlay, Add, Multiply };
inline constexpr std::array<std::string_view, 4> kBlendModeNames = {"softLight", "overlay", "add", "multiply"};
inline std::span<const std::string_view> enum_names(BlendMode) { return kBlendModeNames; }

struct NoiseLayer {
  static constexpr std::string_view kStructName = "NoiseLayer";
  static constexpr recipe::fields::Form kForm = recipe::fields::Form::Module;

  float intensity = 0.0f;
  float scale = 1.0f;
  Distribution distribution = Distribution::Gaussian;
  Shape shape = Shape::Round;
  float roughness = 0.5f;
  std::uint32_t octaves = 1;
  float anisotropy = 0.0f;
  float angle = 0.0f;
  float monochrome = 1.0f;
  float channelCorrelation = 0.0f;
  recipe::fields::Triple perChannelIntensity = {1.0f, 1.0f, 1.0f};
  recipe::fields::Triple perChannelSize = {1.0f, 1.0f, 1.0f};
  float shadowAmount = 1.0f;
  float midtoneAmount = 1.0f;
  float highlightAmount = 1.0f;
  Placement placement = Placement::Everywhere;
  float customLow = 0.0f;
  float customHigh = 1.0f;
  float customSoftness = 0.25f;
  bool customInvert = false;
  BlendMode blend = BlendMode::SoftLight;
  std::uint32_t seed = 1337;
  bool scaleWithImage = true;
  std::uint32_t holdFrames = 1;
  float temporalSpeed = 1.0f;

  // R is deduced, so a const layer gives f const references for reading and a mutable one gives
  // references it can assign through. f must accept each member type used here: float, bool,
  // std::uint32_t, Triple and the enumerations. A new member needs a line here, or visitors will
  // miss it.
  template <class R, class F>
  static void fields(R& r, F&& f) {
    f("intensity", r.intensity);
    f("scale", r.scale);
    f("distribution", r.distribution);
    f("shape", r.shape);
    f("roughness", r.roughness);
    f("octaves", r.octaves);
    f("anisotropy", r.anisotropy);
    f("angle", r.angle);
    f("monochrome", r.monochrome);
    f("channelCorrelation", r.channelCorrelation);
    f("perChannelIntensity", r.perChannelIntensity);
    f("perChannelSize", r.perChannelSize);
    f("shadowAmount", r.shadowAmount);
    f("midtoneAmount", r.midtoneAmount);
    f("highlightAmount", r.highlightAmount);
    f("placement", r.placement);
    f("customLow", r.customLow);
    f("customHigh", r.customHigh);
    f("customSoftness", r.customSoftness);
    f("customInvert", r.customInvert);
    f("blend", r.blend);
    f("seed", r.seed);
    f("scaleWithImage", r.scaleWithImage);
    f("holdFrames", r.holdFrames);
    f("temporalSpeed", r.temporalSpeed);
  }

  // True when the layer would leave a picture unchanged at any amount (defined by the
  // grain module, src/grain/neutral.cpp).
  bool is_neutral() const;

  // Compares member by member, including any that fields does not list; a NaN in a float makes a
  // layer unequal even to itself.
  bool operator==(const NoiseLayer&) const = default;
};

}  // namespace kinoro::noise
