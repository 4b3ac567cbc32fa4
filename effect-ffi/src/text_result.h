#pragma once
// Result texts handed to the caller, released with kn_string_free.

#include <string_view>

namespace kinoro::ffi {

// A malloc'd NUL-terminated copy, or nullptr (without a message) when the text holds a
// NUL byte and so could not be read back whole. Throws std::bad_alloc.
char* make_text(std::string_view text);

}  // namespace kinoro::ffi
