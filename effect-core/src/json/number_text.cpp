/*
 * Turns a binary floating-point number into its shortest decimal digits, and digits into text. The
 * two steps are separate: split_scientific reduces the library's scientific text to bare digits
 * and an exponent, and append_decimal lays such a pair out in plain or exponent notation, within
 * limits the caller chooses.
 */
#include "number_text.h"

#include <charconv>
#include <cstdlib>

namespace kinoro::json::detail {
namespace {

// Splits std::to_chars' scientific text ("-1.2345e+02") into digits and exponent.
template <class F>
Digits split_scientific(F x) {
  char buf[64];
  // Without a precision argument to_chars gives the shortest text that reads back as x in its own
  // type, which is why float is not widened to double first: 0.1f would gain digits.
  const auto result = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  Digits out;
  const char* p = buf;
  if (*p == '-') ++p;
  for (; p < result.ptr && *p != 'e'; ++p) {
    if (*p != '.') out.d[out.n++] = *p;
  }
  while (out.n > 1 && out.d[out.n - 1] == '0') --out.n;
  int exponent = 0;
  bool negative = false;
  if (p < result.ptr) {
    ++p;  // 'e'
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    for (; p < result.ptr; ++p) exponent = exponent * 10 + (*p - '0');
  }
  out.exponent = negative ? -exponent : exponent;
  return out;
}

}  // namespace

Digits shortest_digits(double x) { return split_scientific(x); }
Digits shortest_digits(float x) { return split_scientific(x); }

void append_decimal(std::string& out, bool negative, std::string_view digits, int exponent,
                    int plain_lo, int plain_hi) {
  if (negative) out += '-';
  const int n = static_cast<int>(digits.size());
  if (exponent >= plain_lo && exponent <= plain_hi) {
    // 480 has digits 48 and exponent 2, so 2 - 2 + 1 = 1 zero pads it to 480 before the ".0".
    if (exponent >= n - 1) {
      out += digits;
      out.append(static_cast<std::size_t>(exponent - n + 1), '0');
      out += ".0";
    } else if (exponent >= 0) {
      out += digits.substr(0, static_cast<std::size_t>(exponent + 1));
      out += '.';
      out += digits.substr(static_cast<std::size_t>(exponent + 1));
    } else {
      // 1.234e-5 gets 5 - 1 = 4 zeros after the point, giving 0.00001234.
      out += "0.";
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    }
    return;
  }
  out += digits[0];
  if (n > 1) {
    out += '.';
    out += digits.substr(1);
  }
  out += 'e';
  out += exponent < 0 ? '-' : '+';
  out += std::to_string(std::abs(exponent));
}

}  // namespace kinoro::json::detail
