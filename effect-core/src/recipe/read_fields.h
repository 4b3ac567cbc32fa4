#pragma once
// Reading record fields from a parsed JSON value, driven by the records' field
// descriptions (kinoro/recipe/fields.h). Every reader returns false with the message in
// `err` on the first fault; the caller discards whatever was partly read.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "kinoro/common/numerics.h"
#include "kinoro/json/messages.h"
#include "kinoro/json/value.h"
#include "kinoro/recipe/fields.h"

namespace kinoro::recipe {
struct Module;
struct Recipe;
}  // namespace kinoro::recipe

namespace kinoro::recipe::read {

using fields::Form;

template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};

// The module list and the event list have readers of their own.
bool modules(const json::Value& v, std::vector<Module>& out, std::string& err);
bool events(const json::Value& v, std::vector<Recipe>& out, std::string& err);

// Any JSON number to the nearest float. Integers are converted directly (going through
// double first could round twice); doubles beyond the float range become infinities.
inline bool f32(const json::Value& v, float& out, std::string& err) {
  switch (v.kind()) {
    case json::Kind::UInt: out = static_cast<float>(v.as_uint()); return true;
    case json::Kind::NegInt: out = static_cast<float>(v.as_negint()); return true;
    case json::Kind::Float: out = num::to_f32(v.as_float()); return true;
    default: err = json::invalid_type(v, "f32"); return false;
  }
}

// Only an integer written without fraction or exponent, 0..4294967295.
inline bool u32(const json::Value& v, std::uint32_t& out, std::string& err) {
  if (v.kind() == json::Kind::UInt && v.as_uint() <= 0xFFFFFFFFull) {
    out = static_cast<std::uint32_t>(v.as_uint());
    return true;
  }
  if (v.kind() == json::Kind::UInt || v.kind() == json::Kind::NegInt) {
    err = json::invalid_value(v, "u32");
  } else {
    err = json::invalid_type(v, "u32");
  }
  return false;
}

inline bool boolean(const json::Value& v, bool& out, std::string& err) {
  if (!v.is_bool()) {
    err = json::invalid_type(v, "a boolean");
    return false;
  }
  out = v.as_bool();
  return true;
}

inline bool text(const json::Value& v, std::string& out, std::string& err) {
  if (!v.is_string()) {
    err = json::invalid_type(v, "a string");
    return false;
  }
  out = v.as_string();
  return true;
}

// An enumeration from its name, as a string or as a one-key object whose value is unit
// (null; in module records an empty object too). Never from an index.
template <fields::Enumeration E>
bool enumeration(const json::Value& v, E& out, Form form, std::string& err) {
  const auto names = enum_names(E{});
  auto by_name = [&](const std::string& name) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) {
        out = static_cast<E>(i);
        return true;
      }
    }
    err = json::unknown_variant(name, json::names_list(names.data(), names.size()));
    return false;
  };
  if (v.is_string()) return by_name(v.as_string());
  if (v.is_object()) {
    const auto& obj = v.as_object();
    if (obj.size() != 1) {
      err = json::invalid_value(v, "map with a single key");
      return false;
    }
    const auto& [name, unit] = *obj.begin();
    if (!by_name(name)) return false;
    const bool is_unit =
        unit.is_null() || (form == Form::Module && unit.is_object() && unit.as_object().empty());
    if (!is_unit) {
      err = json::invalid_type(unit, "unit");
      return false;
    }
    return true;
  }
  err = json::invalid_type(v, "string or map");
  return false;
}

// Exactly three numbers.
inline bool triple(const json::Value& v, fields::Triple& out, Form form, std::string& err) {
  if (!v.is_array()) {
    err = json::invalid_type(v, "an array of length 3");
    return false;
  }
  const auto& a = v.as_array();
  for (std::size_t i = 0; i < a.size() && i < 3; ++i) {
    if (!f32(a[i], out[i], err)) return false;
  }
  if (a.size() < 3) {
    err = json::invalid_length(a.size(), "an array of length 3");
    return false;
  }
  if (a.size() > 3) {
    err = json::invalid_length(
        a.size(), form == Form::Module ? "3 elements in sequence" : "fewer elements in array");
    return false;
  }
  return true;
}

