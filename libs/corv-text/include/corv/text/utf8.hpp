#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// UTF-8 and Unicode white space, shared by everything that reads text it did not write.
namespace corv::text {

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// The next step through possibly invalid UTF-8: a valid sequence of `length` bytes
// holding `value`, or an invalid run of `length` bytes (the maximal subpart of a
// sequence, at least one byte) that reads as one U+FFFD.
struct Utf8Step {
  std::size_t length = 1;
  bool valid = false;
  char32_t value = U'\uFFFD';
};
// `s` must not be empty.
Utf8Step utf8_step(std::string_view s);

bool is_valid_utf8(std::string_view bytes);

// Text as valid UTF-8, each invalid run replaced by one U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// The code points of the text; each byte of an invalid run is one U+FFFD, so every
// byte belongs to exactly one character.
std::vector<char32_t> code_points(std::string_view text);

// UTF-8 of one code point.
void append_utf8(std::string& out, char32_t c);

// The Unicode White_Space property.
constexpr bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The byte length of the white space at the start or at the end of the text; an
// invalid byte is not white space.
std::size_t leading_white_space(std::string_view text);
std::size_t trailing_white_space(std::string_view text);

// Text without Unicode white space at either end.
std::string_view trim(std::string_view text);

}  // namespace corv::text
