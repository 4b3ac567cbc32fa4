/*
 * Pins the exact wording of the error texts, from number and string formatting up to whole
 * messages. The lower layers are checked first with tables of inputs and outputs; describe is then
 * fed by the real parser, so its cases also depend on which kind the parser picks for a number.
 * The last test joins the pieces with hand-built values.
 */
#include "kinoro/json/messages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "kinoro/json/parse.h"

namespace kinoro::json {
namespace {

TEST(Messages, FormatDouble) {
  struct Case {
    double x;
    const char* text;
  };
  // The cases sit on both sides of the change in notation: 1e15 and 0.00001 print plainly, 1e16
  // and 1.5e-6 with an exponent. 5e-324 and 1.7976931348623157e+308 are the smallest and largest
  // positive doubles.
  const Case cases[] = {
      {480.0, "480.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {1.5e-6, "1.5e-6"},
      {0.00001, "0.00001"},
      {0.00001234, "0.00001234"},
      {0.25, "0.25"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {123456.789, "123456.789"},
      {18446744073709551616.0, "1.8446744073709552e+19"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {-1e100, "-1e+100"},
      {0.3, "0.3"},
      {1.0 / 3.0, "0.3333333333333333"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_double(c.x), c.text) << c.text;
}

TEST(Messages, QuoteString) {
  struct Case {
    std::string s;
    std::string quoted;
  };
  // The zero byte is appended as a char because a literal converted to std::string stops at its
  // first zero.
  const Case cases[] = {
      {"7", R"("7")"},
      {"", R"("")"},
      {std::string("a\"b\\c\td\re\nf") + '\0', R"("a\"b\\c\td\re\nf\0")"},
      {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
      {"Привет, 'мир'/", "\"Привет, 'мир'/\""},
      {"e\xCC\x81", R"("e\u{301}")"},              // combining acute accent
      {"\xC2\xA0", R"("\u{a0}")"},                 // no-break space
      {"\xC2\x85", R"("\u{85}")"},                 // C1 control
      {"\xE2\x80\x8B", R"("\u{200b}")"},           // zero-width space (format)
      {"\xE2\x80\xA8", R"("\u{2028}")"},           // line separator
      {"\xEE\x80\x80", R"("\u{e000}")"},           // private use
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},  // emoji stands as itself
      {"\xE4\xB8\xAD", "\"\xE4\xB8\xAD\""},
  };
  for (const Case& c : cases) EXPECT_EQ(quote_string(c.s), c.quoted) << c.quoted;
}

TEST(Messages, Describe) {
  Value v;
  std::string error;
  struct Case {
    const char* json;
    const char* found;
  };
  // The text -0 parses as a double, since an integer cannot carry the sign of zero, and so is
  // described as floating point.
  const Case cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"5", "integer `5`"},
      {"-1", "integer `-1`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"480.0", "floating point `480.0`"},
      {"-0", "floating point `-0.0`"},
      {"1e16", "floating point `1e+16`"},
      {"\"7\"", "string \"7\""},
      {"[1]", "sequence"},
      {"{}", "map"},
  };
  for (const Case& c : cases) {
    // ASSERT stops the test at a failed parse, which would leave v holding the value of the
    // previous case.
    ASSERT_TRUE(parse(c.json, v, error)) << error;
    EXPECT_EQ(describe(v), c.found) << c.json;
  }
}

// One, two and more names take three different forms, so each form has a case.
TEST(Messages, NamesList) {
  EXPECT_EQ(names_list({"ntsc"}), "`ntsc`");
  EXPECT_EQ(names_list({"ntsc", "pal"}), "`ntsc` or `pal`");
  EXPECT_EQ(names_list({"normal", "screen", "add", "multiply", "lighten"}),
            "one of `normal`, `screen`, `add`, `multiply`, `lighten`");
}

TEST(Messages, Forms) {
  EXPECT_EQ(invalid_type(Value::number(480.0), "u32"),
            "invalid type: floating point `480.0`, expected u32");
  EXPECT_EQ(invalid_type(Value::string("7"), "u32"), "invalid type: string \"7\", expected u32");
  EXPECT_EQ(invalid_type(Value::uint(5), "struct BasicTone"),
            "invalid type: integer `5`, expected struct BasicTone");
  EXPECT_EQ(invalid_type(Value(), "f32"), "invalid type: null, expected f32");
  EXPECT_EQ(invalid_value(Value::negint(-1), "u32"), "invalid value: integer `-1`, expected u32");
  // 4294967296 is 2^32, one past the largest u32: the kind is right but the range is not, hence
  // "invalid value" rather than "invalid type".
  EXPECT_EQ(invalid_value(Value::uint(4294967296), "u32"),
            "invalid value: integer `4294967296`, expected u32");
  EXPECT_EQ(invalid_length(2, "struct Recipe with 20 elements"),
            "invalid length 2, expected struct Recipe with 20 elements");
  EXPECT_EQ(missing_field("schemaVersion"), "missing field `schemaVersion`");
  EXPECT_EQ(unknown_variant("tv", names_list({"ntsc", "pal"})),
            "unknown variant `tv`, expected `ntsc` or `pal`");
}

}  // namespace
}  // namespace kinoro::json
