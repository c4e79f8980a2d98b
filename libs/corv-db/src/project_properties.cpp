/*
 * Records a project's about-rows (generator, modified, created, lastSavedBy) in quillet_about
 * within one transaction, which is rolled back on the first failure. write_project_properties is
 * the core. It does nothing for a file without the project mark; otherwise it begins a deferred
 * transaction, runs the schema batch and the row writes, then commits. update_project_properties
 * goes through an already open database and skips read-only ones. set_project_properties opens the
 * path itself.
 */
#include "corv/db/project_properties.hpp"

#include <cerrno>
#include <span>
#include <string>
#include <utility>

#include "corv/db/connection.hpp"
#include "corv/db/project.hpp"
#include "corv/db/sql.hpp"
#include "corv/text/utf8.hpp"

namespace corv::db {
namespace {

// Inserts a key, or replaces only its value when the key is already there; the ON CONFLICT target
// needs a unique or primary key constraint on key.
constexpr std::string_view kUpsert =
    "INSERT INTO quillet_about (key, value) VALUES (?1, ?2)\n"
    "               ON CONFLICT(key) DO UPDATE SET value = excluded.value";

// Binds the values as text to ?1, ?2 and so on in order, then steps once without reading any
// result row, so it suits statements run for their effect.
std::expected<void, DbError> run(sqlite3* db, std::string_view sql,
                                 std::span<const std::string_view> values = {}) {
  auto statement = prepare(db, sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  if (auto bound = bind_texts(statement->get(), values); !bound) return bound;
  auto done = step(statement->get());
  if (!done) return std::unexpected(std::move(done.error()));
  return {};
}

std::expected<void, DbError> upsert(sqlite3* db, std::string_view key, std::string_view value) {
  const std::string_view values[] = {key, value};
  return run(db, kUpsert, values);
}

std::expected<void, DbError> write_rows(sqlite3* db, std::string_view generator,
                                        std::optional<std::string_view> saver,
                                        std::string_view time) {
  // Runs inside the transaction begun by write_project_properties, so the table is in place before
  // the writes and any failure here is rolled back with them.
  if (auto schema = run_project_schema_batch(db); !schema) return schema;
  if (auto r = upsert(db, "generator", generator); !r) return r;
  if (auto r = upsert(db, "modified", time); !r) return r;
  // created is written only the first time: INSERT OR IGNORE leaves an existing created row alone,
  // while modified is replaced on every call.
  const std::string_view created[] = {time};
  if (auto r = run(db, "INSERT OR IGNORE INTO quillet_about (key, value) VALUES ('created', ?1)",
                   created);
      !r) {
    return r;
  }
  // A saver of only whitespace counts as none. For example, "  " trims to empty, so the
  // lastSavedBy row is deleted instead of keeping an earlier name.
  const std::string_view name = saver ? corv::text::trim(*saver) : std::string_view();
  if (!name.empty()) return upsert(db, "lastSavedBy", name);
  return run(db, "DELETE FROM quillet_about WHERE key = 'lastSavedBy'");
}

}  // namespace

std::expected<void, DbError> write_project_properties(sqlite3* db, std::string_view generator,
                                                      std::optional<std::string_view> saver,
                                                      std::string_view time) {
  // A file without the project mark is left untouched, and this counts as success.
  if (!is_project(db)) return {};
  if (auto begun = run(db, "BEGIN DEFERRED"); !begun) return begun;
  auto written = write_rows(db, generator, saver, time);
  // COMMIT runs only when every write succeeded; if COMMIT itself fails, that failure also leads
  // to the rollback below.
  if (written) written = run(db, "COMMIT");
  if (!written) {
    // Whatever the rollback says, the first failure is the one to report.
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  return written;
}

std::expected<void, DbError> update_project_properties(OpenDb& db, std::string_view generator,
                                                       std::optional<std::string_view> saver,
                                                       std::string_view time) {
  // A read-only database is skipped and reported as success rather than as an error.
  if (db.read_only) return {};
  return write_project_properties(db.connection.get(), generator, saver, time);
}

std::expected<void, DbError> set_project_properties(const std::filesystem::path& path,
                                                    std::string_view generator,
                                                    std::optional<std::string_view> saver,
                                                    std::string_view time) {
  // A path with a zero byte would name another file once it reaches SQLite.
  if (path.native().find('\0') != std::string::npos) return std::unexpected(io_error(EINVAL));
  // SQLITE_OPEN_CREATE makes the file when it is missing.
  auto connection = open_connection(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!connection) return std::unexpected(std::move(connection.error()));
  return write_project_properties(connection->get(), generator, saver, time);
}

}  // namespace corv::db
