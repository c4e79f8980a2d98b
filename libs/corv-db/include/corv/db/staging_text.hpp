#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "corv/db/cells.hpp"
#include "corv/db/change.hpp"

// The texts a staged change is shown with: its sentence, and the value and type
// texts that the sentence and the statement share. Pure functions; none fails.
namespace corv::db {

// The eight declared types the program ever writes, in their fixed order.
inline constexpr std::string_view kCanonicalTypes[] = {"TEXT", "INTEGER", "REAL",     "NUMERIC",
                                                       "BLOB", "DATE",    "DATETIME", "BOOLEAN"};

// A value for a sentence: empty, digits, a plain decimal, or text in curly quotes.
std::string literal_text(const Literal& value);

// A value as an SQL literal: NULL, digits, a plain decimal, or text in apostrophes
// with inner apostrophes doubled.
std::string literal_sql(const Literal& value);

// One of the eight canonical words when the declared type, trimmed and with ASCII
// letters in capitals, is exactly that word; otherwise none.
std::optional<std::string_view> canonical_type(std::string_view declared_type);

// What the change will do, in one English sentence.
std::string change_sentence(const Change& change);

}  // namespace corv::db
