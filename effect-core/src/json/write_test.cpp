/*
 * Checks the JSON writer at three levels: single float, integer and string texts, a whole document
 * in both layouts, and doubles sent through the writer and back through parse. The layout tests
 * share one sequence of Writer calls, so their expected texts differ only in whitespace. The
 * round-trip tests compare bit patterns and draw random inputs from a generator with fixed seeds,
 * so a failing case comes back on every run.
 */
#include "kinoro/json/write.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "kinoro/json/parse.h"

namespace kinoro::json {
namespace {

// Comparing bits tells -0.0 from 0.0, which == does not.
std::uint64_t bits(double d) {
  std::uint64_t u;
  std::memcpy(&u, &d, sizeof u);
  return u;
}

std::string f32_text(float x) {
  std::string out;
  append_f32(out, x);
  return out;
}

std::string string_text(std::string_view s) {
  std::string out;
  append_string(out, s);
  return out;
}

// 1e-6 and 1e12 are still written plainly, while 1e-7 and 1e13 take an exponent. 4294967296 shows
// the shortest digits: 42949673 is enough to identify the float, and two zeros pad it to
// 4294967300.0.
TEST(Write, F32Table) {
  struct Case {
    float x;
    const char* text;
  };
  const Case cases[] = {
      {1.0f, "1.0"},
      {100.0f, "100.0"},
      {0.08f, "0.08"},
      {12.5f, "12.5"},
      {-2.5f, "-2.5"},
      {0.1f, "0.1"},
      {4294967296.0f, "4294967300.0"},
      {1e12f, "1000000000000.0"},
      {1e13f, "1e+13"},
      {2.5e13f, "2.5e+13"},
      {std::numeric_limits<float>::max(), "3.4028235e+38"},
      {1e-6f, "0.000001"},
      {0.0000015f, "0.0000015"},
      {1e-7f, "1e-7"},
      {9.999999e-7f, "9.999999e-7"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      // Beyond the table: all digits before the point, and a point inside the digits.
      {123456.0f, "123456.0"},
      {0.65f, "0.65"},
      {16777216.0f, "16777216.0"},
      {-3.4028235e38f, "-3.4028235e+38"},
  };
  for (const Case& c : cases) EXPECT_EQ(f32_text(c.x), c.text) << c.text;
}

TEST(Write, NonFiniteF32ReadsBack) {
  EXPECT_EQ(f32_text(std::numeric_limits<float>::infinity()), "1e+39");
  EXPECT_EQ(f32_text(-std::numeric_limits<float>::infinity()), "-1e+39");
  EXPECT_EQ(f32_text(std::numeric_limits<float>::quiet_NaN()), "null");
  Value v;
  std::string error;
  // 1e+39 is finite as a double, so parse accepts it; it becomes infinite only when narrowed to
  // float, whose largest value is about 3.4e38.
  ASSERT_TRUE(parse("[1e+39, -1e+39]", v, error)) << error;
  EXPECT_EQ(static_cast<float>(v.as_array()[0].as_float()), std::numeric_limits<float>::infinity());
  EXPECT_EQ(static_cast<float>(v.as_array()[1].as_float()), -std::numeric_limits<float>::infinity());
}

TEST(Write, U64) {
  std::string out;
  append_u64(out, 0);
  out += ' ';
  append_u64(out, 4294967295u);
  out += ' ';
  append_u64(out, 18446744073709551615u);
  EXPECT_EQ(out, "0 4294967295 18446744073709551615");
}

TEST(Write, StringEscapes) {
  EXPECT_EQ(string_text("plain / text"), "\"plain / text\"");
  EXPECT_EQ(string_text("q\"b\\"), R"("q\"b\\")");
  EXPECT_EQ(string_text("\b\t\n\f\r"), R"("\b\t\n\f\r")");
  // The zero byte is added as a char because a C string would end at it; the string_view then
  // carries it by length.
  EXPECT_EQ(string_text(std::string("\x01\x0b\x1f", 3) + '\0'), R"("\u0001\u000b\u001f\u0000")");
  // Only bytes below 0x20, the quote and the backslash are escaped, so 0x7f and multi-byte UTF-8
  // go through unchanged.
  EXPECT_EQ(string_text("\x7f Привет \xF0\x9F\x98\x80"), "\"\x7f Привет \xF0\x9F\x98\x80\"");
}

// The finish module entry of a recipe, first element of "modules".
void write_finish_document(Writer& w) {
  const auto triple = [&w](const char* key) {
    w.key(key);
    w.begin_array();
    for (int k = 0; k < 3; ++k) w.f32(1.0f);
    w.end_array();
  };
  w.begin_object();
  w.key("modules");
  w.begin_array();
  w.begin_object();
  w.key("type");
  w.string("finish");
  w.key("params");
  w.begin_object();
  w.key("vignette");
  w.f32(0.08f);
  w.key("vignetteRadius");
  w.f32(0.65f);
  w.key("vignetteSoftness");
  w.f32(0.55f);
  w.key("fade");
  w.f32(0.0f);
  w.key("saturation");
  w.f32(0.98f);
  triple("shadowTint");
  triple("midtoneTint");
  triple("highlightTint");
  w.key("tintAmount");
  w.f32(0.0f);
  w.end_object();
  w.key("enabled");
  w.boolean(true);
  w.key("amount");
  w.f32(1.0f);
  w.key("solo");
  w.boolean(false);
  w.key("locked");
  // Nothing is written between the brackets, so even the pretty layout closes the array on the
  // same line, as [].
  w.begin_array();
  w.end_array();
  w.end_object();
  w.end_array();
  w.key("fill");
  w.null();
  w.key("empty");
  w.begin_object();
  w.end_object();
  w.end_object();
}

TEST(Write, PrettyLayout) {
  Writer w(Writer::Layout::Pretty);
  write_finish_document(w);
  const char* expected = R"({
  "modules": [
    {
      "type": "finish",
      "params": {
        "vignette": 0.08,
        "vignetteRadius": 0.65,
        "vignetteSoftness": 0.55,
        "fade": 0.0,
        "saturation": 0.98,
        "shadowTint": [
          1.0,
          1.0,
          1.0
        ],
        "midtoneTint": [
          1.0,
          1.0,
          1.0
        ],
        "highlightTint": [
          1.0,
          1.0,
          1.0
        ],
        "tintAmount": 0.0
      },
      "enabled": true,
      "amount": 1.0,
      "solo": false,
      "locked": []
    }
  ],
  "fill": null,
  "empty": {}
})";
  EXPECT_EQ(w.text(), expected);
}

TEST(Write, CompactLayout) {
  Writer w(Writer::Layout::Compact);
  write_finish_document(w);
  EXPECT_EQ(w.take(),
            R"({"modules":[{"type":"finish","params":{"vignette":0.08,"vignetteRadius":0.65,)"
            R"("vignetteSoftness":0.55,"fade":0.0,"saturation":0.98,"shadowTint":[1.0,1.0,1.0],)"
            R"("midtoneTint":[1.0,1.0,1.0],"highlightTint":[1.0,1.0,1.0],"tintAmount":0.0},)"
            R"("enabled":true,"amount":1.0,"solo":false,"locked":[]}],"fill":null,"empty":{}})");
}

TEST(Write, ValueAsCompactText) {
  Value v;
  std::string error;
  ASSERT_TRUE(parse(R"( { "b": [1, -2, 0.5, -0, 1e16, "x y\n", null, true, {}, []],
                          "a": 18446744073709551615 } )", v, error)) << error;
  // Members come out by key, "a" before "b", not in input order. -0 is written -0.0, since an
  // integer could not hold its sign, and the largest 64-bit unsigned integer stays exact.
  EXPECT_EQ(to_compact_text(v),
            R"({"a":18446744073709551615,"b":[1,-2,0.5,-0.0,1e+16,"x y\n",null,true,{},[]]})");
  Writer pretty;
  pretty.value(Value::array({Value::uint(1), Value::object()}));
  EXPECT_EQ(pretty.text(), "[\n  1,\n  {}\n]");
}


// Xorshift generator: a zero state would stay zero forever, so seeds must be nonzero.
std::uint64_t next_random(std::uint64_t& state) {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return state;
}

// Every double the parser produces, written by the value writer, must read back to the
// same bits, although the parser's float assembly is not correctly rounded for long
// digit strings (so the shortest correctly rounded digits do not always do).
TEST(Write, ParsedDoublesRoundTrip) {
  std::vector<std::string> texts = {
      "9007199254740993.0", "0.30000000000000004", "5e-324", "2.2250738585072014e-308",
      "1.7976931348623157e308", "123456789012345678.0", "1e23", "8.98846567431158e307",
      "-1.2345678901234567e-300", "6.02214076e23", "3678.8187994442724",
      "1.00000000000000000000000000001", "4.9406564584124654e-322", "18446744070000000000050000",
  };
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  for (int k = 0; k < 20000; ++k) {
    // Random digit strings of 1 to 25 digits with a point and an exponent.
    const int digits = 1 + static_cast<int>(next_random(state) % 25);
    std::string text;
    for (int d = 0; d < digits; ++d) text += static_cast<char>('0' + next_random(state) % 10);
    // The point goes in after at least one digit; if it lands at the very end a 5 follows, as JSON
    // needs a digit there: "42." becomes "42.5".
    text.insert(1 + next_random(state) % static_cast<std::uint64_t>(digits), ".");
    if (text.back() == '.') text += '5';
    // JSON allows no leading zero before another digit, so "07.3" becomes "17.3".
    if (text.size() > 2 && text[0] == '0' && text[1] != '.') text[0] = '1';
    // Exponents run from -330 to 309, past both ends of the double range.
    text += "e" + std::to_string(static_cast<int>(next_random(state) % 640) - 330);
    texts.push_back(text);
  }
  int failures = 0;
  for (const std::string& text : texts) {
    Value first;
    std::string error;
    if (!parse(text, first, error)) continue;  // out of range
    const std::string written = to_compact_text(first);
    Value back;
    // The kind is checked because a float written without point or exponent could come back as an
    // integer, for which as_float gives 0.0. A failed parse ends the condition before back is
    // read.
    if (!parse(written, back, error) || back.kind() != Kind::Float ||
        bits(back.as_float()) != bits(first.as_float())) {
      // Messages stop after five, but the count goes on and is checked at the end.
      if (++failures <= 5) ADD_FAILURE() << text << " was written " << written;
    }
  }
  EXPECT_EQ(failures, 0);
}

// A double from elsewhere is written with its shortest correctly rounded digits when
// nothing reads back exactly; the common values all read back.
TEST(Write, OrdinaryDoublesRoundTrip) {
  std::uint64_t state = 0x2545F4914F6CDD1Du;
  for (int k = 0; k < 20000; ++k) {
    // Values run from 0 to 99999.999 in steps of a thousandth. Whole ones must keep their point:
    // 5.0 read back as an integer would make as_float give 0.0.
    const double x = static_cast<double>(next_random(state) % 100000000) / 1000.0;
    Value back;
    std::string error;
    ASSERT_TRUE(parse(to_compact_text(Value::number(x)), back, error)) << error;
    ASSERT_EQ(bits(back.as_float()), bits(x)) << x;
  }
}

// The output stays valid JSON but the number is lost: reading it back gives a null, not a float.
TEST(Write, NonFiniteDoubleIsNull) {
  EXPECT_EQ(to_compact_text(Value::number(std::numeric_limits<double>::infinity())), "null");
  EXPECT_EQ(to_compact_text(Value::number(std::nan(""))), "null");
}

}  // namespace
}  // namespace kinoro::json
