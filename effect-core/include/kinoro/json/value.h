#pragma once
// A parsed JSON document: null, boolean, three number kinds, string, array and object.
// Objects keep each key once, in ascending byte order of the key text.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace json {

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

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::Null; }
  bool is_bool() const { return kind_ == Kind::Bool; }
  bool is_number() const {
    return kind_ == Kind::UInt || kind_ == Kind::NegInt || kind_ == Kind::Float;
  }
  bool is_string() const { return kind_ == Kind::String; }
  bool is_array() const { return kind_ == Kind::Array; }
  bool is_object() const { return kind_ == Kind::Object; }

  // Accessors; each requires the matching kind.
  bool as_bool() const { return b_; }
  std::uint64_t as_uint() const { return u_; }
  std::int64_t as_negint() const { return i_; }
  double as_float() const { return d_; }
  // Any number kind as a double (integers converted to the nearest double).
  double as_double() const;
  const std::string& as_string() const { return s_; }
  std::string& as_string() { return s_; }
  const Array& as_array() const { return a_; }
  Array& as_array() { return a_; }
  const Object& as_object() const { return o_; }
  Object& as_object() { return o_; }

  // Object member lookup; nullptr when absent or not an object.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);

  friend bool operator==(const Value& x, const Value& y);

 private:
  Kind kind_ = Kind::Null;
  bool b_ = false;
  std::uint64_t u_ = 0;
  std::int64_t i_ = 0;
  double d_ = 0.0;
  std::string s_;
  Array a_;
  Object o_;
};

}  // namespace json
