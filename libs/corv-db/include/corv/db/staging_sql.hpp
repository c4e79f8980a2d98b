#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "corv/db/cells.hpp"
#include "corv/db/change.hpp"

// Each staged change as the one SQL statement that carries it out. Row edits bind
// their values; a new column's default is the only value written into SQL text.
// Every name goes through quote_identifier. Pure functions; none fails.
namespace corv::db {

struct StagedStatement {
  std::string sql;              // one "?" per bound value
  std::vector<Literal> params;  // in the order of the "?" marks; none for structure
  bool operator==(const StagedStatement&) const = default;
};

// A row edit finds its row by `key_now` (keys_when_run, row_keys.hpp) when given,
// else by the key it carries.
StagedStatement change_statement(const Change& change,
                                 const std::optional<Literal>& key_now = std::nullopt);

// One definition per column of a new table, in order. A single key column is
// declared PRIMARY KEY in its own definition; with several the caller adds one
// table-level key.
std::vector<std::string> column_definitions(std::span<const NewColumn> columns,
                                            std::size_t key_columns);

// The statement with each placeholder replaced by its value as an SQL literal. A
// question mark inside a quoted name or a literal is not a placeholder.
std::string statement_preview(const StagedStatement& statement);

}  // namespace corv::db
