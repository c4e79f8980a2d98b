#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillet::wire {

// The next step through possibly invalid UTF-8: a valid sequence of `length` bytes,
// or an invalid run of `length` bytes (the maximal subpart of a sequence, at least
// one byte) that reads as one U+FFFD.
struct Utf8Step {
  std::size_t length = 1;
  bool valid = false;
};
Utf8Step utf8_step(std::string_view text);

// Text as valid UTF-8, each invalid run replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

}  // namespace quillet::wire
