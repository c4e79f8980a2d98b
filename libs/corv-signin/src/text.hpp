#pragma once

#include <string>
#include <string_view>

// Unicode text helpers of the suite services, private to this library.
namespace corv::signin::text {

// One code point of UTF-8 text and its length in bytes; an invalid byte reads as
// U+FFFD of length 1.
struct CodePoint {
  char32_t value;
  std::size_t length;
};
CodePoint next_code_point(std::string_view text);

// The Unicode White_Space property.
bool is_white_space(char32_t c);

// Text without Unicode white space at either end.
std::string_view trim(std::string_view text);

bool is_valid_utf8(std::string_view text);

// Valid UTF-8, each invalid byte replaced by U+FFFD.
std::string lossy_utf8(std::string_view text);

// UTF-8 of one code point.
void append_utf8(std::string& out, char32_t c);

}  // namespace corv::signin::text
