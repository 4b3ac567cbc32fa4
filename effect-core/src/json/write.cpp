#include "kinoro/json/write.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

#include "decimal.h"
#include "kinoro/json/messages.h"
#include "number_text.h"

namespace kinoro::json {
namespace {

std::uint64_t bits_of(double d) {
  std::uint64_t u;
  std::memcpy(&u, &d, sizeof u);
  return u;
}

bool reads_back(std::string_view text, double x) {
  const std::optional<double> back = detail::read_float_text(text);
  return back.has_value() && bits_of(*back) == bits_of(x);
}

// The text of significand × 10^k as the parser reads it: every digit of the significand
// kept (trailing zeros change how the parser computes the value), point after the first.
std::string significand_text(bool negative, std::uint64_t significand, int k) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, significand).ptr;
  const int n = static_cast<int>(end - digits);
  std::string out;
  if (negative) out += '-';
  out += digits[0];
  if (n > 1) {
    out += '.';
    out.append(digits + 1, end);
  }
  const int e = k + n - 1;
  out += 'e';
  out += e < 0 ? '-' : '+';
  out += std::to_string(e < 0 ? -e : e);
  return out;
}

// The parser assembles a double from a 64-bit significand and one power of ten, which
// for long or extreme numbers can miss the correctly rounded value by a bit. Looks for
// a significand and exponent that it reads back as exactly x. Every double the parser
// produced has one (its own text); a double it never produces may have none.
std::optional<std::string> search_round_trip(double x) {
  const bool negative = std::signbit(x);
  const double ax = std::fabs(x);
  const int e10 = static_cast<int>(std::floor(std::log10(ax)));
  for (int digits = 1; digits <= 20; ++digits) {
    const int k = e10 - (digits - 1);
    const long double scaled = static_cast<long double>(ax) * std::pow(10.0L, -k);
    if (!(scaled >= 1.0L && scaled < 18446744073709551614.0L)) continue;
    // The parser turns the significand into a double first, so only significands that
    // are doubles matter: walk outwards over neighbouring doubles.
    const double centre = static_cast<double>(static_cast<std::uint64_t>(scaled + 0.5L));
    double up = centre;
    double down = centre;
    for (int j = 0; j < 8; ++j) {
      for (double candidate : {up, down}) {
        if (candidate < 1.0 || candidate >= 18446744073709551616.0) continue;
        std::string text = significand_text(negative, static_cast<std::uint64_t>(candidate), k);
        if (reads_back(text, x)) return text;
      }
      up = std::nextafter(up, INFINITY);
      down = std::nextafter(down, 0.0);
    }
  }
  return std::nullopt;
}

void append_i64(std::string& out, std::int64_t i) {
  char buf[24];
  const auto end = std::to_chars(buf, buf + sizeof buf, i).ptr;
  out.append(buf, end);
}

// A double that the parser reads back to the same bits; null when not finite (JSON
// has no such number).
void append_f64(std::string& out, double x) {
  if (!std::isfinite(x)) {
    out += "null";
    return;
  }
  std::string text = format_double(x);
  if (!reads_back(text, x)) {
    if (std::optional<std::string> found = search_round_trip(x)) text = std::move(*found);
  }
  out += text;
}

}  // namespace

void append_f32(std::string& out, float x) {
  if (std::isnan(x)) {
    out += "null";
    return;
  }
  if (std::isinf(x)) {
    // Beyond the float range, so it reads back as the same infinity.
    out += x < 0 ? "-1e+39" : "1e+39";
    return;
  }
  if (x == 0.0f) {
    out += std::signbit(x) ? "-0.0" : "0.0";
    return;
  }
  const detail::Digits digits = detail::shortest_digits(x);
  detail::append_decimal(out, x < 0, digits.view(), digits.exponent, -6, 12);
}

void append_u64(std::string& out, std::uint64_t u) {
  char buf[24];
  const auto end = std::to_chars(buf, buf + sizeof buf, u).ptr;
  out.append(buf, end);
}

void append_string(std::string& out, std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(s.data() + run, s.size() - run);
  out += '"';
}

Writer::Writer(Layout layout) : layout_(layout) { out_.reserve(128); }

void Writer::member_prefix() {
  if (layout_ == Layout::Pretty) {
    out_ += first_member_ ? "\n" : ",\n";
    out_.append(2 * static_cast<std::size_t>(depth_), ' ');
  } else if (!first_member_) {
    out_ += ',';
  }
  first_member_ = false;
}

void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
  } else if (depth_ > 0) {
    member_prefix();
  }
}

void Writer::open(char bracket) {
  before_value();
  out_ += bracket;
  ++depth_;
  first_member_ = true;
}

void Writer::close(char bracket) {
  if (depth_ > 0) --depth_;  // an unmatched close still writes its bracket, nothing worse
  if (layout_ == Layout::Pretty && !first_member_) {
    out_ += '\n';
    out_.append(2 * static_cast<std::size_t>(depth_), ' ');
  }
  out_ += bracket;
  // The closed container is itself a member of the one around it.
  first_member_ = false;
}

void Writer::begin_object() { open('{'); }
void Writer::end_object() { close('}'); }
void Writer::begin_array() { open('['); }
void Writer::end_array() { close(']'); }

void Writer::key(std::string_view k) {
  member_prefix();
  append_string(out_, k);
  out_ += layout_ == Layout::Pretty ? ": " : ":";
  after_key_ = true;
}

void Writer::null() {
  before_value();
  out_ += "null";
}

void Writer::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
}

void Writer::u64(std::uint64_t u) {
  before_value();
  append_u64(out_, u);
}

void Writer::f32(float x) {
  before_value();
  append_f32(out_, x);
}

void Writer::string(std::string_view s) {
  before_value();
  append_string(out_, s);
}

void Writer::value(const Value& v) {
  switch (v.kind()) {
    case Kind::Null: null(); return;
    case Kind::Bool: boolean(v.as_bool()); return;
    case Kind::UInt: u64(v.as_uint()); return;
    case Kind::NegInt:
      before_value();
      append_i64(out_, v.as_negint());
      return;
    case Kind::Float:
      before_value();
      append_f64(out_, v.as_float());
      return;
    case Kind::String: string(v.as_string()); return;
    case Kind::Array:
      begin_array();
      for (const Value& item : v.as_array()) value(item);
      end_array();
      return;
    case Kind::Object:
      begin_object();
      for (const auto& [k, member] : v.as_object()) {
        key(k);
        value(member);
      }
      end_object();
      return;
  }
}

std::string to_compact_text(const Value& v) {
  Writer w(Writer::Layout::Compact);
  w.value(v);
  return w.take();
}

}  // namespace kinoro::json
