#pragma once
// Unicode rules the recipe model relies on. Texts are UTF-8 in std::string.

#include <string>
#include <string_view>

namespace kinoro::app {

// Whether two texts are canonically equivalent ("é" precomposed equals "e" + U+0301).
// Texts that are not UTF-8 compare byte for byte.
bool sameText(std::string_view a, std::string_view b);

// Whether the bytes are well-formed UTF-8 (no surrogates, no overlong forms).
bool isUtf8(std::string_view bytes);

// The identifier form of a display name: the default lower-case mapping, each space
// U+0020 turned into "-", then only the characters (extended grapheme clusters) that
// start with an Alphabetic or numeric code point, and "-" itself, are kept.
// "My Look 2" gives "my-look-2", "a_b.c" gives "abc"; letters of every script stay.
std::string slug(std::string_view name);

}  // namespace kinoro::app
