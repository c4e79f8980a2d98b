#include "corv/json/bounded.hpp"

#include <string>

#include <gtest/gtest.h>

namespace corv::json {
namespace {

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
  for (const auto& c : cases) EXPECT_EQ(read_bounded(c.text, 4), c.want) << c.name;
}

}  // namespace
}  // namespace corv::json
