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
#include <atomic>
#include <concepts>
#include <cstddef>
#include <limits>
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

// Number of fields of a record. Counted on first use and kept in an atomic instead of
// behind a static's one-time guard, which a process forked while another thread was
// counting would wait on for ever; threads that count at once keep the same number.
template <Record R>
std::size_t field_count() {
  static std::atomic<std::size_t> kept{0};
  std::size_t n = kept.load(std::memory_order_relaxed);
  if (n == 0) {
    const R r{};
    R::fields(r, [&](std::string_view, const auto&) { ++n; });
    kept.store(n, std::memory_order_relaxed);
  }
  return n;
}

namespace detail {

// `x` made finite: NaN becomes `fallback` and an infinity the largest finite value of its
// sign.
inline float finite_or(float x, float fallback) {
  constexpr float kMax = std::numeric_limits<float>::max();
  if (x != x) return fallback;
  if (x > kMax) return kMax;
  if (x < -kMax) return -kMax;
  return x;
}

template <class T>
void make_finite(T& v, const T& fallback);

// Every field of `r` made finite, each against the same field of `fallback`.
template <Record R>
void make_finite_record(R& r, const R& fallback) {
  constexpr std::size_t kMaxFields = 128;
  std::array<const void*, kMaxFields> defaults{};
  std::size_t n = 0;
  R::fields(fallback, [&](std::string_view, const auto& member) {
    if (n < kMaxFields) defaults[n] = &member;
    ++n;
  });
  std::size_t i = 0;
  R::fields(r, [&](std::string_view, auto& member) {
    using T = std::remove_cvref_t<decltype(member)>;
    if (i < kMaxFields) make_finite(member, *static_cast<const T*>(defaults[i]));
    ++i;
  });
}

template <class T>
void make_finite(T& v, const T& fallback) {
  if constexpr (std::is_same_v<T, float>) {
    v = finite_or(v, fallback);
  } else if constexpr (std::is_same_v<T, Triple>) {
    for (std::size_t k = 0; k < v.size(); ++k) v[k] = finite_or(v[k], fallback[k]);
  } else if constexpr (Record<T>) {
    make_finite_record(v, fallback);
  } else if constexpr (is_optional_v<T>) {
    using V = typename T::value_type;
    if (!v.has_value()) return;
    if constexpr (std::is_same_v<V, float>) {
      // A NaN override is taken as no override: the module derives the value, as it
      // does for an absent key.
      if (*v != *v) {
        v.reset();
      } else {
        *v = finite_or(*v, 0.0f);
      }
    } else if constexpr (std::is_same_v<V, Triple> || Record<V>) {
      make_finite(*v, V{});
    }
  }
  // Counts, switches, names and texts hold no float.
}

}  // namespace detail

// `r` with every number finite, as a module works from it: a NaN field takes its default
// value (a NaN override is unset, so the module derives it as for an absent key), and an
// infinity becomes the largest finite value of its sign, which the module's limits then
// take as they take any huge number. A recipe read from text holds an infinity for a
// number beyond the float range; a typed recipe may hold either.
template <Record R>
R finite(const R& r) {
  R out = r;
  detail::make_finite_record(out, R{});
  return out;
}

// The largest magnitude a channel of a colour laid over the picture takes (the fill's, the
// overlay's tint): far beyond any colour a picture shows (nominally 0 to 1, and a colour is
// not clamped), and far below the values at which the render's arithmetic on the samples
// it leaves would overflow (the trip to linear light raises a sample to the power 2.4, the
// VHS module squares its chroma), so that a colour at the ends of the floats renders finite.
inline constexpr float kColourBound = 16777216.0f;  // 2^24

// A finite channel of such a colour, within ±kColourBound.
inline float bounded_colour(float c) {
  return c > kColourBound ? kColourBound : (c < -kColourBound ? -kColourBound : c);
}

}  // namespace kinoro::recipe::fields
