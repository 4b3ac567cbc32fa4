#pragma once
// Test support: compares pretty and compact recipe texts by dropping layout whitespace.

#include <string>
#include <string_view>

namespace kinoro::recipe::testing {

// The pretty text with every space and line feed outside string values removed.
inline std::string squeeze(std::string_view pretty) {
  std::string out;
  bool in_string = false;
  bool escaped = false;
  for (char c : pretty) {
    if (in_string) {
      out += c;
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
      out += c;
    } else if (c != ' ' && c != '\n') {
      out += c;
    }
  }
  return out;
}

}  // namespace kinoro::recipe::testing
