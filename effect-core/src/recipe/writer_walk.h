#pragma once
// One walk over a recipe that every recipe writer shares, so the pretty text, the
// compact list and the in-memory value cannot disagree about keys, order or value forms.
//
// The walk drives a sink with the json::Writer interface: begin_object, end_object,
// begin_array, end_array, key, null, boolean, u64, f32, string. Keys and their order
// come from each record's field description (fields.h), the same one the reader uses.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "kinoro/recipe/fields.h"
#include "kinoro/recipe/recipe.h"

namespace kinoro::recipe::write_detail {

template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};

template <class Sink, class T>
void write_value(Sink& out, const T& v);

template <class Sink>
void write_recipe(Sink& out, const Recipe& r);

// An enumeration's name. Values outside the names cannot come from reading; should one
// occur it takes the last name, which is the overlay corner writer's rule ("bottomRight").
template <fields::Enumeration E>
std::string_view enum_text(E e) {
  const auto names = enum_names(e);
  const auto i = static_cast<std::size_t>(e);
  return i < names.size() ? names[i] : names[names.size() - 1];
}

template <class Sink, fields::Record R>
void write_record(Sink& out, const R& rec) {
  out.begin_object();
  R::fields(rec, [&](std::string_view key, const auto& member) {
    out.key(key);
    write_value(out, member);
  });
  out.end_object();
}

template <class Sink>
void write_module(Sink& out, const Module& m) {
  out.begin_object();
  out.key("type");
  out.string(enum_text(m.type()));
  out.key("params");
  std::visit([&](const auto& params) { write_record(out, params); }, m.params);
  out.key("enabled");
  out.boolean(m.enabled);
  out.key("amount");
  out.f32(m.amount);
  out.key("solo");
  out.boolean(m.solo);
  out.key("locked");
  write_value(out, m.locked);
  out.end_object();
}

template <class Sink, class T>
void write_value(Sink& out, const T& v) {
  if constexpr (std::is_same_v<T, float>) {
    out.f32(v);
  } else if constexpr (std::is_same_v<T, bool>) {
    out.boolean(v);
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    out.u64(v);
  } else if constexpr (std::is_same_v<T, std::string>) {
    out.string(v);
  } else if constexpr (std::is_same_v<T, fields::Triple>) {
    out.begin_array();
    for (float x : v) out.f32(x);
    out.end_array();
  } else if constexpr (fields::Enumeration<T>) {
    out.string(enum_text(v));
  } else if constexpr (fields::is_optional_v<T>) {
    // An unset "auto" value is written null (optional records of the recipe itself
    // never reach here: write_recipe leaves their keys out).
    if (v.has_value()) {
      write_value(out, *v);
    } else {
      out.null();
    }
  } else if constexpr (std::is_same_v<T, Module>) {
    write_module(out, v);
  } else if constexpr (std::is_same_v<T, Recipe>) {
    write_recipe(out, v);
  } else if constexpr (is_vector<T>::value) {
    out.begin_array();
    for (const auto& e : v) write_value(out, e);
    out.end_array();
  } else if constexpr (fields::Record<T>) {
    write_record(out, v);
  } else {
    static_assert(sizeof(T) == 0, "a recipe field of a kind the writers do not know");
  }
}

template <class T>
struct is_optional_record : std::false_type {};
template <fields::Record T>
struct is_optional_record<std::optional<T>> : std::true_type {};

// The recipe object: every key in declaration order, except the optional records when
// absent and "events" when the list is empty.
template <class Sink>
void write_recipe(Sink& out, const Recipe& r) {
  out.begin_object();
  Recipe::fields(r, [&](std::string_view key, const auto& member) {
    using M = std::remove_cvref_t<decltype(member)>;
    if constexpr (is_optional_record<M>::value) {
      if (!member.has_value()) return;
    } else if constexpr (std::is_same_v<M, std::vector<Recipe>>) {
      if (member.empty()) return;
    }
    out.key(key);
    write_value(out, member);
  });
  out.end_object();
}

}  // namespace kinoro::recipe::write_detail
