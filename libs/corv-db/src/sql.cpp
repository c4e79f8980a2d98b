/*
 * Thin wrappers over the SQLite C interface that turn result codes into std::expected with a
 * DbError. prepare gives an owning Statement, step reports a row, the end or a failure, the bind
 * functions set parameters, and the column readers check each cell's storage class strictly before
 * reading it. query_integer combines these steps to fetch one integer. Every failure from SQLite
 * goes through sqlite_failure, which keeps the connection's message and extended code.
 */
#include "corv/db/sql.hpp"

#include <utility>

#include "corv/text/utf8.hpp"

namespace corv::db {
namespace {

std::string_view storage_class_words(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "an integer";
    case SQLITE_FLOAT: return "a real";
    case SQLITE_TEXT: return "text";
    case SQLITE_BLOB: return "a blob";
    default: return "NULL";
  }
}

// Gives, for example, "column 2 holds a real where text was expected".
DbError wrong_type(sqlite3_stmt* statement, int column, std::string_view wanted) {
  return access_error("column " + std::to_string(column) + " holds " +
                      std::string(storage_class_words(sqlite3_column_type(statement, column))) +
                      " where " + std::string(wanted) + " was expected");
}

std::string_view raw_text(sqlite3_stmt* statement, int column) {
  // The text is fetched before its byte count, so the count is that of the UTF-8 form just
  // returned.
  const auto* text = sqlite3_column_text(statement, column);
  const int size = sqlite3_column_bytes(statement, column);
  if (!text) return {};
  return {reinterpret_cast<const char*>(text), static_cast<std::size_t>(size)};
}

}  // namespace

// The primary code is the low byte of rc; for example, 266 (an extended I/O read error) has code
// 10.
DbError sqlite_failure(sqlite3* db, int rc) {
  DbError::Sqlite e;
  e.code = rc & 0xFF;
  e.extended_code = db ? sqlite3_extended_errcode(db) : rc;
  // The connection's last error may be another call's; then rc is the one to keep.
  if ((e.extended_code & 0xFF) != e.code) e.extended_code = rc;
  if (db) {
    if (const char* message = sqlite3_errmsg(db)) e.message = message;
  }
  return DbError{std::move(e)};
}

std::expected<Statement, DbError> prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  // The length is passed, so sql need not be NUL-terminated.
  const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
  // raw is wrapped before rc is checked, so whatever sqlite3_prepare_v2 left there is held by the
  // Statement on every path.
  Statement statement(raw);
  if (rc != SQLITE_OK) {
    DbError error = sqlite_failure(db, rc);
    auto& e = std::get<DbError::Sqlite>(error.kind);
    e.offset = sqlite3_error_offset(db);
    // The offset is -1 when SQLite has no position for the error; the statement text is kept only
    // when there is one.
    if (e.offset >= 0) e.statement = std::string(sql);
    return std::unexpected(std::move(error));
  }
  // SQLite reports success with no statement when the SQL is empty or only comments.
  if (!statement) return std::unexpected(access_error("the statement is empty"));
  return statement;
}

std::expected<bool, DbError> step(sqlite3_stmt* statement) {
  const int rc = sqlite3_step(statement);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(sqlite_failure(sqlite3_db_handle(statement), rc));
}

std::expected<void, DbError> bind_text(sqlite3_stmt* statement, int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the view may end before the statement is
  // stepped.
  const int rc = sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
  if (rc != SQLITE_OK) return std::unexpected(sqlite_failure(sqlite3_db_handle(statement), rc));
  return {};
}

std::expected<void, DbError> bind_integer(sqlite3_stmt* statement, int index, std::int64_t value) {
  const int rc = sqlite3_bind_int64(statement, index, value);
  if (rc != SQLITE_OK) return std::unexpected(sqlite_failure(sqlite3_db_handle(statement), rc));
  return {};
}

