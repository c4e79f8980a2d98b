#include "corv/db/apply.hpp"

#include <string>
#include <utility>

#include "corv/db/sql.hpp"
#include "corv/db/staging_sql.hpp"

namespace corv::db {
namespace {

std::expected<void, DbError> run(sqlite3* db, std::string_view sql) {
  auto statement = prepare(db, sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  auto row = step(statement->get());
  if (!row) return std::unexpected(std::move(row.error()));
  return {};
}

bool changes_rows(const Change& change) {
  return std::holds_alternative<Update>(change) || std::holds_alternative<Insert>(change) ||
         std::holds_alternative<Delete>(change);
}

// Runs one staged change; answers the rows it changed.
std::expected<std::uint64_t, DbError> run_change(sqlite3* db, const Change& change) {
  const StagedStatement staged = change_statement(change);
  auto statement = prepare(db, staged.sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  const int wanted = sqlite3_bind_parameter_count(statement->get());
  if (static_cast<std::size_t>(wanted) != staged.params.size()) {
    return std::unexpected(access_error("the statement takes " + std::to_string(wanted) +
                                        " parameters, but " + std::to_string(staged.params.size()) +
                                        " were given"));
  }
  for (std::size_t i = 0; i < staged.params.size(); ++i) {
    if (auto bound = bind_literal(statement->get(), static_cast<int>(i) + 1, staged.params[i]);
        !bound) {
      return std::unexpected(std::move(bound.error()));
    }
  }
  auto row = step(statement->get());
  if (!row) return std::unexpected(std::move(row.error()));
  if (*row) return std::unexpected(access_error("the statement returned a row"));
  // sqlite3_changes keeps the count of the last INSERT, UPDATE or DELETE through an
  // ALTER TABLE or CREATE TABLE, so only row edits read it.
  if (!changes_rows(change)) return 0;
  return static_cast<std::uint64_t>(sqlite3_changes64(db));
}

// A GeoPackage's spatial-index triggers write its R-tree tables. This SQLite does not
// count the R-tree module as safe inside triggers, so with the schema untrusted every
// edit of an indexed layer fails. Trust the schema for the length of the write only,
// and only for a GeoPackage, whose triggers are the standard's own.
class SpatialIndexTrust {
 public:
  SpatialIndexTrust(sqlite3* db, bool geopackage) : db_(geopackage ? db : nullptr) {
    if (db_ != nullptr) sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 1, nullptr);
  }
  ~SpatialIndexTrust() {
    if (db_ != nullptr) sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  }
  SpatialIndexTrust(const SpatialIndexTrust&) = delete;
  SpatialIndexTrust& operator=(const SpatialIndexTrust&) = delete;

 private:
  sqlite3* db_;
};

void roll_back_if_open(sqlite3* db) {
  // SQLite may have rolled back already (a full disk, an I/O error).
  if (sqlite3_get_autocommit(db) == 0) (void)run(db, "ROLLBACK");
}

}  // namespace

std::expected<AppliedCounts, DbError> apply_staged(OpenDb& db, std::span<const Change> list) {
  if (db.read_only) return std::unexpected(DbError{DbError::ReadOnly{*db.read_only}});
  sqlite3* connection = db.connection.get();
  const SpatialIndexTrust trust(connection, db.geopackage);
  if (auto begun = run(connection, "BEGIN DEFERRED"); !begun) {
    return std::unexpected(std::move(begun.error()));
  }
  AppliedCounts counts;
  for (const auto& change : list) {
    auto rows = run_change(connection, change);
    if (!rows) {
      roll_back_if_open(connection);
      return std::unexpected(std::move(rows.error()));
    }
    counts.statements += 1;
    counts.rows += *rows;
  }
  if (auto committed = run(connection, "COMMIT"); !committed) {
    roll_back_if_open(connection);
    return std::unexpected(std::move(committed.error()));
  }
  return counts;
}

}  // namespace corv::db
