/*
 * Reads numbers in CSV fields with strict syntax. A whole number is an optional sign and ASCII
 * digits that fit in int64. A decimal follows a digit-and-exponent syntax or is one of the words
 * inf, infinity or nan, and is converted with from_chars, falling back to strtod in the C locale.
 * The file also finds names repeated regardless of ASCII case, cuts text to 100 characters for
 * messages and takes the header row from records.
 */
#include "csv_numbers.hpp"

#include <locale.h>  // NOLINT(modernize-deprecated-headers): newlocale is POSIX's, declared here
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <unordered_set>

namespace corv::db::csv_detail {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view without_sign(std::string_view text) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  return text;
}

bool is_number_word(std::string_view text) {
  // "infinity", at eight characters, is the longest accepted word, so longer text is refused
  // before it is lowered.
  if (text.size() > 8) return false;
  const std::string lower = ascii_lower(text);
  return lower == "inf" || lower == "infinity" || lower == "nan";
}

// The decimal syntax without the words: digits with an optional point and fraction,
// or a point and digits, then an optional exponent.
bool decimal_syntax(std::string_view t) {
  std::size_t i = 0;
  const std::size_t n = t.size();
  std::size_t whole = 0, fraction = 0;
  while (i < n && is_digit(t[i])) ++i, ++whole;
  if (i < n && t[i] == '.') {
    ++i;
    while (i < n && is_digit(t[i])) ++i, ++fraction;
  }
  // A point needs a digit on at least one side: "." fails, while "5." and ".5" pass.
  if (whole == 0 && fraction == 0) return false;
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t exponent = 0;
    while (i < n && is_digit(t[i])) ++i, ++exponent;
    // An exponent needs digits, so "1e" and "1e+" fail.
    if (exponent == 0) return false;
  }
  // Any text left over fails, so "1.5x" and "1 5" are not numbers.
  return i == n;
}

}  // namespace

std::optional<std::int64_t> whole_number(std::string_view text) {
  if (!digits_only(text)) return std::nullopt;
  // from_chars takes a leading minus but not a plus, so the plus is dropped: "+42" gives 42.
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // An overflow reports result_out_of_range, so "9223372036854775808" gives no value.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool digits_only(std::string_view text) {
  const std::string_view digits = without_sign(text);
  if (digits.empty()) return false;
  for (const char c : digits) {
    if (!is_digit(c)) return false;
  }
  return true;
}

std::optional<double> decimal_number(std::string_view text) {
  const std::string_view body = without_sign(text);
  if (!decimal_syntax(body) && !is_number_word(body)) return std::nullopt;
  // A plus sign is dropped for from_chars, while a minus is kept.
  const std::string_view digits = text.starts_with('+') ? body : text;
  double value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars takes the words too, so the fallback below is reached for an out-of-range value
  // such as "1e400", which strtod turns into an infinity.
  if (ec == std::errc() && end == digits.data() + digits.size()) return value;
  // strtod in the C locale for the rest: from_chars gives no value at all for an
  // overflow, where an infinity is wanted.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  // strtod_l needs a terminating NUL, which a string_view does not promise.
  const std::string copy(text);
  return strtod_l(copy.c_str(), nullptr, c_locale);
}

bool is_decimal(std::string_view text) {
  const std::string_view body = without_sign(text);
  return decimal_syntax(body) || is_number_word(body);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::optional<std::string_view> repeated_name(std::span<const std::string_view> names) {
  std::unordered_set<std::string> seen;
  for (const auto name : names) {
    // Case is folded in ASCII only; for "ID" then "id", the second name is returned as written.
    if (!seen.insert(ascii_lower(name)).second) return name;
  }
  return std::nullopt;
}

}  // namespace corv::db::csv_detail

namespace corv::db {

std::string shown_csv_text(std::string_view text) {
  constexpr std::size_t kShown = 100;
  std::size_t bytes = 0;
  // Counts up to 100 code points; text that ends within them is returned whole, and longer text is
  // cut with an ellipsis, without the quotes and escapes of shown in the import.
  for (std::size_t shown = 0; shown < kShown && bytes < text.size(); ++shown) {
    bytes += corv::text::utf8_step(text.substr(bytes)).length;
  }
  if (bytes >= text.size()) return std::string(text);
  return std::string(text.substr(0, bytes)) + "\u2026";
}

}  // namespace corv::db

namespace corv::db::csv_detail {

std::vector<std::string_view> header_of(const CsvRecords& records) {
  std::vector<std::string_view> header;
  // Row 0 is the header, so empty records give an empty header.
  if (records.empty()) return header;
  header.reserve(records.width(0));
  for (std::size_t i = 0; i < records.width(0); ++i) header.push_back(records.field(0, i));
  return header;
}

}  // namespace corv::db::csv_detail
