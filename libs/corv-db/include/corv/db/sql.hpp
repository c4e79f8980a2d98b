#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <sqlite3.h>

#include "corv/db/cells.hpp"
#include "corv/db/error.hpp"

// The small access layer every read of the database layer goes through: statements
// that finalize themselves, errors as DbError, and strict column reads.
namespace corv::db {

struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const noexcept { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// The failure a SQLite call on this connection just reported with `rc`.
DbError sqlite_failure(sqlite3* db, int rc);

// Prepares one statement anew (nothing is cached). A syntax error also carries the
// statement and the offset SQLite names.
std::expected<Statement, DbError> prepare(sqlite3* db, std::string_view sql);

// One step: true when a row is ready, false when the statement is done.
std::expected<bool, DbError> step(sqlite3_stmt* statement);

std::expected<void, DbError> bind_text(sqlite3_stmt* statement, int index, std::string_view text);
std::expected<void, DbError> bind_integer(sqlite3_stmt* statement, int index, std::int64_t value);
// Null as NULL, Integer as an integer, Real as a float, Text as text.
std::expected<void, DbError> bind_literal(sqlite3_stmt* statement, int index, const Literal& value);
// Binds the texts to ?1, ?2, ... after checking that the statement takes exactly
// that many parameters.
std::expected<void, DbError> bind_texts(sqlite3_stmt* statement,
                                        std::span<const std::string_view> texts);

// Strict reads by storage class. `column_text` takes any bytes of a TEXT value;
// `column_utf8` also refuses bytes that are not valid UTF-8.
std::expected<std::string, DbError> column_text(sqlite3_stmt* statement, int column);
std::expected<std::string, DbError> column_utf8(sqlite3_stmt* statement, int column);
std::expected<std::optional<std::string>, DbError> column_optional_text(sqlite3_stmt* statement,
                                                                        int column);
std::expected<std::optional<std::string>, DbError> column_optional_utf8(sqlite3_stmt* statement,
                                                                        int column);
std::expected<std::int64_t, DbError> column_integer(sqlite3_stmt* statement, int column);
std::expected<std::optional<std::int64_t>, DbError> column_optional_integer(sqlite3_stmt* statement,
                                                                            int column);

// Steps through every row and keeps what `read` makes of it. The first failure, of a
// step or of a read, is the result; nothing gathered before it is kept.
template <class Read>
auto collect_rows(sqlite3_stmt* statement, Read read)
    -> std::expected<std::vector<typename std::invoke_result_t<Read, sqlite3_stmt*>::value_type>,
                     DbError> {
  std::vector<typename std::invoke_result_t<Read, sqlite3_stmt*>::value_type> rows;
  for (;;) {
    auto more = step(statement);
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) return rows;
    auto row = read(statement);
    if (!row) return std::unexpected(std::move(row.error()));
    rows.push_back(std::move(*row));
  }
}

// Prepares, binds the texts, checks their count, and collects every row.
template <class Read>
auto collect_rows(sqlite3* db, std::string_view sql, std::span<const std::string_view> params,
                  Read read) -> decltype(collect_rows(static_cast<sqlite3_stmt*>(nullptr), read)) {
  auto statement = prepare(db, sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  if (auto bound = bind_texts(statement->get(), params); !bound) {
    return std::unexpected(std::move(bound.error()));
  }
  return collect_rows(statement->get(), std::move(read));
}

// Column 0 of the first row as an integer; a statement without rows fails.
std::expected<std::int64_t, DbError> query_integer(sqlite3* db, std::string_view sql,
                                                   std::span<const std::string_view> params = {});

}  // namespace corv::db
