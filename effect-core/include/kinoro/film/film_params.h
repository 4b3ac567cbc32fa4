/*
 * Holds the film module's settings as plain values in three nested structs and gives each struct
 * one walk over its members. A caller passes an object and a callable to the static fields
 * function, which hands over name and member pairs in declaration order. The outer struct passes
 * its two inner blocks as whole objects, so the callable has to descend into them itself. Nothing
 * here limits a value or fills in an unset override.
 */
#pragma once
// Parameters of the film module: macro sliders, optional advanced overrides (unset =
// derived from the macros on every render) and seed.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kinoro/recipe/fields.h"

namespace kinoro::film {

struct FilmMacros {
  static constexpr std::string_view kStructName = "FilmMacros";
  static constexpr recipe::fields::Form kForm = recipe::fields::Form::Module;

  float halation = 0.0f;
  float bloom = 0.0f;
  float dust = 0.0f;
  float scratches = 0.0f;
  float lightLeak = 0.0f;
  float gateWeave = 0.0f;
  float softness = 0.0f;
  float flicker = 0.0f;

  // R is deduced from the argument, so a const object yields const members and a mutable one
  // yields members the callable can write. A new member must be added here too, or the walk skips
  // it while equality still compares it.
  template <class R, class F>
  static void fields(R& r, F&& f) {
    f("halation", r.halation);
    f("bloom", r.bloom);
    f("dust", r.dust);
    f("scratches", r.scratches);
    f("lightLeak", r.lightLeak);
    f("gateWeave", r.gateWeave);
    f("softness", r.softness);
    f("flicker", r.flicker);
  }

  bool operator==(const FilmMacros&) const = default;
};

// Every value optional: unset means derived from the macros.
struct FilmAdvanced {
  static constexpr std::string_view kStructName = "FilmAdvanced";
  static constexpr recipe::fields::Form kForm = recipe::fields::Form::Module;

  // An optional keeps "unset" apart from zero: an override set to 0.0f is a real value and does
  // not fall back to the macros.
  std::optional<float> halationThreshold;
  std::optional<float> halationRadius;
  std::optional<float> halationWarmth;
  std::optional<float> bloomThreshold;
  std::optional<float> bloomRadius;
  std::optional<float> dustDensity;
  std::optional<float> dustSize;
  std::optional<float> scratchCount;
  std::optional<float> scratchWidth;
  std::optional<float> scratchDrift;
  std::optional<float> leakHue;
  std::optional<float> leakSoftness;
  std::optional<float> weaveAmount;
  std::optional<float> weaveSpeed;
  std::optional<float> softnessRadius;
  std::optional<float> flickerDepth;

  template <class R, class F>
  static void fields(R& r, F&& f) {
    f("halationThreshold", r.halationThreshold);
    f("halationRadius", r.halationRadius);
    f("halationWarmth", r.halationWarmth);
    f("bloomThreshold", r.bloomThreshold);
    f("bloomRadius", r.bloomRadius);
    f("dustDensity", r.dustDensity);
    f("dustSize", r.dustSize);
    f("scratchCount", r.scratchCount);
    f("scratchWidth", r.scratchWidth);
    f("scratchDrift", r.scratchDrift);
    f("leakHue", r.leakHue);
    f("leakSoftness", r.leakSoftness);
    f("weaveAmount", r.weaveAmount);
    f("weaveSpeed", r.weaveSpeed);
    f("softnessRadius", r.softnessRadius);
    f("flickerDepth", r.flickerDepth);
  }

  // Two unset overrides are equal, but unset and 0.0f differ.
  bool operator==(const FilmAdvanced&) const = default;
};

struct FilmParams {
  static constexpr std::string_view kStructName = "FilmParams";
  static constexpr recipe::fields::Form kForm = recipe::fields::Form::Module;

  FilmMacros macro;
  FilmAdvanced advanced;
  std::uint32_t seed = 35;

  // The callable meets three different types here, two structs and an integer, so it must be
  // generic or overloaded.
  template <class R, class F>
  static void fields(R& r, F&& f) {
    f("macro", r.macro);
    f("advanced", r.advanced);
    f("seed", r.seed);
  }

  // True when the parameters would leave a picture unchanged at any amount.
  bool is_neutral() const;

  // Compares both blocks and the seed, so two blocks that differ only in seed are unequal. A NaN
  // in any float makes a block unequal even to itself.
  bool operator==(const FilmParams&) const = default;
};

}  // namespace kinoro::film
