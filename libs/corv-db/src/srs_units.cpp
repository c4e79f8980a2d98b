// The unit word of a coordinate system's WKT definition.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "corv/db/layer_read.hpp"
#include "corv/text/utf8.hpp"

namespace corv::db {
namespace {

// Only ASCII a–z are raised, so the bytes of a non-ASCII UTF-8 name pass through unchanged and
// never match a keyword letter.
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Compares the start of text case-insensitively against a prefix that must already be uppercase,
// so "projcs[" matches "PROJCS" but a lowercase prefix would never match.
bool starts_with_upper(std::string_view text, std::string_view upper_prefix) {
  if (text.size() < upper_prefix.size()) return false;
  for (std::size_t i = 0; i < upper_prefix.size(); ++i) {
    if (ascii_upper(text[i]) != upper_prefix[i]) return false;
  }
  return true;
}

// Equal length plus a matching prefix gives a case-insensitive whole-word match, so "Meter" equals
// "METER" but "Meters2" does not.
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
  // Every position is tried and each match overwrites name, so the last one wins: in PROJCS[...
  // GEOGCS[... UNIT["degree"...]] ... UNIT["metre",1]] the answer is "metre".
  for (std::size_t at = 0; at + kKeyword.size() <= text.size(); ++at) {
    if (!starts_with_upper(text.substr(at), kKeyword)) continue;
    // The five bytes before the keyword are checked so that an ANGLEUNIT["degree" inside a
    // newer-style definition is passed over.
    if (at >= 5 && starts_with_upper(text.substr(at - 5), "ANGLE")) continue;
    const std::size_t begin = at + kKeyword.size();
    const std::size_t end = text.find('"', begin);
    // A name with no closing quote is skipped, and any earlier name found is kept.
    if (end == std::string_view::npos) continue;
    name = std::string(text.substr(begin, end - begin));
  }
  return name;
}

}  // namespace

std::optional<std::string> srs_units_from_definition(std::string_view definition) {
  const std::string_view text = definition.substr(corv::text::leading_white_space(definition));
  // The shortest keyword tested is six bytes, so anything shorter cannot match and answers
  // nothing.
  if (text.size() < 6) return std::nullopt;
  // A geographic system answers "degree" without reading any UNIT in the text.
  if (starts_with_any(text, {"GEOGCS", "GEOGCRS", "GEODCRS", "GEOGRAPHICCRS"})) return "degree";
  if (!starts_with_any(text, {"PROJCS", "PROJCRS", "PROJECTEDCRS"})) return std::nullopt;
  auto name = last_unit_name(text);
  if (!name) return std::nullopt;
  // The metre spellings fold to "metre" whatever their case. Any other name, such as "US survey
  // foot", is returned as written.
  for (const std::string_view metre : {"M", "METRE", "METER", "METRES", "METERS"}) {
    if (equals_upper(*name, metre)) return "metre";
  }
  return name;
}

}  // namespace corv::db
