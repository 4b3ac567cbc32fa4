/*
 * Builds, reads and compares JSON values held in one variant, v_. The static makers choose the
 * alternative; const reads test for it and fall back to false, zero or a shared empty container.
 * Non-const as_string, as_array and as_object convert the value instead, so constness decides
 * whether a wrong kind is left alone or overwritten.
 */
#include "kinoro/json/value.h"

namespace kinoro::json {

Value Value::boolean(bool b) {
  Value v;
  v.v_ = b;
  return v;
}

Value Value::uint(std::uint64_t u) {
  Value v;
  v.v_ = u;
  return v;
}

// The sign is not checked: negint(1) is stored as signed and differs from uint(1).
Value Value::negint(std::int64_t i) {
  Value v;
  v.v_ = i;
  return v;
}

Value Value::number(double d) {
  Value v;
  v.v_ = d;
  return v;
}

Value Value::string(std::string s) {
  Value v;
  v.v_.emplace<std::string>(std::move(s));
  return v;
}

Value Value::array(Array a) {
  Value v;
  v.v_.emplace<Array>(std::move(a));
  return v;
}

Value Value::object(Object o) {
  Value v;
  v.v_.emplace<Object>(std::move(o));
  return v;
}

bool Value::as_bool() const {
  const bool* p = std::get_if<bool>(&v_);
  return p != nullptr && *p;
}

std::uint64_t Value::as_uint() const {
  const std::uint64_t* p = std::get_if<std::uint64_t>(&v_);
  return p != nullptr ? *p : 0;
}

std::int64_t Value::as_negint() const {
  const std::int64_t* p = std::get_if<std::int64_t>(&v_);
  return p != nullptr ? *p : 0;
}

double Value::as_float() const {
  const double* p = std::get_if<double>(&v_);
  return p != nullptr ? *p : 0.0;
}

// Integers are converted, while as_float gives 0.0 for them. Above 2^53 they may round:
// 9007199254740993 becomes 9007199254740992.
double Value::as_double() const {
  switch (kind()) {
    case Kind::UInt: return static_cast<double>(std::get<std::uint64_t>(v_));
    case Kind::NegInt: return static_cast<double>(std::get<std::int64_t>(v_));
    case Kind::Float: return std::get<double>(v_);
    default: return 0.0;
  }
}

namespace {
// Shared empty containers handed out by const reads of the wrong kind.
const std::string kEmptyString;
const Value::Array kEmptyArray;
const Value::Object kEmptyObject;
}  // namespace

const std::string& Value::as_string() const {
  const std::string* p = std::get_if<std::string>(&v_);
  return p != nullptr ? *p : kEmptyString;
}

// On a non-const value even a plain read lands here; a wrong kind's content is destroyed, and
// references into it dangle.
std::string& Value::as_string() {
  if (!is_string()) v_.emplace<std::string>();
  return std::get<std::string>(v_);
}

const Value::Array& Value::as_array() const {
  const Array* p = std::get_if<Array>(&v_);
  return p != nullptr ? *p : kEmptyArray;
}

Value::Array& Value::as_array() {
  if (!is_array()) v_.emplace<Array>();
  return std::get<Array>(v_);
}

const Value::Object& Value::as_object() const {
  const Object* p = std::get_if<Object>(&v_);
  return p != nullptr ? *p : kEmptyObject;
}

Value::Object& Value::as_object() {
  if (!is_object()) v_.emplace<Object>();
  return std::get<Object>(v_);
}

// Null means not an object or no such key; a member holding JSON null still gives a pointer.
const Value* Value::find(std::string_view key) const {
  const Object* o = std::get_if<Object>(&v_);
  if (o == nullptr) return nullptr;
  auto it = o->find(key);
  return it == o->end() ? nullptr : &it->second;
}

Value* Value::find(std::string_view key) {
  Object* o = std::get_if<Object>(&v_);
  if (o == nullptr) return nullptr;
  auto it = o->find(key);
  return it == o->end() ? nullptr : &it->second;
}

// The variant compares alternatives first, then contents, so uint(1) differs from number(1.0).
bool operator==(const Value& x, const Value& y) { return x.v_ == y.v_; }

}  // namespace kinoro::json
