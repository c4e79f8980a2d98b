#pragma once

#include <optional>
#include <string>
#include <string_view>

// Bytes carried in text as "%XX" escapes.
namespace corv::text {

// Appends the byte as "%XX", in capitals.
void append_percent_escape(std::string& text, unsigned char byte);

// The bytes with each "%", and each byte that is not part of UTF-8, written "%XX": text
// that keeps every byte, and reads as the bytes wherever they are text already.
std::string percent_escaped_non_utf8(std::string_view bytes);

// The text with each "%" and the two hexadecimal digits after it (either letter case)
// turned back into that byte; none when a "%" is not followed by two such digits.
std::optional<std::string> percent_decoded(std::string_view text);

}  // namespace corv::text
