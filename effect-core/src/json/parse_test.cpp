/*
 * Checks the parser's results and its exact error texts, including line and column. Two helpers
 * run the parser, one expecting failure and returning the message, the other expecting success and
 * returning the value. The tests go from syntax faults and nesting depth to number kinds, the
 * rounding of doubles, strings and objects, and end with the promise that a failed parse does not
 * touch its output.
 */
#include "kinoro/json/parse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace kinoro::json {
namespace {

// Uses EXPECT rather than ASSERT because ASSERT needs a function returning void. If the text
// parses after all, the failure is recorded and the error comes back empty, so the comparison in
// the caller fails as well.
std::string parse_error(std::string_view text) {
  Value v;
  std::string error;
  EXPECT_FALSE(parse(text, v, error)) << text;
  return error;
}

Value parse_ok(std::string_view text) {
  Value v;
  std::string error;
  EXPECT_TRUE(parse(text, v, error)) << text << " -> " << error;
  return v;
}

// The raw bits make the comparison exact: == would accept -0.0 for 0.0. memcpy reads them without
// breaking the aliasing rules.
std::uint64_t bits(double d) {
  std::uint64_t u;
  std::memcpy(&u, &d, sizeof u);
  return u;
}

struct SyntaxCase {
  std::string text;
  std::string message;
};

TEST(Parse, SyntaxMessagesAndPositions) {
  const SyntaxCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{\"name\": \"x\"} x", "trailing characters at line 1 column 15"},
      {"{\n\"a\": tru\n}", "expected ident at line 3 column 0"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"fals", "EOF while parsing a value at line 1 column 4"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[1, ", "EOF while parsing a value at line 1 column 4"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"+1", "expected value at line 1 column 1"},
      {".5", "expected value at line 1 column 1"},
      {"]", "expected value at line 1 column 1"},
      {"[}", "expected value at line 1 column 2"},
      {"x", "expected value at line 1 column 1"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{,}", "key must be a string at line 1 column 2"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1,\n ]", "trailing comma at line 2 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"01", "invalid number at line 1 column 2"},
      {"-01", "invalid number at line 1 column 3"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1ex", "invalid number at line 1 column 3"},
      {"1x", "trailing characters at line 1 column 2"},
      {"1e400", "number out of range at line 1 column 5"},
      {"[1e309]", "number out of range at line 1 column 6"},
      {"-1e309", "number out of range at line 1 column 6"},
      {"{\"masterMix\": 1e400}", "number out of range at line 1 column 19"},
      {"1e99999999999999", "number out of range at line 1 column 12"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 7"},
      {"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
      {"\"\\", "EOF while parsing a string at line 1 column 2"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\uD800\\uD800\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\uD800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\uD800\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"\"\\uD800", "EOF while parsing a string at line 1 column 7"},
      {"\"\\uD800\\", "EOF while parsing a string at line 1 column 8"},
      {"[\n1,\n?]", "expected value at line 3 column 1"},
      // Columns count bytes: each Cyrillic letter is two.
      {"{\"имя\": x}", "expected value at line 1 column 12"},
      // Malformed UTF-8 inside a string is reported at the byte that breaks it.
      {"\"a\xFF" "b\"", "invalid unicode code point at line 1 column 3"},
      {"\"a\x80\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xC3(\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xC0\xAF\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xF4\x90\x80\x80\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xE2\x82\"", "invalid unicode code point at line 1 column 4"},
      {"\"\xC3", "EOF while parsing a string at line 1 column 2"},
  };
  for (const SyntaxCase& c : cases) {
    EXPECT_EQ(parse_error(c.text), c.message) << "text: " << c.text;
  }
}

TEST(Parse, TrailingWhitespaceIsAccepted) {
  // Each of the four whitespace characters JSON allows follows the closing brace.
  const Value v = parse_ok("{\"name\": \"x\"} \t\r\n ");
  ASSERT_TRUE(v.is_object());
  EXPECT_EQ(v.find("name")->as_string(), "x");
}

TEST(Parse, NestingLimit) {
  // 127 open arrays are accepted and the 128th bracket is refused, so the two cases fix the limit
  // from both sides.
  EXPECT_TRUE(parse_ok(std::string(127, '[') + std::string(127, ']')).is_array());
  EXPECT_EQ(parse_error(std::string(128, '[') + std::string(128, ']')),
            "recursion limit exceeded at line 1 column 128");
  // Very deep input must stop at the same bracket instead of exhausting the stack; the missing
  // closing brackets are never reached.
  EXPECT_EQ(parse_error(std::string(100000, '[')), "recursion limit exceeded at line 1 column 128");
  std::string objects;
  // Each level is five bytes long, so the 128th brace is byte 127 * 5 + 1 = 636.
  for (int k = 0; k < 100000; ++k) objects += "{\"a\":";
  EXPECT_EQ(parse_error(objects), "recursion limit exceeded at line 1 column 636");
  // Closed containers give their depth back.
  std::string siblings = "[";
  // Together with the outer bracket each sibling reaches depth 127, the limit. If closing did not
  // restore the count, the second sibling would already fail.
  for (int k = 0; k < 300; ++k) siblings += std::string(126, '[') + std::string(126, ']') + ",";
  // Every sibling ends with a comma, so a last plain element avoids the trailing comma error.
  siblings += "0]";
  EXPECT_TRUE(parse_ok(siblings).is_array());
}

TEST(Parse, NumberKinds) {
  struct Case {
    const char* text;
    Kind kind;
  };
  // The integer borders are tried on both sides: 18446744073709551615 is the largest UInt and
  // -9223372036854775808 the lowest NegInt, and one step beyond either gives Float. A point or an
  // exponent gives Float even for whole numbers.
  const Case cases[] = {
      {"0", Kind::UInt},       {"18446744073709551615", Kind::UInt},
      {"-1", Kind::NegInt},    {"-9223372036854775808", Kind::NegInt},
      {"-0", Kind::Float},     {"18446744073709551616", Kind::Float},
      {"-9223372036854775809", Kind::Float},
      {"1.0", Kind::Float},    {"1e2", Kind::Float},  {"0.5", Kind::Float},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_ok(c.text).kind(), c.kind) << c.text;

  EXPECT_EQ(parse_ok("18446744073709551615").as_uint(), 18446744073709551615u);
  EXPECT_EQ(parse_ok("-9223372036854775808").as_negint(), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(parse_ok("-42").as_negint(), -42);
  const double neg_zero = parse_ok("-0").as_float();
  EXPECT_EQ(neg_zero, 0.0);
  // -0.0 == 0.0 holds, so only the sign bit shows that the minus was kept.
  EXPECT_TRUE(std::signbit(neg_zero));
  EXPECT_EQ(parse_ok("18446744073709551616").as_float(), 18446744073709551616.0);
  // Doubles near 2^63 are too far apart to hold the final 9, so the value rounds to -2^63.
  EXPECT_EQ(parse_ok("-9223372036854775809").as_float(), -9223372036854775808.0);
  EXPECT_EQ(parse_ok("1e2").as_float(), 100.0);
  EXPECT_EQ(parse_ok("12.5E-1").as_float(), 1.25);
  EXPECT_EQ(parse_ok("-2.5").as_float(), -2.5);
}

TEST(Parse, FloatAlgorithm) {
  // One multiply or divide by the nearest double power of ten.
  volatile double p45 = 1e45;
  // Compared with a division done at run time through the volatile, and then narrowed to float,
  // where it must give the smallest positive value.
  EXPECT_EQ(bits(parse_ok("1e-45").as_float()), bits(1.0 / p45));
  EXPECT_EQ(static_cast<float>(parse_ok("1e-45").as_float()),
            std::numeric_limits<float>::denorm_min());
  // 90071992547409930 rounds to a double first, then is divided by ten: the result is
  // 2^53 + 2, where a correctly rounded reading would give 2^53.
  EXPECT_EQ(parse_ok("9007199254740993.0").as_float(), 9007199254740994.0);
  // Digits beyond the 64-bit significand: before the point they scale, after it they drop.
  EXPECT_EQ(parse_ok("100000000000000000000000").as_float(), 1e23);
  // 19 zeros join the significand, making 10^19 with exponent -19; the next digit no longer fits,
  // so it and all later ones, the final 1 included, are dropped.
  EXPECT_EQ(parse_ok("1.00000000000000000000000000001").as_float(), 1.0);
  // Leading fraction zeros count in the exponent.
  EXPECT_EQ(parse_ok("0.0000000000000000000000000000001").as_float(), 1e-31);
  // Below -308 the exponent is applied by repeated division by 1e308.
  EXPECT_EQ(parse_ok("1e-320").as_float(), 1e-320);
  // Underflow is not an error: the result is zero, and it keeps the sign of the text.
  EXPECT_EQ(parse_ok("1e-400").as_float(), 0.0);
  EXPECT_TRUE(std::signbit(parse_ok("-1e-400").as_float()));
  EXPECT_EQ(parse_ok("1e308").as_float(), 1e308);
  // A zero significand stays zero under an exponent that would put any other significand out of
  // range.
  EXPECT_EQ(parse_ok("0e999").as_float(), 0.0);
  // Exponent digits beyond the int range: zero, never an overflow.
  EXPECT_EQ(parse_ok("1e-99999999999999999999").as_float(), 0.0);
  // Here the exponent itself does not fit in 32 bits; with a zero significand that yields zero
  // even when the exponent is positive.
  EXPECT_EQ(parse_ok("0e99999999999999999999").as_float(), 0.0);
  EXPECT_TRUE(std::signbit(parse_ok("-5e-99999999999999999999").as_float()));
  // The significand takes the 1 and 19 zeros, and the other 381 zeros scale it. Then 381 - 400 =
  // -19, and 10^19 divided by 10^19 is exactly 1.
  EXPECT_EQ(parse_ok("1" + std::string(400, '0') + "e-400").as_float(), 1.0);
}

TEST(Parse, Strings) {
  struct Case {
    std::string text;
    std::string value;
  };
  // Covers each short escape, hex escapes of one, two and three UTF-8 bytes' worth, a surrogate
  // pair, and an escaped zero byte that must not end the string. DEL and multi-byte text may also
  // stand unescaped.
  const Case cases[] = {
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u0041\u00e9\u0416")", "A\xC3\xA9\xD0\x96"},
      {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
      {R"("\u0000")", std::string(1, '\0')},
      {"\"Привет\x7F\"", "Привет\x7F"},
      {"\"\xF0\x9F\x98\x80\"", "\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_ok(c.text).as_string(), c.value) << c.text;
}

TEST(Parse, ObjectsKeepKeysSortedAndLastDuplicate) {
  const Value v = parse_ok(R"({"schemaVersion": 1, "name": "b", "name": "c", "n\u0061me": "d",
                              "Name": 1, "a": [true, false, null]})");
  ASSERT_TRUE(v.is_object());
  std::string keys;
  for (const auto& [k, _] : v.as_object()) keys += k + ",";
  EXPECT_EQ(keys, "Name,a,name,schemaVersion,");
  EXPECT_EQ(v.find("name")->as_string(), "d");
  const Value::Array& a = v.find("a")->as_array();
  // ASSERT, because the lines below index three elements and must not run on a shorter array.
  ASSERT_EQ(a.size(), 3u);
  EXPECT_TRUE(a[0].as_bool());
  EXPECT_TRUE(a[1].is_bool());
  EXPECT_FALSE(a[1].as_bool());
  EXPECT_TRUE(a[2].is_null());
  EXPECT_TRUE(parse_ok("{}").as_object().empty());
  EXPECT_TRUE(parse_ok(" [ ] ").as_array().empty());
}

TEST(Parse, FailureLeavesOutputUntouched) {
  // Starts from a recognisable value; the text breaks off after two elements have been read, so a
  // parser that wrote straight to its output would have changed it.
  Value v = Value::uint(7);
  std::string error;
  EXPECT_FALSE(parse("[1, 2", v, error));
  EXPECT_EQ(v, Value::uint(7));
}

}  // namespace
}  // namespace kinoro::json
