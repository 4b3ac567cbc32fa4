#pragma once
// White space in UTF-8 text.

#include <cstdint>
#include <string_view>

namespace kinoro::text {

// True for the Unicode White_Space code points.
bool is_white_space(std::uint32_t cp);

// True when the text is empty or consists only of white space. Decodes UTF-8 in place;
// every white-space character lies below U+10000, so a longer or malformed sequence
// counts as text.
bool is_blank(std::string_view s) noexcept;

}  // namespace kinoro::text
