#include "merge.h"

#include <cmath>
#include <utility>

#include "kinoro/common/numerics.h"

namespace kinoro::ffi {
namespace {

bool is_integer_kind(const json::Value& v) {
  return v.kind() == json::Kind::UInt || v.kind() == json::Kind::NegInt;
}

// A whole number that an integer member can hold, as that integer; nothing otherwise.
bool as_integer(double r, json::Value& out) {
  if (!std::isfinite(r) || std::floor(r) != r) return false;
  if (r >= 0.0 && r < 18446744073709551616.0) {
    out = json::Value::uint(static_cast<std::uint64_t>(r));
    return true;
  }
  if (r < 0.0 && r >= -9223372036854775808.0) {
    out = json::Value::negint(static_cast<std::int64_t>(r));
    return true;
  }
  return false;
}

void merge_leaf(json::Value& target, json::Value&& edit, MergeMode mode) {
  if (mode == MergeMode::Set || !target.is_number() || !edit.is_number()) {
    target = std::move(edit);
    return;
  }
  const double a = target.as_double();
  const double b = edit.as_double();
  double r;
  if (mode == MergeMode::Trim) {
    r = a + b;
    if (r < 0.0) r = 0.0;
    if (r > 1.0) r = 1.0;
  } else {
    r = a * b;
  }
  const float f = num::to_f32(r);
  // An integer member (a seed, a line count) stays an integer when the result is whole,
  // so the edited recipe still reads; the exact sum or product is preferred when it is
  // whole, as it keeps large integers unchanged.
  if (is_integer_kind(target)) {
    json::Value whole;
    if (as_integer(r, whole) || as_integer(static_cast<double>(f), whole)) {
      target = std::move(whole);
      return;
    }
  }
  if (std::isfinite(f)) {
    target = json::Value::number(static_cast<double>(f));
  } else {
    target = json::Value::null();
  }
}

}  // namespace

void merge_json(json::Value& target, json::Value&& edit, MergeMode mode) {
  if (target.is_array() && edit.is_object()) {
    for (auto& [key, value] : edit.as_object()) {
      for (json::Value& element : target.as_array()) {
        if (!element.is_object()) continue;
        const json::Value* type = element.find("type");
        if (type == nullptr || !type->is_string() || type->as_string() != key) continue;
        json::Value& params = element.as_object()["params"];
        merge_json(params, std::move(value), mode);
        break;
      }
    }
    return;
  }
  if (target.is_object() && edit.is_object()) {
    for (auto& [key, value] : edit.as_object()) {
      auto it = target.as_object().try_emplace(key).first;
      merge_json(it->second, std::move(value), mode);
    }
    return;
  }
  merge_leaf(target, std::move(edit), mode);
}

}  // namespace kinoro::ffi
