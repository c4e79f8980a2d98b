// The unit word of a coordinate system's WKT definition.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "corv/db/layer_read.hpp"

namespace corv::db {
namespace {

bool is_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The length of the white space at the start of the text, by code point; bytes that
// are not UTF-8 end it.
std::size_t leading_white_space(std::string_view text) {
  std::size_t p = 0;
  while (p < text.size()) {
    const auto b0 = static_cast<unsigned char>(text[p]);
    std::uint32_t c = 0;
    std::size_t n = 0;
    if (b0 < 0x80) {
      c = b0;
      n = 1;
    } else if ((b0 & 0xE0) == 0xC0) {
      c = b0 & 0x1F;
      n = 2;
    } else if ((b0 & 0xF0) == 0xE0) {
      c = b0 & 0x0F;
      n = 3;
    } else {
      return p;  // four-byte code points hold no white space
    }
    if (text.size() - p < n) return p;
    for (std::size_t i = 1; i < n; ++i) {
      const auto b = static_cast<unsigned char>(text[p + i]);
      if ((b & 0xC0) != 0x80) return p;
      c = (c << 6) | (b & 0x3F);
    }
    if (!is_white_space(c)) return p;
    p += n;
  }
  return p;
}

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool starts_with_upper(std::string_view text, std::string_view upper_prefix) {
  if (text.size() < upper_prefix.size()) return false;
  for (std::size_t i = 0; i < upper_prefix.size(); ++i) {
    if (ascii_upper(text[i]) != upper_prefix[i]) return false;
  }
  return true;
}

bool equals_upper(std::string_view text, std::string_view upper) {
  return text.size() == upper.size() && starts_with_upper(text, upper);
}

bool starts_with_any(std::string_view text, std::initializer_list<std::string_view> prefixes) {
  for (const auto prefix : prefixes) {
    if (starts_with_upper(text, prefix)) return true;
  }
  return false;
}

// The name of the last UNIT[" of the text that is not an ANGLEUNIT and whose name is
// closed by a double quote.
std::optional<std::string> last_unit_name(std::string_view text) {
  constexpr std::string_view kKeyword = "UNIT[\"";
  std::optional<std::string> name;
  for (std::size_t at = 0; at + kKeyword.size() <= text.size(); ++at) {
    if (!starts_with_upper(text.substr(at), kKeyword)) continue;
    if (at >= 5 && starts_with_upper(text.substr(at - 5), "ANGLE")) continue;
    const std::size_t begin = at + kKeyword.size();
    const std::size_t end = text.find('"', begin);
    if (end == std::string_view::npos) continue;
    name = std::string(text.substr(begin, end - begin));
  }
  return name;
}

}  // namespace

std::optional<std::string> srs_units_from_definition(std::string_view definition) {
  const std::string_view text = definition.substr(leading_white_space(definition));
  if (text.size() < 6) return std::nullopt;
  if (starts_with_any(text, {"GEOGCS", "GEOGCRS", "GEODCRS", "GEOGRAPHICCRS"})) return "degree";
  if (!starts_with_any(text, {"PROJCS", "PROJCRS", "PROJECTEDCRS"})) return std::nullopt;
  auto name = last_unit_name(text);
  if (!name) return std::nullopt;
  for (const std::string_view metre : {"M", "METRE", "METER", "METRES", "METERS"}) {
    if (equals_upper(*name, metre)) return "metre";
  }
  return name;
}

}  // namespace corv::db
