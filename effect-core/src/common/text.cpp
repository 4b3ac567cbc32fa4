// White space in UTF-8 text.

#include "kinoro/common/text.h"

namespace kinoro::text {

// The range 0x2000 to 0x200A stops just short of the zero width space at 0x200B, which therefore
// counts as text.
bool is_white_space(std::uint32_t cp) {
  return cp == 0x20 || (cp >= 0x09 && cp <= 0x0D) || cp == 0x85 || cp == 0xA0 ||
         cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
         cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// Decodes one code point at a time and stops at the first that is malformed or not white space; an
// empty string is blank.
bool is_blank(std::string_view s) noexcept {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    // Gives the low six bits of the byte k places on, or -1 where the string ends or that byte is
    // no continuation.
    auto cont = [&](std::size_t k) -> int {
      if (i + k >= s.size()) return -1;
      const auto b = static_cast<unsigned char>(s[i + k]);
      return (b & 0xC0u) == 0x80u ? static_cast<int>(b & 0x3Fu) : -1;
    };
    std::uint32_t cp = 0;
    std::size_t len = 0;
    if (b0 < 0x80) {
      cp = b0;
      len = 1;
    } else if ((b0 & 0xE0u) == 0xC0u) {
      const int c1 = cont(1);
      if (c1 < 0) return false;
      cp = ((b0 & 0x1Fu) << 6) | static_cast<std::uint32_t>(c1);
      // Without this, C0 A0 would decode to 0x20 and pass as a space.
      if (cp < 0x80) return false;  // overlong
      len = 2;
    } else if ((b0 & 0xF0u) == 0xE0u) {
      const int c1 = cont(1);
      const int c2 = cont(2);
      if (c1 < 0 || c2 < 0) return false;
      cp = ((b0 & 0x0Fu) << 12) | (static_cast<std::uint32_t>(c1) << 6) |
           static_cast<std::uint32_t>(c2);
      if (cp < 0x800) return false;  // overlong
      len = 3;
    } else {
      // Stray continuation bytes and four-byte leads end here undecoded, since no white space lies
      // above 0x3000.
      return false;
    }
    if (!is_white_space(cp)) return false;
    i += len;
  }
  return true;
}

}  // namespace kinoro::text
