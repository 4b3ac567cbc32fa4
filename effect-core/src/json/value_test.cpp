/*
 * Checks Value's makers, reads and equality together, since a kind mismatch has a defined result
 * in each: const reads come back empty, mutable container access converts, and values of different
 * kinds compare unequal.
 */
#include "kinoro/json/value.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kinoro::json {
namespace {

TEST(Value, KindsAndAccessors) {
  EXPECT_EQ(Value().kind(), Kind::Null);
  EXPECT_EQ(Value::boolean(true).kind(), Kind::Bool);
  EXPECT_EQ(Value::uint(3).as_uint(), 3u);
  EXPECT_EQ(Value::negint(-3).as_negint(), -3);
  EXPECT_EQ(Value::number(0.5).as_float(), 0.5);
  EXPECT_EQ(Value::uint(3).as_double(), 3.0);
  EXPECT_EQ(Value::negint(-3).as_double(), -3.0);
  EXPECT_TRUE(Value::uint(1).is_number());
  EXPECT_FALSE(Value::string("1").is_number());
}

TEST(Value, WrongKindReadsAreEmptyAndWritesConvert) {
  // Const picks the overloads that leave the value alone; on a non-const s, as_array() would turn
  // the string into an array.
  const Value s = Value::string("x");
  EXPECT_EQ(s.as_uint(), 0u);
  EXPECT_TRUE(s.as_array().empty());
  EXPECT_TRUE(s.as_object().empty());
  EXPECT_EQ(s.find("x"), nullptr);
  Value v = Value::uint(1);
  v.as_object()["k"] = Value::boolean(true);
  ASSERT_TRUE(v.is_object());
  ASSERT_NE(v.find("k"), nullptr);
  EXPECT_TRUE(v.find("k")->as_bool());
}

TEST(Value, Equality) {
  EXPECT_EQ(Value::number(0.0), Value::number(-0.0));
  EXPECT_NE(Value::number(std::nan("")), Value::number(std::nan("")));
  EXPECT_NE(Value::uint(1), Value::number(1.0));
  EXPECT_NE(Value::uint(1), Value::negint(1));
  Value::Object o;
  o["a"] = Value::array({Value::uint(1), Value()});
  EXPECT_EQ(Value::object(o), Value::object(o));
  // The array grows to [1, null, null], so it no longer equals the two-element one built below.
  o["a"].as_array().push_back(Value());
  EXPECT_NE(Value::object(o), Value::object({{"a", Value::array({Value::uint(1), Value()})}}));
}

}  // namespace
}  // namespace kinoro::json
