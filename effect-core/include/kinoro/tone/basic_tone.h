#pragma once
// The recipe's basic tone correction, applied in linear light before every module.

#include <string_view>

#include "kinoro/recipe/fields.h"

namespace kinoro::tone {

struct BasicTone {
  static constexpr std::string_view kStructName = "BasicTone";
  static constexpr recipe::fields::Form kForm = recipe::fields::Form::Envelope;

  float exposure = 0.0f;
  float contrast = 0.0f;
  float highlights = 0.0f;
  float shadows = 0.0f;
  float whites = 0.0f;
  float blacks = 0.0f;
  float contrastPivot = 0.5f;

  template <class R, class F>
  static void fields(R& r, F&& f) {
    f("exposure", r.exposure);
    f("contrast", r.contrast);
    f("highlights", r.highlights);
    f("shadows", r.shadows);
    f("whites", r.whites);
    f("blacks", r.blacks);
    f("contrastPivot", r.contrastPivot);
  }

  // True when every slider except the pivot is at rest (magnitude below 1e-6): the
  // picture is then left exactly as it is. Defined with the tone code (tone.cpp).
  bool is_neutral() const;

  bool operator==(const BasicTone&) const = default;
};

}  // namespace kinoro::tone
