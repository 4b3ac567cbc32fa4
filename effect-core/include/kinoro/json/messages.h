#pragma once
// The message texts of typed reading: what a value is ({found}) and the error forms.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "kinoro/json/value.h"

namespace kinoro::json {

// The shortest text that reads back as the same double ("480.0", "1e+16", "-0.0").
std::string format_double(double x);
// A string between double quotes with the escapes used in messages.
std::string quote_string(std::string_view s);
// "null", "boolean `true`", "integer `-1`", "floating point `0.5`", "string \"x\"",
// "sequence", "map".
std::string describe(const Value& v);
// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string names_list(std::initializer_list<std::string_view> names);
std::string names_list(const std::string_view* names, std::size_t count);

std::string invalid_type(const Value& found, std::string_view expected);
std::string invalid_value(const Value& found, std::string_view expected);
std::string invalid_length(std::size_t n, std::string_view expected);
std::string missing_field(std::string_view key);
std::string unknown_variant(std::string_view text, std::string_view names);

}  // namespace kinoro::json
