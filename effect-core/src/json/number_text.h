#pragma once
// Decimal digit strings and their two layouts, shared by the message texts and the
// writer.

#include <string>
#include <string_view>

namespace kinoro::json::detail {

// The shortest digits that read back (correctly rounded) as x, with no trailing zero,
// and the decimal exponent of the first digit: x = d1.d2...dn × 10^exponent.
// x must be finite and non-zero; the sign is ignored.
struct Digits {
  char d[24];
  int n = 0;
  int exponent = 0;
  std::string_view view() const { return {d, static_cast<std::size_t>(n)}; }
};
Digits shortest_digits(double x);
Digits shortest_digits(float x);

// Appends d1.d2...dn × 10^exponent: plain notation ("480.0", "0.08") when exponent lies
// in plain_lo..plain_hi, else exponent notation ("1e+16", "1.5e-6").
void append_decimal(std::string& out, bool negative, std::string_view digits, int exponent,
                    int plain_lo, int plain_hi);

}  // namespace kinoro::json::detail
