/*
 * Decodes UTF-8 one step at a time with utf8_step, which every other function here drives;
 * validity checks, lossy repair, code-point listing and white-space trimming all advance by a
 * step's length. An invalid step covers one to three bytes: the bytes of a broken sequence seen so
 * far are consumed together. append_utf8 goes the other way, encoding one code point.
 */
#include "corv/text/utf8.hpp"

namespace corv::text {
namespace {

// The length of the leading ASCII run, which needs no further look.
std::size_t ascii_prefix(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

}  // namespace

Utf8Step utf8_step(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return {1, true, b0};
  std::size_t need = 0;
  char32_t c = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  // C0 and C1 are left out because they could only start overlong two-byte forms.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    c = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    c = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;  // no overlong forms
    if (b0 == 0xF4) hi = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return {};
  }
  for (std::size_t i = 1; i <= need; ++i) {
    // A truncated or broken sequence reports the i bytes seen so far as one invalid run. For
    // example, E2 82 41 gives length 2, and 41 is read on the next step.
    if (i >= s.size()) return {i, false};
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < lo || b > hi) return {i, false};
    c = (c << 6) | (b & 0x3F);
    // Only the second byte has a narrowed range; later continuation bytes take the full 80 to BF.
    lo = 0x80;
    hi = 0xBF;
  }
  return {need + 1, true, c};
}

bool is_valid_utf8(std::string_view bytes) {
  // The ASCII prefix needs no decoding, so the loop starts after it.
  std::size_t i = ascii_prefix(bytes);
  while (i < bytes.size()) {
    const Utf8Step step = utf8_step(bytes.substr(i));
    if (!step.valid) return false;
    i += step.length;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  // Valid input is copied unchanged, without a second pass.
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  std::size_t i = 0;
  while (i < bytes.size()) {
    const Utf8Step step = utf8_step(bytes.substr(i));
    if (step.valid) {
      out.append(bytes, i, step.length);
    } else {
      out += kReplacementCharacter;
    }
    i += step.length;
  }
  return out;
}

std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const Utf8Step step = utf8_step(text.substr(i));
    out.push_back(step.value);
    // For an invalid run only one byte is consumed; the next step starts at a continuation byte
    // and is invalid too, so each byte of the run gets its own U+FFFD.
    i += step.valid ? step.length : 1;
  }
  return out;
}

// Picks one to four bytes by magnitude; for example, U+00E9 becomes C3 A9.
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

std::size_t leading_white_space(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const Utf8Step step = utf8_step(text.substr(i));
    if (!step.valid || !is_white_space(step.value)) break;
    i += step.length;
  }
  return i;
}

std::size_t trailing_white_space(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    // Every white-space character is at most three bytes long.
    std::size_t start = end - 1;
    // Backs up over at most two continuation bytes, so start is at most three bytes before end.
    while (start > 0 && end - start < 3 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    const Utf8Step step = utf8_step(text.substr(start, end - start));
    // The step must cover exactly start to end. Otherwise the bytes before end are not one whole
    // character, and trimming stops there.
    if (!step.valid || step.length != end - start || !is_white_space(step.value)) break;
    end = start;
  }
  return text.size() - end;
}

std::string_view trim(std::string_view text) {
  text.remove_prefix(leading_white_space(text));
  // The suffix is measured on the already shortened view, so all-white text is emptied by the
  // first call and the second finds nothing.
  text.remove_suffix(trailing_white_space(text));
  return text;
}

}  // namespace corv::text
