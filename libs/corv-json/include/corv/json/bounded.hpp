#pragma once

#include <expected>
#include <string_view>

#include <nlohmann/json.hpp>

// JSON from files and sites, read with a bound on its nesting. The reader itself
// never recurses, but copying, comparing and writing a value do: a value nested
// 100,000 deep would overflow the stack long after it was read.
namespace corv::json {

enum class ReadFault { Malformed, TooDeep };

// One JSON value (white space around it allowed) whose arrays and objects nest at
// most `most_depth` levels; a deeper one is refused whole, never cut down.
std::expected<nlohmann::json, ReadFault> read_bounded(std::string_view text, int most_depth);

}  // namespace corv::json
