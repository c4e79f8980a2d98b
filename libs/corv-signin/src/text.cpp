/*
 * Decodes UTF-8 one code point at a time with next_code_point; trim, is_valid_utf8 and lossy_utf8
 * build on it by advancing through the text by each returned length, and append_utf8 encodes a
 * code point back.
 */
#include "text.hpp"

namespace corv::signin::text {

// Reads text[0] unchecked, so the text must not be empty. Worked case: bytes E2 82 AC give c =
// 0x2, then 0x82, then 0x20AC, with length 3.
CodePoint next_code_point(std::string_view text) {
  const auto b0 = static_cast<unsigned char>(text[0]);
  if (b0 < 0x80) return {b0, 1};
  std::size_t need = 0;
  char32_t c = 0;
  // Narrowing the first continuation byte rejects overlong forms (E0, F0), UTF-16 surrogates (ED)
  // and code points above U+10FFFF (F4).
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  // C0 and C1 are left out because they could only encode code points below 0x80.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    c = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    c = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {U'\uFFFD', 1};
  }
  for (std::size_t k = 1; k <= need; ++k) {
    // A truncated or broken sequence consumes only its lead byte, so the bytes after it are read
    // afresh.
    if (k >= text.size()) return {U'\uFFFD', 1};
    const auto b = static_cast<unsigned char>(text[k]);
    if (b < lo || b > hi) return {U'\uFFFD', 1};
    c = (c << 6) | (b & 0x3F);
    lo = 0x80;
    hi = 0xBF;
  }
  return {c, need + 1};
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim(std::string_view text) {
  std::size_t start = 0;
  std::size_t end = 0;  // one past the last character that is not white space
  bool seen = false;
  for (std::size_t i = 0; i < text.size();) {
    const CodePoint point = next_code_point(text.substr(i));
    if (!is_white_space(point.value)) {
      if (!seen) start = i;
      seen = true;
      end = i + point.length;
    }
    i += point.length;
  }
  // Empty or all-white-space text yields an empty view. Invalid bytes decode as U+FFFD, which is
  // not white space, so they are kept.
  return seen ? text.substr(start, end - start) : std::string_view();
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const CodePoint point = next_code_point(text.substr(i));
    // A U+FFFD written in the text takes three bytes; one byte means an invalid one.
    if (point.value == U'\uFFFD' && point.length == 1) return false;
    i += point.length;
  }
  return true;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string lossy_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const CodePoint point = next_code_point(text.substr(i));
    append_utf8(out, point.value);
    i += point.length;
  }
  return out;
}

}  // namespace corv::signin::text
