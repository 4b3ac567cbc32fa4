#pragma once
// When a value counts as at rest (doing nothing): the thresholds every neutrality test
// of the engine takes its numbers from, and the two record walks the parameter records'
// tests share. All comparisons are in 32-bit floats.

#include <initializer_list>
#include <string_view>

namespace kinoro::at_rest {

// Macros, strengths, amounts, the fill amount and the master mix at or below this do
// nothing (so negative values do nothing); basic tone and finish values do nothing while
// their magnitude stays below it.
inline constexpr float kTiny = 1e-6f;
// A source-format amount and the overlay's opacity and element strengths at or below
// this do nothing.
inline constexpr float kSmall = 1e-4f;
// A signal-quality or chroma-detail macro at or above this leaves the picture clean.
inline constexpr float kClean = 0.999f;

// True when a module's amount leaves the picture alone: at most kTiny (NaN too). Every
// module's entry returns at once on it, and the pipeline drops such a module.
inline bool amount_at_rest(float amount) { return !(amount > kTiny); }

// True when every value is at most kTiny.
inline bool all_at_rest(std::initializer_list<float> values) {
  for (float v : values) {
    if (!(v <= kTiny)) return false;
  }
  return true;
}

// True when every field of a record of float macros is at most kTiny.
template <class Rec>
bool macros_at_rest(const Rec& macros) {
  bool rest = true;
  Rec::fields(macros, [&](std::string_view, const float& v) { rest = rest && v <= kTiny; });
  return rest;
}

// True when no field of a record of optional values is set.
template <class Rec>
bool nothing_set(const Rec& overrides) {
  bool none = true;
  Rec::fields(overrides,
              [&](std::string_view, const auto& v) { none = none && !v.has_value(); });
  return none;
}

// The rule of a record with one quality macro that is clean at 1 (at least kClean), other
// macros at rest at 0 (at most kTiny) and a record of optional overrides (none set).
template <class Overrides>
bool clean_and_at_rest(float quality, std::initializer_list<float> macros,
                       const Overrides& overrides) {
  return quality >= kClean && all_at_rest(macros) && nothing_set(overrides);
}

}  // namespace kinoro::at_rest
