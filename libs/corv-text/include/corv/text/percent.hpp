#pragma once

#include <optional>
#include <string>
#include <string_view>

// Bytes carried in text as "%XX" escapes.
namespace corv::text {

// The text with each "%" and the two hexadecimal digits after it (either letter case)
// turned back into that byte; none when a "%" is not followed by two such digits.
std::optional<std::string> percent_decoded(std::string_view text);

}  // namespace corv::text
