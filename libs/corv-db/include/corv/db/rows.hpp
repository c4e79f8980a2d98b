#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>

#include "corv/db/cells.hpp"
#include "corv/db/error.hpp"
#include "corv/db/records.hpp"

// The reads behind the grid. Every name goes through quote_identifier, every value
// is bound, and every cell is made by value_from_sql.
namespace corv::db {

struct RowOrder {
  std::string column;
  bool descending = false;
};

// The statement behind read_page, limit and offset left as ?1 and ?2. The names are
// quoted but not checked.
std::string page_statement(std::string_view object, const std::optional<RowOrder>& order);

// A page of an object's rows, NULLs last in either direction when ordered.
std::expected<RowsPage, DbError> read_page(sqlite3* db, std::string_view object,
                                           const std::optional<RowOrder>& order, std::int64_t limit,
                                           std::int64_t offset);

// The rows of a table whose column equals the value.
std::expected<RowsPage, DbError> rows_by_key(sqlite3* db, std::string_view table,
                                             std::string_view column, const Literal& value,
                                             std::int64_t limit);

std::expected<std::int64_t, DbError> row_count(sqlite3* db, std::string_view object);

// One entry per constraint, in the order SQLite lists them.
std::expected<std::vector<ForeignKey>, DbError> table_foreign_keys(sqlite3* db,
                                                                   std::string_view table);

// The cell of a result column: blobs become their length and summary, text that is
// not valid UTF-8 has each invalid run replaced. Never fails.
Value value_from_sql(sqlite3_stmt* statement, int column);

}  // namespace corv::db
