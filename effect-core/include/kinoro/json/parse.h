#pragma once
// Parsing JSON text into a json::Value with exact syntax messages and byte positions.

#include <string>
#include <string_view>

#include "kinoro/json/value.h"

namespace kinoro::json {

// Objects and arrays may nest this deep; opening one more is an error.
inline constexpr int kMaxDepth = 127;

// Parses the whole text. On success stores the value in `out` and returns true; on
// failure stores the message with its position ("... at line L column C") in `error`.
bool parse(std::string_view text, Value& out, std::string& error);

}  // namespace kinoro::json
