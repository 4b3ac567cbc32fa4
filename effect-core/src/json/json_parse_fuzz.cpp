// Parses arbitrary bytes; whatever parses must survive writing (compact and pretty) and
// parsing again unchanged, with floating-point numbers identical to the bit.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "kinoro/json/messages.h"
#include "kinoro/json/parse.h"
#include "kinoro/json/write.h"

namespace kinoro {

namespace {

// Kinds are compared first, so 1 and 1.0 differ although they are numerically equal; arrays and
// objects then recurse, to a depth bounded by the parser's nesting limit.
bool same(const json::Value& x, const json::Value& y) {
  if (x.kind() != y.kind()) return false;
  switch (x.kind()) {
    case json::Kind::Null: return true;
    case json::Kind::Bool: return x.as_bool() == y.as_bool();
    case json::Kind::UInt: return x.as_uint() == y.as_uint();
    case json::Kind::NegInt: return x.as_negint() == y.as_negint();
    case json::Kind::Float: {
      const double a = x.as_float();
      const double b = y.as_float();
      // Two NaNs count as equal whatever their bits; other doubles are compared by bytes, which
      // tells -0.0 from 0.0 where == would not.
      if (a != a && b != b) return true;
      return std::memcmp(&a, &b, sizeof a) == 0;
    }
    case json::Kind::String: return x.as_string() == y.as_string();
    case json::Kind::Array: {
      const auto& a = x.as_array();
      const auto& b = y.as_array();
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (!same(a[i], b[i])) return false;
      }
      return true;
    }
    case json::Kind::Object: {
      const auto& a = x.as_object();
      const auto& b = y.as_object();
      if (a.size() != b.size()) return false;
      // Equal sizes, checked above, let j advance in step with i without an end test of its own.
      for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        if (i->first != j->first || !same(i->second, j->second)) return false;
      }
      return true;
    }
  }
  return false;
}

// Abort is the failure signal to the fuzzer: it fires when the written text does not parse or
// yields a different value.
void reparse(const json::Value& first, const std::string& text) {
  json::Value second;
  std::string error;
  if (!json::parse(text, second, error) || !same(first, second)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  json::Value first;
  std::string error;
  if (!json::parse(text, first, error)) {
    // Rejected input is normal, but the parser ends its messages with a position, so an error
    // without one is itself a failure.
    if (error.find(" at line ") == std::string::npos) std::abort();
    return 0;
  }
  (void)json::describe(first);
  reparse(first, json::to_compact_text(first));
  json::Writer pretty;
  pretty.value(first);
  reparse(first, pretty.text());
  return 0;
}

}  // namespace kinoro
