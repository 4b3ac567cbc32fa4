#include "kinoro/app/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kinoro::app {
namespace {

TEST(Slug, KeepsLettersNumbersAndDashes) {
  struct Case {
    const char* name;
    const char* slug;
  };
  const std::vector<Case> cases = {
      {"My Look 2", "my-look-2"},
      {"Ночной VHS!", "ночной-vhs"},
      {"ЁЛКА 1993", "ёлка-1993"},
      {"a_b.c", "abc"},
      {"  Tape  ", "--tape--"},
      {"", ""},
      {"!!!", ""},
      {"a--b", "a--b"},
      // Only U+0020 turns into a dash; other white space is dropped.
      {"tab\there", "tabhere"},
      {"no\u00a0break", "nobreak"},
      // A letter with combining marks is one character and stays whole, precomposed or
      // not; a mark with no letter before it is dropped, as is a dash carrying a mark.
      {"Cafe\u0301 Noir", "cafe\u0301-noir"},
      {"Caf\u00e9", "caf\u00e9"},
      {"\u0301x", "x"},
      {"-\u0301a", "a"},
      {"Й", "й"},
      // Digits and other numbers of every script.
      {"Take ²½", "take-²½"},
      {"٣ ३", "٣-३"},
      {"Ⅻ", "ⅻ"},
      // Default lower-case mapping, independent of any locale: final sigma, dotted I.
      {"ΟΔΟΣ", "οδος"},
      {"İ", "i\u0307"},
      {"東京 Tape", "東京-tape"},
      {"😀 look", "-look"},
  };
  for (const Case& c : cases) EXPECT_EQ(slug(c.name), c.slug) << c.name;
}

TEST(SameText, CanonicalEquivalence) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const std::vector<Case> cases = {
      {"abc", "abc", true},
      {"abc", "abd", false},
      {"caf\u00e9", "cafe\u0301", true},
      {"\u00c5", "A\u030a", true},
      {"\u212b", "\u00c5", true},
      {"K", "\u212a", true},
      {"\u0065\u0301\u0323", "\u0065\u0323\u0301", true},  // marks in canonical order
      {"\ufb01", "fi", false},                             // compatibility only
      {"Ё", "Е", false},
      {"", "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sameText(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(sameText(c.b, c.a), c.same) << c.b << " / " << c.a;
  }
}

TEST(Utf8, WellFormedOnly) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", true},
      {"plain", true},
      {"Ночь", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xF4\x8F\xBF\xBF", true},
      {"\xC3\x28", false},          // a lead byte without its continuation
      {"\xC0\xAF", false},          // overlong
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xE2\x82", false},          // cut short
      {"\x80", false},
      {"\xFF", false},
  };
  for (const auto& [bytes, ok] : cases) EXPECT_EQ(isUtf8(bytes), ok) << testing::PrintToString(bytes);
}

}  // namespace
}  // namespace kinoro::app
