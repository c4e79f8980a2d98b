#include "corv/db/staging_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <type_traits>

#include "corv/text/utf8.hpp"
#include "overload.hpp"

namespace corv::db {
namespace {

// The shortest decimal that reads back to the same double, never in exponent form.
// The fixed format of to_chars writes a large double's exact value (1e23 as
// 99999999999999991611392), so the shortest digits are taken from the scientific
// form and the point is placed by hand.
std::string real_digits(double value) {
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t e = scientific.find('e');
  std::string text;
  std::string digits;
  for (char c : scientific.substr(0, e)) {
    if (c == '-') {
      text += c;
    } else if (c != '.') {
      digits += c;
    }
  }
  int exponent = 0;
  const std::string_view written = scientific.substr(e + 1);
  std::from_chars(written.data() + (written.front() == '+' ? 1 : 0),
                  written.data() + written.size(), exponent);
  // Digits before the point: the first digit stands for 10^exponent.
  const long before = static_cast<long>(exponent) + 1;
  const auto count = static_cast<long>(digits.size());
  if (before <= 0) {
    text += "0." + std::string(static_cast<std::size_t>(-before), '0') + digits;
  } else if (before >= count) {
    text += digits + std::string(static_cast<std::size_t>(before - count), '0');
  } else {
    text += digits.substr(0, static_cast<std::size_t>(before)) + "." +
            digits.substr(static_cast<std::size_t>(before));
  }
  return text;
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

std::string literal_text(const Literal& value) {
  return std::visit(
      Overload{
          [](const Null&) { return std::string("empty"); },
          [](std::int64_t n) { return std::to_string(n); },
          // SQLite stores a NaN as NULL.
          [](double r) { return std::isnan(r) ? std::string("empty") : number_text(r, false); },
          [](const std::string& t) { return curly(t); },
      },
      value);
}

std::string literal_sql(const Literal& value) {
  return std::visit(
      Overload{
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
  std::string upper(corv::text::trim(declared_type));
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  for (std::string_view word : kCanonicalTypes) {
    if (upper == word) return word;
  }
  return std::nullopt;
}

std::string change_sentence(const Change& change) {
  return std::visit(Overload{
                        [](const Update& u) {
                          return "Change " + u.column + " to " + literal_text(u.value) + " in " +
                                 u.table + ", row " + u.key.column + " " +
                                 literal_text(u.key.value);
                        },
                        [](const Insert& i) {
                          if (i.columns.empty() || i.values.empty())
                            return "Add a row to " + i.table;
                          return "Add a row to " + i.table + ": " + pairs_of(i);
                        },
                        [](const Delete& d) {
                          return "Delete the row " + d.key.column + " " +
                                 literal_text(d.key.value) + " from " + d.table;
                        },
                        [](const AddColumn& a) {
                          std::string sentence = "Add the column " + a.column + " to " + a.table;
                          if (const auto type = canonical_type(a.declared_type)) {
                            sentence += " (" + lower_ascii(*type) + ")";
                          }
                          if (a.default_value)
                            sentence += ", filled with " + literal_text(*a.default_value);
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
