/*
 * Parses a JSON text into a Value in one forward pass, or reports the first fault with its line
 * and column. The value method looks at one byte and hands over to the reader for that kind, and
 * arrays and objects call back into it for their elements. Numbers gather a 64-bit significand and
 * a decimal exponent, and become a double only when an integer kind cannot hold them. All readers
 * share the offset i_, and each returns false once error_ is set, which ends the whole parse.
 */
#include "kinoro/json/parse.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>

#include "decimal.h"
#include "utf8.h"

namespace kinoro::json {
namespace {

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

// Would value * 10 + digit exceed max?
template <class T>
constexpr bool overflows(T value, T digit, T max) {
  // Compares against max / 10 so that the product is never formed and cannot wrap. For the 64-bit
  // maximum 18446744073709551615, the value 1844674407370955161 still accepts the digit 5 but not
  // 6.
  return value >= max / 10 && (value > max / 10 || digit > max % 10);
}

// Takes an int so that the -1 peek returns at the end of the text is simply not a digit.
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// A recursive-descent reader over the bytes of the text. Every fault records its
// message and the position of a byte offset p: either the current offset (the fault
// shows once the byte was consumed) or one past the byte looked at but not consumed.
class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  bool document(Value& out) {
    // The whole text must be one value: after it, only whitespace may remain.
    if (!value(out)) return false;
    skip_whitespace();
    if (i_ < s_.size()) return fail_peek("trailing characters");
    return true;
  }

  // Moves the message out, so it can be taken once, after document has failed.
  std::string take_error() { return std::move(error_); }

 private:
  // The cast keeps bytes from 0x80 up positive, so -1 can mean only the end of the text.
  int peek() const { return i_ < s_.size() ? static_cast<unsigned char>(s_[i_]) : -1; }
  bool at_end() const { return i_ >= s_.size(); }

  void skip_whitespace() {
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') break;
      ++i_;
    }
  }

