#include "utf8.h"

#include <gtest/gtest.h>

#include <string_view>

namespace kinoro::ffi {
namespace {

using namespace std::string_view_literals;

TEST(Utf8, AcceptsShortestFormsOnly) {
  const struct {
    std::string_view bytes;
    bool valid;
  } cases[] = {
      {""sv, true},
      {"plain"sv, true},
      {"рецепт"sv, true},
      {"\xf0\x9f\x8e\xa5"sv, true},   // U+1F3A5
      {"\xf4\x8f\xbf\xbf"sv, true},   // U+10FFFF
      {"\xef\xbf\xbf"sv, true},       // U+FFFF
      {"\xff"sv, false},
      {"\x80"sv, false},              // continuation without a lead
      {"\xc3"sv, false},              // truncated
      {"\xc3\x28"sv, false},          // bad continuation
      {"\xc0\xaf"sv, false},          // overlong '/'
      {"\xe0\x80\xaf"sv, false},      // overlong
      {"\xf0\x80\x80\xaf"sv, false},  // overlong
      {"\xed\xa0\x80"sv, false},      // surrogate
      {"\xf4\x90\x80\x80"sv, false},  // above U+10FFFF
      {"\xf5\x80\x80\x80"sv, false},
      {"a\xe2\x82"sv, false},         // truncated at the end
  };
  for (const auto& c : cases) EXPECT_EQ(is_utf8(c.bytes), c.valid) << c.bytes;
}

}  // namespace
}  // namespace kinoro::ffi
