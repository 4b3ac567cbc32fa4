// White space in UTF-8 text.

#include "kinoro/common/text.h"

#include <gtest/gtest.h>

#include <string_view>

namespace kinoro::text {
namespace {

using namespace std::string_view_literals;

TEST(Text, BlankMeansOnlyUnicodeWhiteSpace) {
  const struct {
    std::string_view text;
    bool blank;
  } cases[] = {
      {""sv, true},
      {" \t\r\n\v\f"sv, true},
      {"\xc2\x85\xc2\xa0"sv, true},           // NEL, no-break space
      {"\xe3\x80\x80\xe2\x80\xa8"sv, true},   // ideographic space, line separator
      {"\xe1\x9a\x80\xe2\x80\x8a"sv, true},   // ogham space mark, hair space
      {"\xe2\x80\x8b"sv, false},              // zero width space is not White_Space
      {"\xef\xbb\xbf"sv, false},              // byte order mark
      {" x "sv, false},
      {"{}"sv, false},
      // Malformed or longer sequences are text.
      {"\xc0\xa0"sv, false},          // an overlong space
      {" \xe3\x80"sv, false},         // truncated ideographic space
      {"\xf0\x9f\x98\x80"sv, false},  // a four-byte character
  };
  for (const auto& c : cases) EXPECT_EQ(is_blank(c.text), c.blank) << c.text;
}

}  // namespace
}  // namespace kinoro::text
