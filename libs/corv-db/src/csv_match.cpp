/*
 * Suggests a table column for each CSV header name: an exact match first, otherwise a match of
 * normalised forms. normalise_name keeps only letters and numbers, lower-cased with full Unicode
 * case mapping. A column is suggested to at most one header, the first that reaches it, and any
 * header left over gets no suggestion.
 */
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <unordered_map>

#include "corv/db/csv_import.hpp"
#include "corv/text/utf8.hpp"

namespace corv::db {
namespace {

bool kept_in_names(UChar32 c) {
  // Letters, marks counted as alphabetic, and every kind of number are kept; spaces, punctuation
  // and symbols are dropped.
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// The full lower-case mapping of one character on its own, so no neighbour changes it.
void append_lower(std::string& out, UChar32 c) {
  UChar one[2];
  int32_t length = 0;
  // A code point takes one or two UTF-16 units, so two are enough.
  U16_APPEND_UNSAFE(one, length, c);
  UChar lower[8];
  UErrorCode status = U_ZERO_ERROR;
  // The empty locale gives the root mapping, which can grow: U+0130 lowers to i and a combining
  // dot. A result longer than eight units fails and the character is kept as it was.
  const int32_t written = u_strToLower(lower, 8, one, length, "", &status);
  if (U_FAILURE(status)) {
    corv::text::append_utf8(out, static_cast<char32_t>(c));
    return;
  }
  for (int32_t i = 0; i < written;) {
    UChar32 d;
    U16_NEXT(lower, i, written, d);
    corv::text::append_utf8(out, static_cast<char32_t>(d));
  }
}

}  // namespace

std::string normalise_name(std::string_view name) {
  std::string out;
  while (!name.empty()) {
    const auto step = corv::text::utf8_step(name);
    name.remove_prefix(step.length);
    // Bytes that are not valid UTF-8 are dropped.
    if (!step.valid) continue;
    const auto c = static_cast<UChar32>(step.value);
    // ASCII takes a quick path, so "Order_ID" and "order id" both give "orderid".
    if (c < 0x80) {
      if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))
        out.push_back(static_cast<char>(c));
      else if (c >= 'A' && c <= 'Z')
        out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if (kept_in_names(c)) {
      append_lower(out, c);
    }
  }
  return out;
}

std::vector<std::optional<std::string>> match_header_columns(
    const std::vector<std::string>& headers, const std::vector<std::string>& columns) {
  std::unordered_map<std::string_view, std::size_t> exact;
  std::unordered_map<std::string, std::size_t> normalised;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    // try_emplace keeps the first column for a repeated name or a repeated normalised key.
    exact.try_emplace(columns[i], i);
    normalised.try_emplace(normalise_name(columns[i]), i);
  }
  std::vector<bool> taken(columns.size(), false);
  std::vector<std::optional<std::string>> suggested;
  suggested.reserve(headers.size());
  for (const auto& header : headers) {
    std::optional<std::size_t> found;
    if (auto it = exact.find(header); it != exact.end()) {
      found = it->second;
    } else if (auto key = normalise_name(header); !key.empty()) {
      if (auto n = normalised.find(key); n != normalised.end()) found = n->second;
    }
    // With headers "Name" then "name" and one column "name", the first takes it by normalised
    // match and the second, though it matches exactly, gets nothing.
    if (found && !taken[*found]) {
      taken[*found] = true;
      suggested.emplace_back(columns[*found]);
    } else {
      suggested.emplace_back(std::nullopt);
    }
  }
  return suggested;
}

}  // namespace corv::db
