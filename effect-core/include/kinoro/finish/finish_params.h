#pragma once
// Parameters of the finish module: vignette, fade, saturation and three-range tints.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kinoro/recipe/fields.h"

namespace kinoro::finish {

struct FinishParams {
  static constexpr std::string_view kStructName = "FinishParams";
  static constexpr recipe::fields::Form kForm = recipe::fields::Form::Module;

  float vignette = 0.0f;
  float vignetteRadius = 0.65f;
  float vignetteSoftness = 0.55f;
  float fade = 0.0f;
  float saturation = 1.0f;
  recipe::fields::Triple shadowTint = {1.0f, 1.0f, 1.0f};
  recipe::fields::Triple midtoneTint = {1.0f, 1.0f, 1.0f};
  recipe::fields::Triple highlightTint = {1.0f, 1.0f, 1.0f};
  float tintAmount = 0.0f;

  template <class R, class F>
  static void fields(R& r, F&& f) {
    f("vignette", r.vignette);
    f("vignetteRadius", r.vignetteRadius);
    f("vignetteSoftness", r.vignetteSoftness);
    f("fade", r.fade);
    f("saturation", r.saturation);
    f("shadowTint", r.shadowTint);
    f("midtoneTint", r.midtoneTint);
    f("highlightTint", r.highlightTint);
    f("tintAmount", r.tintAmount);
  }

  // True when the parameters would leave a picture unchanged at any amount.
  bool is_neutral() const;

  bool operator==(const FinishParams&) const = default;
};

}  // namespace kinoro::finish
