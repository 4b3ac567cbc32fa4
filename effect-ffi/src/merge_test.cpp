#include "merge.h"

#include <gtest/gtest.h>

#include <string>

#include "kinoro/json/parse.h"
#include "kinoro/json/write.h"

namespace kinoro::ffi {
namespace {

json::Value parse(const std::string& text) {
  json::Value v;
  std::string error;
  EXPECT_TRUE(json::parse(text, v, error)) << error;
  return v;
}

std::string merged(const std::string& target, const std::string& edit, MergeMode mode) {
  json::Value t = parse(target);
  merge_json(t, parse(edit), mode);
  return json::to_compact_text(t);
}

TEST(Merge, LeavesFollowTheMode) {
  const struct {
    const char* target;
    const char* edit;
    MergeMode mode;
    const char* expected;
  } cases[] = {
      {R"({"a":0.9})", R"({"a":0.3})", MergeMode::Trim, R"({"a":1.0})"},
      {R"({"a":0.2})", R"({"a":-0.5})", MergeMode::Trim, R"({"a":0.0})"},
      {R"({"a":1.0})", R"({"a":0.5})", MergeMode::Mul, R"({"a":0.5})"},
      // The result is a single-precision value.
      {R"({"a":0.1})", R"({"a":3})", MergeMode::Mul, R"({"a":0.30000001192092896})"},
      // A missing or null member takes the edit unchanged, without the 0..1 limit.
      {R"({})", R"({"a":1.7})", MergeMode::Trim, R"({"a":1.7})"},
      {R"({"a":null})", R"({"a":1.7})", MergeMode::Trim, R"({"a":1.7})"},
      {R"({"a":"x"})", R"({"a":2})", MergeMode::Mul, R"({"a":2})"},
      {R"({"a":1})", R"({"a":"s"})", MergeMode::Trim, R"({"a":"s"})"},
      {R"({"a":{"b":1}})", R"({"a":5})", MergeMode::Set, R"({"a":5})"},
      // Beyond the float range: null.
      {R"({"a":1e38})", R"({"a":1e10})", MergeMode::Mul, R"({"a":null})"},
      // Integers stay integers when the result is whole.
      {R"({"n":480})", R"({"n":0.5})", MergeMode::Mul, R"({"n":240})"},
      {R"({"n":480})", R"({"n":0.3})", MergeMode::Mul, R"({"n":144})"},
      {R"({"n":123456789})", R"({"n":1})", MergeMode::Mul, R"({"n":123456789})"},
      {R"({"n":4294967295})", R"({"n":1.0})", MergeMode::Mul, R"({"n":4294967295})"},
      {R"({"n":5})", R"({"n":-1})", MergeMode::Mul, R"({"n":-5})"},
      {R"({"n":0})", R"({"n":0.4})", MergeMode::Trim, R"({"n":0.4000000059604645})"},
      {R"({"n":7})", R"({"n":0.5})", MergeMode::Mul, R"({"n":3.5})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(merged(c.target, c.edit, c.mode), c.expected) << c.target << " " << c.edit;
  }
}

TEST(Merge, ModuleListsAreAddressedByType) {
  const std::string modules =
      R"({"modules":[{"type":"vhs","params":{"x":0.1}},{"type":"vhs","params":{"x":0.1}},)"
      R"({"type":"film"},"junk",{"type":5}]})";
  // Only the first module of a type; a module without params gets them; unknown types
  // are dropped.
  EXPECT_EQ(merged(modules, R"({"modules":{"vhs":{"x":0.5},"film":{"y":1},"glitch":{"z":1}}})",
                   MergeMode::Set),
            R"({"modules":[{"params":{"x":0.5},"type":"vhs"},{"params":{"x":0.1},"type":"vhs"},)"
            R"({"params":{"y":1},"type":"film"},"junk",{"type":5}]})");
  // An array edit replaces the list whole.
  EXPECT_EQ(merged(modules, R"({"modules":[]})", MergeMode::Trim), R"({"modules":[]})");
}

}  // namespace
}  // namespace kinoro::ffi
