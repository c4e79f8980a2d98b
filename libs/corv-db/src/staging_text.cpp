#include "corv/db/staging_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <type_traits>

namespace corv::db {
namespace {

template <class... F>
struct Overload : F... {
  using F::operator()...;
};

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// The code point of a whole UTF-8 sequence of 1 to 3 bytes (every white-space
// character fits in three); none for anything else.
std::optional<char32_t> decode(std::string_view s) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const auto tail = [&](std::size_t i) { return (b(i) & 0xC0) == 0x80; };
  if (s.size() == 1 && b(0) < 0x80) return b(0);
  if (s.size() == 2 && (b(0) & 0xE0) == 0xC0 && tail(1)) {
    return static_cast<char32_t>(((b(0) & 0x1F) << 6) | (b(1) & 0x3F));
  }
  if (s.size() == 3 && (b(0) & 0xF0) == 0xE0 && tail(1) && tail(2)) {
    return static_cast<char32_t>(((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F));
  }
  return std::nullopt;
}

std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  return 0;
}

// The byte length of the white-space character the text begins with, else 0.
std::size_t leading_space(std::string_view text) {
  if (text.empty()) return 0;
  const std::size_t n = sequence_length(static_cast<unsigned char>(text.front()));
  if (n == 0 || n > text.size()) return 0;
  const auto c = decode(text.substr(0, n));
  return c && is_white_space(*c) ? n : 0;
}

// The byte length of the white-space character the text ends with, else 0.
std::size_t trailing_space(std::string_view text) {
  for (std::size_t n = 1; n <= 3 && n <= text.size(); ++n) {
    const auto c = decode(text.substr(text.size() - n));
    if (c) return is_white_space(*c) ? n : 0;
  }
  return 0;
}

// The shortest decimal that reads back to the same double, never in exponent form.
std::string real_digits(double value) {
  char buffer[400];  // the longest fixed form of a double is about 330 characters
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, result.ptr);
}

// A value's text where a number is written, shared by sentences and literals.
// Infinities are not sent by the page; they are written as SQLite reads them back.
std::string number_text(double value, bool for_sql) {
  if (std::isinf(value)) {
    if (for_sql) return value > 0 ? "9e999" : "-9e999";
    return value > 0 ? "infinity" : "-infinity";
  }
  return real_digits(value);
}

std::string curly(std::string_view text) { return "\u201C" + std::string(text) + "\u201D"; }

std::string pairs_of(const Insert& insert) {
  const std::size_t n = std::min({std::size_t{3}, insert.columns.size(), insert.values.size()});
  std::string pairs;
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) pairs += ", ";
    pairs += insert.columns[i] + " " + literal_text(insert.values[i]);
  }
  // The mark follows the columns named, not the values given.
  if (insert.columns.size() >= 4) pairs += ", \u2026";
  return pairs;
}

std::string lower_ascii(std::string_view word) {
  std::string lower(word);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  while (const auto n = leading_space(text)) text.remove_prefix(n);
  while (const auto n = trailing_space(text)) text.remove_suffix(n);
  return text;
}

std::string literal_text(const Literal& value) {
  return std::visit(Overload{
                        [](const Null&) { return std::string("empty"); },
                        [](std::int64_t n) { return std::to_string(n); },
                        // SQLite stores a NaN as NULL.
                        [](double r) { return std::isnan(r) ? std::string("empty") : number_text(r, false); },
                        [](const std::string& t) { return curly(t); },
                    },
                    value);
}

std::string literal_sql(const Literal& value) {
  return std::visit(Overload{
                        [](const Null&) { return std::string("NULL"); },
                        [](std::int64_t n) { return std::to_string(n); },
                        // Bound, a NaN becomes NULL; written, it must read the same.
                        [](double r) { return std::isnan(r) ? std::string("NULL") : number_text(r, true); },
                        [](const std::string& t) {
                          std::string sql = "'";
                          for (char c : t) {
                            if (c == '\'') sql += '\'';
                            sql += c;
                          }
                          return sql + "'";
                        },
                    },
                    value);
}

std::optional<std::string_view> canonical_type(std::string_view declared_type) {
  std::string upper(trim_white_space(declared_type));
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  for (std::string_view word : kCanonicalTypes) {
    if (upper == word) return word;
  }
  return std::nullopt;
}

std::string change_sentence(const Change& change) {
  return std::visit(
      Overload{
          [](const Update& u) {
            return "Change " + u.column + " to " + literal_text(u.value) + " in " + u.table +
                   ", row " + u.key.column + " " + literal_text(u.key.value);
          },
          [](const Insert& i) {
            if (i.columns.empty() || i.values.empty()) return "Add a row to " + i.table;
            return "Add a row to " + i.table + ": " + pairs_of(i);
          },
          [](const Delete& d) {
            return "Delete the row " + d.key.column + " " + literal_text(d.key.value) + " from " +
                   d.table;
          },
          [](const AddColumn& a) {
            std::string sentence = "Add the column " + a.column + " to " + a.table;
            if (const auto type = canonical_type(a.declared_type)) {
              sentence += " (" + lower_ascii(*type) + ")";
            }
            if (a.default_value) sentence += ", filled with " + literal_text(*a.default_value);
            return sentence;
          },
          [](const CreateTable& c) {
            std::string names;
            for (std::size_t i = 0; i < c.columns.size(); ++i) {
              if (i > 0) names += ", ";
              names += c.columns[i].name;
            }
            return "Create the table " + c.table + " with columns " + names;
          },
      },
      change);
}

}  // namespace corv::db
