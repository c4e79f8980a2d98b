/*
 * Checks UTF-8 one sequence at a time and builds a copy of a byte string in which each ill-formed
 * run becomes a replacement character. utf8_step reports how many bytes a sequence spans and
 * whether it is well formed, and lossy_utf8 walks the input with it.
 */
#include "quillet/wire/utf8.hpp"

namespace quillet::wire {

// s must not be empty. The lead byte sets how many continuation bytes follow and narrows the range
// allowed for the first of them.
Utf8Step utf8_step(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return {1, true};
  std::size_t need = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;  // no overlong forms
    if (b0 == 0xF4) hi = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return {1, false};
  }
  for (std::size_t i = 1; i <= need; ++i) {
    // A short or broken sequence claims only the bytes before the fault, so the offending byte is
    // read again as a new start. For example, ED A0 80 gives three separate invalid steps.
    if (i >= s.size()) return {i, false};
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < lo || b > hi) return {i, false};
    lo = 0x80;
    hi = 0xBF;
  }
  return {need + 1, true};
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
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

}  // namespace quillet::wire
