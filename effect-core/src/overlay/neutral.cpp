// Whether an overlay block can change a picture. The pipeline, the recipe's neutrality
// test and the C interface's pass-through all ask this one test.

#include <cstdint>
#include <string_view>

#include "kinoro/common/at_rest.h"
#include "kinoro/overlay/overlay_params.h"

namespace kinoro::overlay {
namespace {

// Unicode White_Space code points.
bool is_space(std::uint32_t cp) {
  return cp == 0x20 || (cp >= 0x09 && cp <= 0x0D) || cp == 0x85 || cp == 0xA0 ||
         cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
         cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// True when the text is empty or consists only of white space. Decodes UTF-8 in place;
// every white-space character lies below U+10000, so a longer or malformed sequence is
// text.
bool is_blank(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[i]);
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
      return false;
    }
    if (!is_space(cp)) return false;
    i += len;
  }
  return true;
}

}  // namespace

bool OverlayParams::is_neutral() const {
  using at_rest::kSmall;
  if (opacity <= kSmall) return true;
  return rec <= kSmall && counter <= kSmall && datestamp <= kSmall && battery <= kSmall &&
         brackets <= kSmall && is_blank(label);
}

}  // namespace kinoro::overlay
