/*
 * Scales a decimal significand by a power of ten in double arithmetic, and separately reads a
 * float by running the JSON parser over its text.
 */
#include "decimal.h"

#include <cmath>

#include "kinoro/json/parse.h"
#include "kinoro/json/value.h"
#include "pow10.h"

namespace kinoro::json::detail {

bool f64_from_parts(bool positive, std::uint64_t significand, std::int64_t exponent,
                    double& out) {
  double f = static_cast<double>(significand);
  for (;;) {
    // Negating after the cast to unsigned keeps the most negative exponent from overflowing.
    const std::uint64_t magnitude = exponent < 0 ? 0 - static_cast<std::uint64_t>(exponent)
                                                 : static_cast<std::uint64_t>(exponent);
    if (magnitude <= 308) {
      if (exponent >= 0) {
        f *= kPow10[magnitude];
        if (std::isinf(f)) return false;
      } else {
        f /= kPow10[magnitude];
      }
      break;
    }
    // Zero stays zero under any scaling, so a huge exponent of either sign ends here.
    if (f == 0.0) break;
    if (exponent >= 0) return false;
    // Only exponents below -308 get here: -400 divides by 1e308, then by kPow10[92].
    f /= 1e308;
    exponent += 308;
  }
  out = positive ? f : -f;
  return true;
}

// A value of any kind but Float gives nullopt, as a failed parse does; the error text is dropped.
std::optional<double> read_float_text(std::string_view text) {
  Value v;
  std::string error;
  if (!parse(text, v, error) || v.kind() != Kind::Float) return std::nullopt;
  return v.as_float();
}

}  // namespace kinoro::json::detail
