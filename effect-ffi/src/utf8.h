#pragma once
// Strict UTF-8 validation: shortest forms only, no surrogates, nothing above U+10FFFF.

#include <string_view>

namespace kinoro::ffi {

bool is_utf8(std::string_view bytes) noexcept;

}  // namespace kinoro::ffi

namespace kinoro::ffi {

// True when every character of valid UTF-8 text is Unicode White_Space (also for "").
bool is_blank(std::string_view utf8) noexcept;

}  // namespace kinoro::ffi