template <fields::Record R>
bool record(const json::Value& v, R& out, std::string& err);
template <class T>
bool list(const json::Value& v, std::vector<T>& out, Form form, std::string& err);

// One field by its C++ type; `form` is that of the record holding it.
template <class T>
bool field(const json::Value& v, T& out, Form form, std::string& err) {
  if constexpr (std::is_same_v<T, float>) {
    return f32(v, out, err);
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    return u32(v, out, err);
  } else if constexpr (std::is_same_v<T, bool>) {
    return boolean(v, out, err);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return text(v, out, err);
  } else if constexpr (std::is_same_v<T, fields::Triple>) {
    return triple(v, out, form, err);
  } else if constexpr (fields::Enumeration<T>) {
    return enumeration(v, out, form, err);
  } else if constexpr (fields::Record<T>) {
    return record(v, out, err);
  } else if constexpr (std::is_same_v<T, std::vector<Module>>) {
    return modules(v, out, err);
  } else if constexpr (std::is_same_v<T, std::vector<Recipe>>) {
    return events(v, out, err);
  } else if constexpr (is_vector<T>::value) {
    return list(v, out, form, err);
  } else if constexpr (fields::is_optional_v<T>) {
    // Null leaves an optional value unset, exactly like an absent key.
    if (v.is_null()) {
      out.reset();
      return true;
    }
    typename T::value_type inner{};
    if (!field(v, inner, form, err)) return false;
    out = std::move(inner);
    return true;
  } else {
    static_assert(sizeof(T) == 0, "field kind without a reader");
    return false;
  }
}

// A JSON array of records or strings, read in order.
template <class T>
bool list(const json::Value& v, std::vector<T>& out, Form form, std::string& err) {
  if (!v.is_array()) {
    err = json::invalid_type(v, "a sequence");
    return false;
  }
  std::vector<T> items;
  items.reserve(v.as_array().size());
  for (const auto& element : v.as_array()) {
    T item{};
    if (!field(element, item, form, err)) return false;
    items.push_back(std::move(item));
  }
  out = std::move(items);
  return true;
}

// Reads the value of the record's field named `key` into `r`. Sets `known` when the
// record has such a field.
template <fields::Record R>
bool keyed_field(R& r, const std::string& key, const json::Value& v, bool& known,
                 std::string& err) {
  bool ok = true;
  known = false;
  R::fields(r, [&](std::string_view k, auto& member) {
    if (known || k != key) return;
    known = true;
    ok = field(v, member, R::kForm, err);
  });
  return ok;
}

// The message of an array form that holds more elements than the record has fields.
template <fields::Record R>
std::string too_long(std::size_t n) {
  if constexpr (R::kForm == Form::Module) {
    return json::invalid_length(n, std::to_string(fields::field_count<R>()) +
                                       " elements in sequence");
  } else {
    return json::invalid_length(n, "fewer elements in array");
  }
}

// A record from an object (keys in ascending byte order, unknown keys skipped, absent
// keys at their defaults) or from an array of its fields in declaration order.
template <fields::Record R>
bool record(const json::Value& v, R& out, std::string& err) {
  R r{};
  if (v.is_object()) {
    for (const auto& [key, value] : v.as_object()) {
      bool known = false;
      if (!keyed_field(r, key, value, known, err)) return false;
    }
  } else if (v.is_array()) {
    const auto& a = v.as_array();
    std::size_t i = 0;
    bool ok = true;
    R::fields(r, [&](std::string_view, auto& member) {
      if (ok && i < a.size()) ok = field(a[i], member, R::kForm, err);
      ++i;
    });
    if (!ok) return false;
    if (a.size() > fields::field_count<R>()) {
      err = too_long<R>(a.size());
      return false;
    }
  } else {
    err = json::invalid_type(v, std::string("struct ") + std::string(R::kStructName));
    return false;
  }
  out = std::move(r);
  return true;
}

}  // namespace kinoro::recipe::read
