/*
 * Saves and lists named SQL queries in a quillet_query table inside a project file. Saving refuses
 * read-only connections and files that are not projects, runs the project schema batch so the
 * table exists, and then inserts or replaces the query by name. Listing looks for the table first
 * and returns an empty list when it is absent.
 */
#include "corv/db/saved_queries.hpp"

#include <array>
#include <string>
#include <utility>

#include "corv/db/project.hpp"
#include "corv/db/sql.hpp"

namespace corv::db {

std::expected<void, DbError> store_saved_query(OpenDb& db, std::string_view name,
                                               std::string_view sql, std::string_view created) {
  // read_only holds the reason the connection cannot write, which is passed on in the error.
  if (db.read_only) return std::unexpected(DbError{DbError::ReadOnly{*db.read_only}});
  sqlite3* connection = db.connection.get();
  if (!is_project(connection)) return std::unexpected(message_error(std::string(kNotAProject)));
  if (auto schema = run_project_schema_batch(connection); !schema) return schema;
  // Saving under an existing name overwrites that entry's sql and created instead of failing.
  auto statement = prepare(connection,
                           "INSERT INTO quillet_query (name, sql, created) VALUES (?1, ?2, ?3)\n"
                           "           ON CONFLICT(name) DO UPDATE SET sql = excluded.sql, "
                           "created = excluded.created");
  if (!statement) return std::unexpected(std::move(statement.error()));
  // This order matches the parameters ?1, ?2 and ?3 of the statement.
  const std::array<std::string_view, 3> values = {name, sql, created};
  if (auto bound = bind_texts(statement->get(), values); !bound) return bound;
  auto done = step(statement->get());
  if (!done) return std::unexpected(std::move(done.error()));
  return {};
}

std::expected<std::vector<SavedQuery>, DbError> list_saved_queries(sqlite3* db) {
  const auto tables = query_integer(
      db, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name='quillet_query'");
  // A failing count is treated like a missing table, giving an empty list rather than an error.
  if (!tables || *tables == 0) return std::vector<SavedQuery>();
  return collect_rows(db, "SELECT name, sql FROM quillet_query ORDER BY name", {},
                      [](sqlite3_stmt* s) -> std::expected<SavedQuery, DbError> {
                        auto title = column_text(s, 0);
                        if (!title) return std::unexpected(std::move(title.error()));
                        auto sql = column_text(s, 1);
                        if (!sql) return std::unexpected(std::move(sql.error()));
                        return SavedQuery{std::move(*title), std::move(*sql)};
                      });
}

}  // namespace corv::db
