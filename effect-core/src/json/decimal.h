#pragma once
// Assembling a double from the decimal parts the parser gathered. Shared by the parser
// and by the writer, which checks that the text it writes reads back to the same bits.

#include <cstdint>
#include <optional>
#include <string_view>

namespace kinoro::json::detail {

// significand × 10^exponent with one multiply or divide by the nearest double power
// of ten (exponents below -308 divide by 1e308 first, repeatedly). Returns false when
// the result is infinite; a result too small for a double becomes zero.
bool f64_from_parts(bool positive, std::uint64_t significand, std::int64_t exponent,
                    double& out);

// Reads `text` as one whole JSON floating-point number with the parser's algorithm;
// nullopt when the text is not exactly one number or not of the floating-point kind.
std::optional<double> read_float_text(std::string_view text);

}  // namespace kinoro::json::detail
