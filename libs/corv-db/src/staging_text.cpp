#include "corv/db/staging_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <type_traits>

#include "corv/text/utf8.hpp"

namespace corv::db {
namespace {

template <class... F>
struct Overload : F... {
  using F::operator()...;
};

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
