#pragma once
// Strict UTF-8 validation: shortest forms only, no surrogates, nothing above U+10FFFF.

#include <string_view>

namespace kinoro::ffi {

bool is_utf8(std::string_view bytes) noexcept;

}  // namespace kinoro::ffi
