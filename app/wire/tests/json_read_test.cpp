/*
 * Tests the JSON parser and the text it produces when describing values. It checks number kinds,
 * duplicate keys, the nesting limit, malformed input, and decimals written without exponents.
 */
#include "quillet/wire/json_read.hpp"

#include <gtest/gtest.h>

namespace quillet::wire {
namespace {

// A parse failure is recorded, and the test continues with a null Json.
Json parsed(std::string_view text) {
  auto v = parse_json(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v.value_or(Json());
}

// Non-negative integer text parses as unsigned and negative integer text as signed. A fraction, an
// exponent, or a value above 2^64 − 1 gives a float. "-0" is a float so its sign survives.
TEST(JsonRead, NumberKindsFollowTheirText) {
  EXPECT_TRUE(parsed("5").is_number_unsigned());
  EXPECT_TRUE(parsed("-5").is_number_integer());
  EXPECT_TRUE(parsed("5.0").is_number_float());
  EXPECT_TRUE(parsed("1e3").is_number_float());
  EXPECT_TRUE(parsed("18446744073709551616").is_number_float());
  const Json minus_zero = parsed("-0");
  ASSERT_TRUE(minus_zero.is_number_float());
  EXPECT_TRUE(std::signbit(minus_zero.get<double>()));
  EXPECT_TRUE(parsed("[-0]")[0].is_number_float());
}

// The later "b" wins. dump() lists keys sorted, which shows the order readers meet them in.
TEST(JsonRead, ObjectsKeepTheLastOfARepeatedKeyInByteOrder) {
  const Json v = parsed(R"({"b":1,"a":2,"b":3})");
  EXPECT_EQ(v.dump(), R"({"a":2,"b":3})");
}

TEST(JsonRead, RefusesMalformedInput) {
  // Exactly kMaxJsonDepth levels parse. One level more is refused, with a reason that mentions
  // nesting.
  const std::string deep_ok(kMaxJsonDepth, '[');
  EXPECT_TRUE(parse_json(deep_ok + std::string(kMaxJsonDepth, ']')).has_value());
  const std::string too_deep(kMaxJsonDepth + 1, '[');
  ParseFailure failure;
  EXPECT_FALSE(parse_json(too_deep + std::string(kMaxJsonDepth + 1, ']'), &failure));
  EXPECT_NE(failure.reason.find("nesting"), std::string::npos);

  // Covers empty and truncated text, a trailing comma, a lone surrogate escape, a raw byte that is
  // not valid UTF-8, trailing text, a leading zero, and an exponent too large for a double.
  for (std::string_view bad :
       {"", "{", "{\"a\":}", "[1,]", "nul", "1e400", "\"\\ud800\"", "\"\xff\"", "{} x", "01"}) {
    EXPECT_FALSE(parse_json(bad).has_value()) << bad;
  }
}

// Floats always show a fraction in plain digits, so -0 reads "-0.0" and 1e21 is spelled out in
// full. Strings are quoted with their escapes kept.
TEST(JsonRead, DescribesWhatItMet) {
  struct Case {
    const char* json;
    const char* words;
  };
  const Case cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"5", "integer `5`"},
      {"-5", "integer `-5`"},
      {"2.5", "floating point `2.5`"},
      {"3.0", "floating point `3.0`"},
      {"-0", "floating point `-0.0`"},
      {"1e21", "floating point `1000000000000000000000.0`"},
      {"18446744073709551616", "floating point `18446744073709552000.0`"},
      {R"("a\"b\\c\nd")", R"(string "a\"b\\c\nd")"},
      {"[]", "sequence"},
      {"{}", "map"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe_unexpected(parsed(c.json)), c.words) << c.json;
}

// Whole values get no ".0" here, unlike the floating point descriptions above.
TEST(JsonRead, PlainDecimalNeverUsesAnExponent) {
  EXPECT_EQ(plain_decimal(3.5), "3.5");
  EXPECT_EQ(plain_decimal(1e21), "1000000000000000000000");
  EXPECT_EQ(plain_decimal(9007199254740991.0), "9007199254740991");
  EXPECT_EQ(plain_decimal(1e300), "1" + std::string(300, '0'));
  EXPECT_EQ(plain_decimal(1e-7), "0.0000001");
}

}  // namespace
}  // namespace quillet::wire
