#pragma once
// Compile-time description of every record a recipe holds.
//
// Each record describes its JSON form once, so that the reader and the writers cannot
// drift apart:
//
//   struct VhsMacros {
//     static constexpr std::string_view kStructName = "VhsMacros";
//     static constexpr recipe::fields::Form kForm = recipe::fields::Form::Module;
//     float signalQuality = 1.0f;
//     ...
//     template <class R, class F> static void fields(R& r, F&& f) {
//       f("signalQuality", r.signalQuality);
//       ...
//     }
//   };
//
// `Rec::fields(r, f)` calls `f(std::string_view key, member&)` once per field, in
// declaration order (the order the writers write keys and the order of the array form).
// `r` may be const or not; the member reference has the same constness.
//
// The member's C++ type says how the field is read and written:
//   float                        number: any JSON number, written as a 32-bit float
//   std::uint32_t                count: a JSON integer 0..4294967295
//   bool                         switch: true or false
//   std::string                  text: a JSON string
//   an Enumeration (below)       name: one of the enumeration's names
//   Triple                       triple: an array of exactly three numbers
//   a Record                     nested record: an object, or an array of its fields
//   std::optional<T>             T above, "auto" / optional: null or absent leaves it
//                                unset; written as null when unset (the writers leave
//                                out absent optional records of a recipe)
//   std::vector<T>               list (recipe and module entry only): a JSON array
//
// The module entry (`recipe::Module`) is not described here: its type and parameters
// stand side by side as "type" and "params" (see recipe.h).
//
// Enumerations give their names in index order through an ADL function in their own
// namespace: `std::span<const std::string_view> enum_names(E)`; the name of value e is
// `enum_names(e)[static_cast<std::size_t>(e)]`.

#include <array>
#include <concepts>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

namespace kinoro::recipe::fields {

// Where a record stands decides three details of its JSON reading.
enum class Form : unsigned char {
  // The recipe, its envelope records, the basic tone and the audio: an over-long array
  // fails with "invalid length {n}, expected fewer elements in array" (triples too), and
  // the object form of an enumeration must hold null.
  Envelope,
  // Module parameter records: an over-long array fails with "invalid length {n},
  // expected {k} elements in sequence" (triples "3 elements in sequence"), and the object
  // form of an enumeration may hold null or an empty object.
  Module,
};

using Triple = std::array<float, 3>;

template <class T>
concept Enumeration = std::is_enum_v<T> && requires(T e) {
  { enum_names(e) } -> std::convertible_to<std::span<const std::string_view>>;
};

template <class T>
concept Record = requires {
  { T::kStructName } -> std::convertible_to<std::string_view>;
  { T::kForm } -> std::convertible_to<Form>;
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
inline constexpr bool is_optional_v = is_optional<T>::value;

// The name of an enumeration value ("" when the value lies outside its names).
template <Enumeration E>
std::string_view name_of(E e) {
  const auto names = enum_names(e);
  const auto i = static_cast<std::size_t>(e);
  return i < names.size() ? names[i] : std::string_view{};
}

// Number of fields of a record.
template <Record R>
std::size_t field_count() {
  static const std::size_t n = [] {
    const R r{};
    std::size_t count = 0;
    R::fields(r, [&](std::string_view, const auto&) { ++count; });
    return count;
  }();
  return n;
}

}  // namespace kinoro::recipe::fields
