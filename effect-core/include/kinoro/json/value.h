#pragma once
// A parsed JSON document: null, boolean, three number kinds, string, array and object.
// Objects keep each key once, in ascending byte order of the key text.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kinoro::json {

enum class Kind : std::uint8_t { Null, Bool, UInt, NegInt, Float, String, Array, Object };

class Value {
 public:
  using Array = std::vector<Value>;
  // std::string orders by unsigned bytes, which is the key order readers visit.
  using Object = std::map<std::string, Value, std::less<>>;

  Value() = default;  // null
  static Value null() { return Value(); }
  static Value boolean(bool b);
  static Value uint(std::uint64_t u);
  static Value negint(std::int64_t i);  // callers pass values below zero
  static Value number(double d);        // the floating-point kind
  static Value string(std::string s);
  static Value array(Array a = {});
  static Value object(Object o = {});

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_bool() const { return kind() == Kind::Bool; }
  bool is_number() const {
    const Kind k = kind();
    return k == Kind::UInt || k == Kind::NegInt || k == Kind::Float;
  }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_object() const { return kind() == Kind::Object; }

  // Accessors; each expects the matching kind. A read of the wrong kind gives false, 0
  // or an empty container; a mutable access of the wrong kind first turns the value
  // into an empty one of the requested kind (never undefined behaviour).
  bool as_bool() const;
  std::uint64_t as_uint() const;
  std::int64_t as_negint() const;
  double as_float() const;
  // Any number kind as a double (integers converted to the nearest double).
  double as_double() const;
  const std::string& as_string() const;
  std::string& as_string();
  const Array& as_array() const;
  Array& as_array();
  const Object& as_object() const;
  Object& as_object();

  // Object member lookup; nullptr when absent or not an object.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);

  // Same kind and same contents; floating-point numbers compare as doubles
  // (0.0 equals -0.0, NaN equals nothing), integers of different kinds never match.
  friend bool operator==(const Value& x, const Value& y);

 private:
  // Alternative order follows Kind, so index() is the kind.
  std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string,
               Array, Object>
      v_;
};

}  // namespace kinoro::json
