#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// JSON from files, sites and the page, read with a bound on its nesting. The reader
// itself never recurses, but copying, comparing and writing a value do: a value nested
// 100,000 deep would overflow the stack long after it was read.
namespace corv::json {

enum class ReadFault { Malformed, TooDeep };

// One JSON value (white space around it allowed) whose arrays and objects nest at
// most `most_depth` levels; a deeper one is refused whole, never cut down.
std::expected<nlohmann::json, ReadFault> read_bounded(std::string_view text, int most_depth);

// How "-0" is read: as the integer 0, as nlohmann's lexer reports it, or as the float
// -0.0, which no other text gives.
enum class NegativeZero { Integer, Float };

struct ReadFailure {
  ReadFault fault = ReadFault::Malformed;
  std::string reason;  // the parser's own description of a malformed text
};

// read_bounded that also says why a malformed text was refused.
std::expected<nlohmann::json, ReadFailure> read_bounded_explained(
    std::string_view text, int most_depth, NegativeZero negative_zero = NegativeZero::Integer);

}  // namespace corv::json
