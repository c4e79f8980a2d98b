#include "corv/text/shown.hpp"

#include <cstdio>

#include "corv/text/utf8.hpp"

namespace corv::text {
namespace {

// Control characters, line and paragraph separators, and the marks, embeddings,
// overrides and isolates that change the direction of the text after them.
bool hides_itself(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string shown_name(std::string_view bytes) {
  std::string shown;
  shown.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const Utf8Step step = utf8_step(bytes.substr(i));
    char escape[16];
    if (!step.valid) {
      for (std::size_t b = i; b < i + step.length; ++b) {
        std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(bytes[b]));
        shown += escape;
      }
    } else if (hides_itself(step.value)) {
      std::snprintf(escape, sizeof escape, "\\u{%04X}", static_cast<unsigned>(step.value));
      shown += escape;
    } else {
      shown.append(bytes, i, step.length);
    }
    i += step.length;
  }
  return shown;
}

}  // namespace corv::text
