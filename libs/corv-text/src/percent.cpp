/*
 * Writes and reads back "%XX" escapes. append_percent_escape emits one byte as capital hex.
 * percent_escaped_non_utf8 walks the input with utf8_step and escapes each '%' and every byte of
 * an invalid run, keeping valid characters as they are. percent_decoded reverses this, turning
 * each '%' plus two hex digits of either case back into a byte.
 */
#include "corv/text/percent.hpp"

#include "corv/text/utf8.hpp"

namespace corv::text {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

void append_percent_escape(std::string& text, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  text += '%';
  text += kHex[byte >> 4];
  text += kHex[byte & 0xF];
}

std::string percent_escaped_non_utf8(std::string_view bytes) {
  std::string text;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const Utf8Step step = utf8_step(bytes.substr(i));
    for (std::size_t b = i; b < i + step.length; ++b) {
      if (step.valid && bytes[b] != '%') {
        text += bytes[b];
      } else {
        append_percent_escape(text, static_cast<unsigned char>(bytes[b]));
      }
    }
    i += step.length;
  }
  return text;
}

std::optional<std::string> percent_decoded(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      bytes += text[i];
      continue;
    }
    // i + 2 < size guarantees both digits exist, and the low digit is read only when the high one
    // is valid. For example, "%4" gives none and "%41" gives "A".
    const int high = i + 2 < text.size() ? hex_digit(text[i + 1]) : -1;
    const int low = high >= 0 ? hex_digit(text[i + 2]) : -1;
    if (low < 0) return std::nullopt;
    bytes += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return bytes;
}

}  // namespace corv::text