  // Lines are counted from the start of the text only when a fault occurs, so successful parsing
  // pays nothing for positions. The column is the number of bytes before p on its line; when the
  // byte just before p is a newline, the result is column 0 of the next line.
  bool fail_at(const char* message, std::size_t p) {
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t k = 0; k < p; ++k) {
      if (s_[k] == '\n') {
        ++line;
        line_start = k + 1;
      }
    }
    error_ = message;
    error_ += " at line ";
    error_ += std::to_string(line);
    error_ += " column ";
    error_ += std::to_string(p - line_start);
    return false;
  }
  // The fault shows at the last byte consumed.
  bool fail(const char* message) { return fail_at(message, i_); }
  // The fault shows at the byte looked at (not consumed), or at the end of the text.
  bool fail_peek(const char* message) {
    return fail_at(message, i_ < s_.size() ? i_ + 1 : s_.size());
  }

  bool value(Value& out) {
    skip_whitespace();
    if (at_end()) return fail_peek("EOF while parsing a value");
    // The literal cases consume their first letter here and leave the rest to ident; for a digit
    // nothing is consumed, as number reads the first digit itself with or without a sign before
    // it.
    switch (s_[i_]) {
      case 'n':
        ++i_;
        if (!ident("ull")) return false;
        out = Value();
        return true;
      case 't':
        ++i_;
        if (!ident("rue")) return false;
        out = Value::boolean(true);
        return true;
      case 'f':
        ++i_;
        if (!ident("alse")) return false;
        out = Value::boolean(false);
        return true;
      case '-':
        ++i_;
        return number(false, out);
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9':
        return number(true, out);
      case '"': {
        ++i_;
        std::string s;
        if (!string(s)) return false;
        out = Value::string(std::move(s));
        return true;
      }
      case '[':
        // The count starts at kMaxDepth + 1 and reaching 0 fails, so kMaxDepth containers may be
        // open at once. It bounds the recursion and with it the stack. The depth is given back
        // only on success, as a failure ends the parse anyway.
        if (--remaining_depth_ == 0) return fail_peek("recursion limit exceeded");
        ++i_;
        if (!array(out)) return false;
        ++remaining_depth_;
        return true;
      case '{':
        if (--remaining_depth_ == 0) return fail_peek("recursion limit exceeded");
        ++i_;
        if (!object(out)) return false;
        ++remaining_depth_;
        return true;
      default:
        return fail_peek("expected value");
    }
  }

  bool ident(std::string_view rest) {
    for (char expected : rest) {
      // Running out of text and a wrong letter differ: "nul" is an EOF error, while "nulx" is
      // reported at the x, which has been consumed.
      if (at_end()) return fail("EOF while parsing a value");
      if (s_[i_++] != expected) return fail("expected ident");
    }
    return true;
  }

  bool array(Value& out) {
    Value::Array items;
    bool first = true;
    for (;;) {
      skip_whitespace();
      if (at_end()) return fail_peek("EOF while parsing a list");
      const char c = s_[i_];
      // Closes an empty array or one whose last element has just been read; a bracket straight
      // after a comma is caught further down as a trailing comma.
      if (c == ']') {
        ++i_;
        break;
      }
      // Before the first element no comma is expected, so for "[,]" the comma goes on to value,
      // which rejects it with "expected value".
      if (first) {
        first = false;
      } else if (c == ',') {
        ++i_;
        skip_whitespace();
        if (at_end()) return fail_peek("EOF while parsing a value");
        if (s_[i_] == ']') return fail_peek("trailing comma");
      } else {
        return fail_peek("expected `,` or `]`");
      }
      // The element is parsed in place. The reference stays valid because nested arrays fill their
      // own vectors, and items does not grow until value returns.
      items.emplace_back();
      if (!value(items.back())) return false;
    }
    out = Value::array(std::move(items));
    return true;
  }

  bool object(Value& out) {
    Value::Object members;
    bool first = true;
    for (;;) {
      skip_whitespace();
      if (at_end()) return fail_peek("EOF while parsing an object");
      int c = peek();
      if (c == '}') {
        ++i_;
        break;
      }
      if (c == ',' && !first) {
        ++i_;
        skip_whitespace();
        // After the comma c must be read again; peek gives -1 at the end of the text, which the
        // checks below report as EOF.
        c = peek();
      } else if (first) {
        first = false;
      } else {
        return fail_peek("expected `,` or `}`");
      }
      // Reached with a closing brace only after a comma, since the test at the top of the loop has
      // already taken the other closing braces.
      if (c == '}') return fail_peek("trailing comma");
      if (c < 0) return fail_peek("EOF while parsing a value");
      if (c != '"') return fail_peek("key must be a string");
      ++i_;
      std::string key;
      if (!string(key)) return false;
      skip_whitespace();
      if (at_end()) return fail_peek("EOF while parsing an object");
      if (s_[i_] != ':') return fail_peek("expected `:`");
      ++i_;
      Value member;
      if (!value(member)) return false;
      // A repeated key keeps the value of its last occurrence.
      members.insert_or_assign(std::move(key), std::move(member));
    }
    out = Value::object(std::move(members));
    return true;
  }

  // The opening quote is consumed; reads up to and including the closing quote.
  bool string(std::string& out) {
    for (;;) {
      const std::size_t start = i_;
      // Runs of plain ASCII are found first and appended in one go; the loop stops at a quote, a
      // backslash, a control character or a byte from 0x80 up, each handled below.
      while (i_ < s_.size()) {
        const unsigned char b = static_cast<unsigned char>(s_[i_]);
        if (b == '"' || b == '\\' || b < 0x20 || b >= 0x80) break;
        ++i_;
      }
      out.append(s_.data() + start, i_ - start);
      if (at_end()) return fail("EOF while parsing a string");
      const unsigned char b = static_cast<unsigned char>(s_[i_]);
      if (b == '"') {
        ++i_;
        return true;
      }
      if (b == '\\') {
        ++i_;
        if (!escape(out)) return false;
      } else if (b < 0x20) {
        ++i_;
        return fail("control character (\\u0000-\\u001F) found while parsing a string");
      } else if (!utf8_sequence(out)) {
        return false;
      }
    }
  }

  // Copies one well-formed multi-byte UTF-8 sequence; a malformed one is reported at
  // the byte that breaks it, so no invalid text ever reaches a parsed string.
  bool utf8_sequence(std::string& out) {
    const std::size_t start = i_;
    const unsigned char lead = static_cast<unsigned char>(s_[i_++]);
    int continuation = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the first continuation byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      continuation = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      continuation = 2;
      if (lead == 0xE0) lo = 0xA0;  // no overlong forms
      if (lead == 0xED) hi = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      continuation = 3;
      if (lead == 0xF0) lo = 0x90;
      if (lead == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
      return fail("invalid unicode code point");
    }
    for (int k = 0; k < continuation; ++k) {
      if (at_end()) return fail("EOF while parsing a string");
      const unsigned char b = static_cast<unsigned char>(s_[i_++]);
      // The narrowed range applies to the first continuation byte alone and is then widened to
      // 80..BF. For ED A0 80 the A0 exceeds 9F, so the surrogate is rejected at its second byte.
      if (b < lo || b > hi) return fail("invalid unicode code point");
      lo = 0x80;
      hi = 0xBF;
    }
    // Appended only once complete, so a sequence that breaks off adds no bytes to the string.
    out.append(s_.data() + start, i_ - start);
    return true;
  }

  // The backslash is consumed.
  bool escape(std::string& out) {
    if (at_end()) return fail("EOF while parsing a string");
    switch (s_[i_++]) {
      case '"': out += '"'; return true;
      case '\\': out += '\\'; return true;
      case '/': out += '/'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': return unicode_escape(out);
      default: return fail("invalid escape");
    }
  }

  bool hex4(std::uint32_t& n) {
    // i_ never exceeds the size, so the subtraction cannot wrap. With fewer than four bytes left
    // the offset moves to the end, and the error points there.
    if (s_.size() - i_ < 4) {
      i_ = s_.size();
      return fail("EOF while parsing a string");
    }
    n = 0;
    bool ok = true;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[i_ + static_cast<std::size_t>(k)];
      std::uint32_t d;
      if (c >= '0' && c <= '9') {
        d = static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        d = static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        d = static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        ok = false;
        d = 0;
      }
      n = n * 16 + d;
    }
    // All four bytes are consumed before a bad digit is reported, so the column is that of the
    // fourth one wherever the bad digit stands.
    i_ += 4;
    if (!ok) return fail("invalid escape");
    return true;
  }


  // "\u" is consumed. Surrogates must come as a leading-trailing pair of escapes.
  bool unicode_escape(std::string& out) {
    std::uint32_t n;
    if (!hex4(n)) return false;
    if (n >= 0xDC00 && n <= 0xDFFF) return fail("lone leading surrogate in hex escape");
    if (n < 0xD800 || n > 0xDBFF) {
      detail::append_utf8(out, n);
      return true;
    }
    // A leading surrogate means nothing alone: the next two bytes must start a second escape, and
    // any other text ends in an error.
    for (char expected : {'\\', 'u'}) {
      if (at_end()) return fail("EOF while parsing a string");
      if (s_[i_++] != expected) return fail("unexpected end of hex escape");
    }
    std::uint32_t n2;
    if (!hex4(n2)) return false;
    if (n2 < 0xDC00 || n2 > 0xDFFF) return fail("lone leading surrogate in hex escape");
    // Each half carries ten bits. For D83D and DE00: 0x3D << 10 is 0xF400, joined with 0x200 it is
    // 0xF600, and adding 0x10000 gives U+1F600.
    detail::append_utf8(out, (((n - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
    return true;
  }

  // The minus sign, if any, is consumed.
  bool number(bool positive, Value& out) {
    if (at_end()) return fail("EOF while parsing a value");
    const char c = s_[i_++];
    if (c == '0') {
      // A leading zero must stand alone, so 01 is refused at its second digit, while 0, 0.5 and
      // 0e1 go on.
      if (is_digit(peek())) return fail_peek("invalid number");
      return after_integer(positive, 0, out);
    }
    if (c < '1' || c > '9') return fail("invalid number");
    std::uint64_t significand = static_cast<std::uint64_t>(c - '0');
    while (is_digit(peek())) {
      const std::uint64_t digit = static_cast<std::uint64_t>(s_[i_] - '0');
      // The digit that does not fit is left unconsumed, so long_integer counts it as the first one
      // that scales.
      if (overflows(significand, digit, kU64Max)) return long_integer(positive, significand, out);
      ++i_;
      significand = significand * 10 + digit;
    }
    return after_integer(positive, significand, out);
  }

  // Without a point or exponent the number stays an integer where it can. -0 becomes a double
  // because an integer would lose the sign, and so does a negative below -2^63.
  bool after_integer(bool positive, std::uint64_t significand, Value& out) {
    const int c = peek();
    if (c == '.') return fraction(positive, significand, 0, false, out);
    if (c == 'e' || c == 'E') return exponent(positive, significand, 0, out);
    if (positive) {
      out = Value::uint(significand);
    } else if (significand == 0) {
      out = Value::number(-0.0);
    } else if (significand <= (std::uint64_t{1} << 63)) {
      // The unsigned subtraction wraps modulo 2^64, so 2^63 converts to the smallest int64 without
      // negating a signed number, which would overflow.
      out = Value::negint(static_cast<std::int64_t>(0 - significand));
    } else {
      out = Value::number(-static_cast<double>(significand));
    }
    return true;
  }

  // The integer part did not fit: its remaining digits only scale the value.
  bool long_integer(bool positive, std::uint64_t significand, Value& out) {
    std::int64_t exp = 0;
    while (is_digit(peek())) {
      ++i_;
      ++exp;
    }
    const int c = peek();
    if (c == '.') return fraction(positive, significand, exp, true, out);
    if (c == 'e' || c == 'E') return exponent(positive, significand, exp, out);
    return finish_float(positive, significand, exp, out);
  }

  // At the point. Fraction digits join the significand while it has room; once a digit
  // has been dropped, every later digit is dropped too.
  bool fraction(bool positive, std::uint64_t significand, std::int64_t exp, bool dropping,
                Value& out) {
    ++i_;
    std::size_t digits = 0;
    while (is_digit(peek())) {
      const std::uint64_t digit = static_cast<std::uint64_t>(s_[i_] - '0');
      ++i_;
      ++digits;
      if (dropping || overflows(significand, digit, kU64Max)) {
        dropping = true;
        continue;
      }
      significand = significand * 10 + digit;
      --exp;
    }
    // At least one digit must follow the point, so "1." and "1.e5" are errors; dropped digits
    // count too.
    if (digits == 0) {
      return fail_peek(at_end() ? "EOF while parsing a value" : "invalid number");
    }
    const int c = peek();
    if (c == 'e' || c == 'E') return exponent(positive, significand, exp, out);
    return finish_float(positive, significand, exp, out);
  }

  // At the exponent letter.
  bool exponent(bool positive, std::uint64_t significand, std::int64_t start_exp, Value& out) {
    ++i_;
    bool positive_exp = true;
    if (peek() == '+') {
      ++i_;
    } else if (peek() == '-') {
      ++i_;
      positive_exp = false;
    }
    if (at_end()) return fail("EOF while parsing a value");
    const char c = s_[i_++];
    if (!is_digit(c)) return fail("invalid number");
    std::int32_t exp = c - '0';
    constexpr std::int32_t kI32Max = std::numeric_limits<std::int32_t>::max();
    while (is_digit(peek())) {
      const std::int32_t digit = s_[i_] - '0';
      ++i_;
      // The exponent is held in 32 bits, so the digit that would pass 2147483647 ends the
      // accumulation. The remaining digits are still consumed before returning zero, or they would
      // be reported as trailing characters.
      if (overflows(exp, digit, kI32Max)) {
        // Too many exponent digits: zero, or out of range for a growing value.
        if (significand != 0 && positive_exp) return fail("number out of range");
        while (is_digit(peek())) ++i_;
        out = Value::number(positive ? 0.0 : -0.0);
        return true;
      }
      exp = exp * 10 + digit;
    }
    // Computed in 64 bits, because start_exp grows with the number of digits in the text and the
    // sum could leave the 32-bit range.
    const std::int64_t total = positive_exp ? start_exp + exp : start_exp - exp;
    return finish_float(positive, significand, total, out);
  }

  bool finish_float(bool positive, std::uint64_t significand, std::int64_t exp, Value& out) {
    double d;
    // Fails only when the result is infinite; one too small for a double becomes zero and is
    // accepted.
    if (!detail::f64_from_parts(positive, significand, exp, d)) return fail("number out of range");
    out = Value::number(d);
    return true;
  }

  // A view, not a copy: the text must outlive the parser.
  std::string_view s_;
  std::size_t i_ = 0;
  int remaining_depth_ = kMaxDepth + 1;
  std::string error_;
};

}  // namespace

// Parses into a local value and moves it to out only on success, so a failed parse leaves out as
// it was; error is written only on failure.
bool parse(std::string_view text, Value& out, std::string& error) {
  Parser parser(text);
  Value v;
  if (!parser.document(v)) {
    error = parser.take_error();
    return false;
  }
  out = std::move(v);
  return true;
}

}  // namespace kinoro::json