std::expected<void, DbError> bind_literal(sqlite3_stmt* statement, int index,
                                          const Literal& value) {
  int rc = SQLITE_OK;
  if (std::holds_alternative<Null>(value)) {
    rc = sqlite3_bind_null(statement, index);
  } else if (const auto* n = std::get_if<std::int64_t>(&value)) {
    rc = sqlite3_bind_int64(statement, index, *n);
  } else if (const auto* r = std::get_if<double>(&value)) {
    rc = sqlite3_bind_double(statement, index, *r);
  } else {
    // Text literals go through bind_text and get its error handling.
    return bind_text(statement, index, std::get<std::string>(value));
  }
  if (rc != SQLITE_OK) return std::unexpected(sqlite_failure(sqlite3_db_handle(statement), rc));
  return {};
}

std::expected<void, DbError> bind_texts(sqlite3_stmt* statement,
                                        std::span<const std::string_view> texts) {
  const int wanted = sqlite3_bind_parameter_count(statement);
  // The count must match exactly; a statement with ?1 to ?3 given two texts fails before anything
  // is bound.
  if (static_cast<std::size_t>(wanted) != texts.size()) {
    return std::unexpected(access_error("the statement takes " + std::to_string(wanted) +
                                        " parameters, but " + std::to_string(texts.size()) +
                                        " were given"));
  }
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Parameters are 1-based, so texts[0] binds to ?1.
    if (auto bound = bind_text(statement, static_cast<int>(i) + 1, texts[i]); !bound) {
      return bound;
    }
  }
  return {};
}

std::expected<std::string, DbError> column_text(sqlite3_stmt* statement, int column) {
  // Strict: an integer or real cell is an error, not converted into text, and so is NULL.
  if (sqlite3_column_type(statement, column) != SQLITE_TEXT) {
    return std::unexpected(wrong_type(statement, column, "text"));
  }
  return std::string(raw_text(statement, column));
}

std::expected<std::string, DbError> column_utf8(sqlite3_stmt* statement, int column) {
  auto text = column_text(statement, column);
  // column_text leaves encoding unchecked; this adds the UTF-8 check.
  if (text && !corv::text::is_valid_utf8(*text)) {
    return std::unexpected(
        access_error("column " + std::to_string(column) + " holds text that is not valid UTF-8"));
  }
  return text;
}

std::expected<std::optional<std::string>, DbError> column_optional_text(sqlite3_stmt* statement,
                                                                        int column) {
  // Only NULL becomes empty; any other storage class except text is still an error.
  if (sqlite3_column_type(statement, column) == SQLITE_NULL) return std::nullopt;
  return column_text(statement, column);
}

std::expected<std::optional<std::string>, DbError> column_optional_utf8(sqlite3_stmt* statement,
                                                                        int column) {
  if (sqlite3_column_type(statement, column) == SQLITE_NULL) return std::nullopt;
  return column_utf8(statement, column);
}

std::expected<std::int64_t, DbError> column_integer(sqlite3_stmt* statement, int column) {
  // Strict: a real such as 3.0 is an error.
  if (sqlite3_column_type(statement, column) != SQLITE_INTEGER) {
    return std::unexpected(wrong_type(statement, column, "an integer"));
  }
  return sqlite3_column_int64(statement, column);
}

std::expected<std::optional<std::int64_t>, DbError> column_optional_integer(sqlite3_stmt* statement,
                                                                            int column) {
  if (sqlite3_column_type(statement, column) == SQLITE_NULL) return std::nullopt;
  return column_integer(statement, column);
}

std::expected<std::int64_t, DbError> query_integer(sqlite3* db, std::string_view sql,
                                                   std::span<const std::string_view> params) {
  auto statement = prepare(db, sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  // With no params given, the statement must have no parameters at all, or bind_texts fails.
  if (auto bound = bind_texts(statement->get(), params); !bound) {
    return std::unexpected(std::move(bound.error()));
  }
  auto row = step(statement->get());
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return std::unexpected(access_error("Query returned no rows"));
  // Only the first column of the first row is read, and any further rows are ignored.
  return column_integer(statement->get(), 0);
}

}  // namespace corv::db
