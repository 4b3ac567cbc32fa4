/*
 * Builds the texts of decoding errors from a parsed value and a description of what was expected.
 * The type and value messages go through describe, which names the kind and shows scalars, sending
 * doubles to format_double and strings to quote_string. Quoting decodes UTF-8 one code point at a
 * time and then copies it, shortens it to a backslash escape or writes it in hex. Nothing is kept
 * between calls.
 */
#include "kinoro/json/messages.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "escaped_ranges.h"
#include "number_text.h"
#include "utf8.h"

namespace kinoro::json {
namespace {

// A binary search, so kEscapedRanges must be sorted and its ranges must not overlap; a code point
// in the gap between two ranges fails the final first <= cp test.
bool is_escaped_code_point(std::uint32_t cp) {
  const auto* begin = std::begin(detail::kEscapedRanges);
  const auto* end = std::end(detail::kEscapedRanges);
  // The first range whose last code point is not below cp.
  const auto* it = std::lower_bound(begin, end, cp, [](const detail::CodeRange& r, std::uint32_t c) {
    return r.last < c;
  });
  return it != end && it->first <= cp;
}

// Decodes one UTF-8 sequence at s[i]; a malformed byte decodes as U+FFFD alone.
std::uint32_t decode_utf8(std::string_view s, std::size_t& i) {
  const unsigned char lead = static_cast<unsigned char>(s[i]);
  int extra = 0;
  std::uint32_t cp = 0;
  std::uint32_t min = 0;
  if (lead < 0x80) {
    ++i;
    return lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, cp = lead & 0x1Fu, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, cp = lead & 0x0Fu, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, cp = lead & 0x07u, min = 0x10000;
  } else {
    // Only the bad byte is skipped, so i still advances and the bytes after it are decoded on
    // their own.
    ++i;
    return 0xFFFD;
  }
  // The lead byte counts among those left: a three-byte sequence with two bytes remaining gives 2
  // <= 2 and is malformed.
  if (s.size() - i <= static_cast<std::size_t>(extra)) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k <= extra; ++k) {
    const unsigned char b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3Fu);
  }
  // min catches overlong forms: E0 80 80 decodes to 0, below 0x800.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += static_cast<std::size_t>(extra) + 1;
  return cp;
}

void append_hex_escape(std::string& out, std::uint32_t cp) {
  static const char kHex[] = "0123456789abcdef";
  out += "\\u{";
  int shift = 20;
  while (shift > 0 && ((cp >> shift) & 0xF) == 0) shift -= 4;
  for (; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 0xF];
  out += '}';
}

}  // namespace

std::string format_double(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  if (x == 0.0) return std::signbit(x) ? "-0.0" : "0.0";
  // Zero, infinity and NaN have returned by now, as shortest_digits requires. Exponents from -5 to
  // 15 print plainly, so 1e15 becomes 1000000000000000.0 and 1e16 becomes 1e+16.
  const detail::Digits digits = detail::shortest_digits(x);
  std::string out;
  detail::append_decimal(out, x < 0, digits.view(), digits.exponent, -5, 15);
  return out;
}

std::string quote_string(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    const std::uint32_t cp = decode_utf8(s, i);
    // A continue here starts the next turn of the while loop, so these characters skip the hex
    // escape test below the switch.
    switch (cp) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case 0: out += "\\0"; continue;
      default: break;
    }
    const bool escaped = cp < 0x20 || cp == 0x7F || (cp >= 0x80 && is_escaped_code_point(cp));
    if (escaped) {
      append_hex_escape(out, cp);
    } else {
      detail::append_utf8(out, cp);
    }
  }
  out += '"';
  return out;
}

std::string describe(const Value& v) {
  switch (v.kind()) {
    case Kind::Null: return "null";
    case Kind::Bool: return v.as_bool() ? "boolean `true`" : "boolean `false`";
    case Kind::UInt: return "integer `" + std::to_string(v.as_uint()) + "`";
    case Kind::NegInt: return "integer `" + std::to_string(v.as_negint()) + "`";
    case Kind::Float: return "floating point `" + format_double(v.as_float()) + "`";
    case Kind::String: return "string " + quote_string(v.as_string());
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return "null";
}

// An empty list gives an empty string; two names are joined by "or", and from three on they follow
// "one of" with commas.
std::string names_list(const std::string_view* names, std::size_t count) {
  std::string out;
  const auto tick = [&out](std::string_view name) {
    out += '`';
    out += name;
    out += '`';
  };
  if (count == 0) return out;
  if (count == 1) {
    tick(names[0]);
  } else if (count == 2) {
    tick(names[0]);
    out += " or ";
    tick(names[1]);
  } else {
    out += "one of ";
    for (std::size_t k = 0; k < count; ++k) {
      if (k > 0) out += ", ";
      tick(names[k]);
    }
  }
  return out;
}

std::string names_list(std::initializer_list<std::string_view> names) {
  return names_list(names.begin(), names.size());
}

std::string invalid_type(const Value& found, std::string_view expected) {
  std::string out = "invalid type: " + describe(found) + ", expected ";
  out += expected;
  return out;
}

std::string invalid_value(const Value& found, std::string_view expected) {
  std::string out = "invalid value: " + describe(found) + ", expected ";
  out += expected;
  return out;
}

std::string invalid_length(std::size_t n, std::string_view expected) {
  std::string out = "invalid length " + std::to_string(n) + ", expected ";
  out += expected;
  return out;
}

std::string missing_field(std::string_view key) {
  std::string out = "missing field `";
  out += key;
  out += '`';
  return out;
}

// names is inserted verbatim, so the caller supplies the ticks and separators, as names_list does.
std::string unknown_variant(std::string_view text, std::string_view names) {
  std::string out = "unknown variant `";
  out += text;
  out += "`, expected ";
  out += names;
  return out;
}

}  // namespace kinoro::json
