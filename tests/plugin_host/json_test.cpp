// The JSON reader's number grammar and the comparison of numbers, on the
// forms a hostile or a foreign report may hold.
#include <gtest/gtest.h>

#include <string>

#include "base/json_read.h"

namespace {

// Pairs each accepted form with near misses. The exponents differ by direction: 1e-99999
// underflows and is accepted, 1e99999 overflows and is refused. A refusal must also fill in the
// error text.
TEST(ParseJson, NumbersFollowTheJsonGrammar) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"0", true},        {"-0", true},     {"512", true},      {"-512", true},
      {"512.0", true},    {"1e3", true},    {"1E+3", true},     {"2.5e-3", true},
      {"1e-99999", true}, {"0001", false},  {"01", false},      {"-01", false},
      {"1.", false},      {".5", false},    {"1e", false},      {"1e+", false},
      {"+1", false},      {"--1", false},   {"1e99999", false}, {"0x10", false},
      {"1.5.2", false},   {"-", false},     {"1-2", false},     {"Infinity", false},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(testhost::ParseJson(c.text, &error).has_value(), c.ok) << c.text << ": " << error;
    if (!c.ok) {
      EXPECT_FALSE(error.empty()) << c.text;
    }
  }
}

TEST(ParseJson, KeepsIntegersExactAndUnderflowsToZero) {
  std::string error;
  // The two ends of the Int64 range. Read through a Double, 9223372036854775807 would round up to
  // 2^63, which no Int64 holds.
  auto big = testhost::ParseJson("[9223372036854775807, -9223372036854775808, 1e-99999]", &error);
  ASSERT_TRUE(big) << error;
  EXPECT_TRUE(big->array()[0].isInteger());
  EXPECT_EQ(big->array()[0].integer(), INT64_MAX);
  EXPECT_EQ(big->array()[1].integer(), INT64_MIN);
  EXPECT_TRUE(big->array()[2] == testhost::Json(0.0));
}

// Equality ignores whether a number was written as an integer or a Double, also inside arrays and
// objects, but never crosses JSON types: 1 is neither true nor "1". Turning integers into Doubles
// first would break the 9007199254740993 row, since that rounds to 9007199254740992.
TEST(JsonEquality, NumbersCompareByValue) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"512", "512.0", true},
      {"512.0", "512", true},
      {"512", "512.5", false},
      {"[1, {\"k\": 2}]", "[1.0, {\"k\": 2e0}]", true},
      {"9007199254740993", "9007199254740992.0", false},  // 2^53 + 1 has no exact Double
      {"1", "true", false},
      {"0", "null", false},
      {"\"1\"", "1", false},
  };
  for (const Case& c : cases) {
    std::string error;
    auto a = testhost::ParseJson(c.a, &error);
    auto b = testhost::ParseJson(c.b, &error);
    ASSERT_TRUE(a && b) << c.a << " / " << c.b << ": " << error;
    EXPECT_EQ(*a == *b, c.same) << c.a << " == " << c.b;
  }
}

}  // namespace
