/*
 * Tests the depth bound and the negative-zero choice by comparing each result with nlohmann's own
 * unbounded parse of the same text, with the bound set to 4 throughout.
 */
#include "corv/json/bounded.hpp"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

namespace corv::json {
namespace {

// nested(3) gives "[[[]]]", that many opening brackets followed by as many closing ones.
std::string nested(int levels, char open = '[', char close = ']') {
  return std::string(static_cast<std::size_t>(levels), open) +
         std::string(static_cast<std::size_t>(levels), close);
}

TEST(ReadBounded, KeepsValuesUpToTheBoundAndRefusesDeeperOnesWhole) {
  struct Case {
    const char* name;
    std::string text;
    std::expected<nlohmann::json, ReadFault> want;
  };
  // In the deep member the object is level 1 and its arrays levels 2 to 6, so the fourth "[" is
  // the one past the bound. Brackets inside a string open no level. 100,000 unclosed brackets give
  // TooDeep, not Malformed, because the bound stops the parse before the end of input is reached.
  const Case cases[] = {
      {"a scalar", " 5 ", nlohmann::json(5)},
      {"an object", R"({"a":[1,{"b":null}]})", nlohmann::json::parse(R"({"a":[1,{"b":null}]})")},
      {"arrays at the bound", nested(4), nlohmann::json::parse(nested(4))},
      {"arrays past the bound", nested(5), std::unexpected(ReadFault::TooDeep)},
      {"a deep member after shallow ones", R"({"a":1,"b":[[[[[]]]]]})",
       std::unexpected(ReadFault::TooDeep)},
      {"brackets inside a string", R"(["[[[[[[[["])", nlohmann::json::parse(R"(["[[[[[[[["])")},
      {"100,000 levels", nested(100000), std::unexpected(ReadFault::TooDeep)},
      {"100,000 open levels and no end", std::string(100000, '['),
       std::unexpected(ReadFault::TooDeep)},
      {"truncated", "[1,", std::unexpected(ReadFault::Malformed)},
      {"trailing text", "{} x", std::unexpected(ReadFault::Malformed)},
      {"empty", "", std::unexpected(ReadFault::Malformed)},
  };
  // Comparing the expected objects checks the value on success and the fault on failure.
  for (const auto& c : cases) EXPECT_EQ(read_bounded(c.text, 4), c.want) << c.name;
}

TEST(ReadBoundedExplained, SaysWhyAndReadsNegativeZeroAsAsked) {
  using NZ = NegativeZero;
  // signbit is checked because -0.0 compares equal to 0 and would pass an equality test.
  const auto minus_zero = read_bounded_explained("-0", 4, NZ::Float);
  ASSERT_TRUE(minus_zero.has_value());
  EXPECT_TRUE(minus_zero->is_number_float());
  EXPECT_TRUE(std::signbit(minus_zero->get<double>()));
  EXPECT_EQ(read_bounded_explained("-0", 4, NZ::Integer), nlohmann::json(0));
  // Float changes only zero: -1 stays an integer, so the array matches the plain parse.
  EXPECT_EQ(read_bounded_explained("[0, -1]", 4, NZ::Float), nlohmann::json::parse("[0, -1]"));

  const auto truncated = read_bounded_explained("[1,", 4);
  ASSERT_FALSE(truncated.has_value());
  EXPECT_EQ(truncated.error().fault, ReadFault::Malformed);
  // The reason is the parser's exception text, so only a telling part of it is looked for.
  EXPECT_NE(truncated.error().reason.find("unexpected end of input"), std::string::npos)
      << truncated.error().reason;
  const auto deep = read_bounded_explained(nested(5), 4);
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().fault, ReadFault::TooDeep);
}

}  // namespace
}  // namespace corv::json
