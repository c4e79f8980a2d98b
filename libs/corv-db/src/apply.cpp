#include "corv/db/apply.hpp"

#include <string>
#include <utility>

#include "corv/db/row_keys.hpp"
#include "corv/db/sql.hpp"
#include "corv/db/staging_sql.hpp"
#include "corv/db/staging_text.hpp"

namespace corv::db {
namespace {

std::expected<void, DbError> execute(sqlite3* db, std::string_view sql) {
  auto statement = prepare(db, sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  auto row = step(statement->get());
  if (!row) return std::unexpected(std::move(row.error()));
  return {};
}

bool finds_a_row(const Change& change) {
  return std::holds_alternative<Update>(change) || std::holds_alternative<Delete>(change);
}

bool changes_rows(const Change& change) {
  return std::holds_alternative<Update>(change) || std::holds_alternative<Insert>(change) ||
         std::holds_alternative<Delete>(change);
}

// Runs one staged change; answers the rows it changed.
std::expected<std::uint64_t, DbError> run_change(sqlite3* db, const Change& change,
                                                 const std::optional<Literal>& key_now) {
  const StagedStatement staged = change_statement(change, key_now);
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

// Whether a failure is the statement's own (a rule of the table, a name, a value) rather
// than the file's or the connection's: a lock, a full disk or an interrupt says nothing
// of the change that happened to run into it.
bool fails_the_statement(const DbError& error) {
  const auto* sqlite = std::get_if<DbError::Sqlite>(&error.kind);
  if (sqlite == nullptr) return std::holds_alternative<DbError::Message>(error.kind);
  switch (sqlite->code) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_READONLY:
    case SQLITE_INTERRUPT:
    case SQLITE_NOMEM:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM: return false;
    default: return true;
  }
}

// A statement's failure, followed by the change it was made from in the preview's words,
// so that the person knows which of the list to take back or mend.
DbError failed_change(DbError error, const Change& change) {
  if (!fails_the_statement(error)) return error;
  std::string text = db_error_text(error);
  if (!text.ends_with('.')) text += '.';
  return message_error(
      text + " This change failed, so nothing was written: " + change_sentence(change) + ".");
}

void roll_back_if_open(sqlite3* db) {
  // SQLite may have rolled back already (a full disk, an I/O error).
  if (sqlite3_get_autocommit(db) == 0) (void)execute(db, "ROLLBACK");
}

}  // namespace

std::expected<AppliedCounts, DbError> apply_staged(OpenDb& db, std::span<const Change> list) {
  if (db.read_only) return std::unexpected(DbError{DbError::ReadOnly{*db.read_only}});
  const auto keys = keys_when_run(list);
  if (!keys) return std::unexpected(message_error(keys.error()));
  sqlite3* connection = db.connection.get();
  const SpatialIndexTrust trust(connection, db.geopackage);
  if (auto begun = execute(connection, "BEGIN DEFERRED"); !begun) {
    return std::unexpected(std::move(begun.error()));
  }
  AppliedCounts counts;
  for (std::size_t i = 0; i < list.size(); ++i) {
    auto rows = run_change(connection, list[i], (*keys)[i]);
    if (!rows) {
      roll_back_if_open(connection);
      return std::unexpected(failed_change(std::move(rows.error()), list[i]));
    }
    counts.statements += 1;
    counts.rows += *rows;
    if (*rows == 0 && finds_a_row(list[i])) counts.unmatched.push_back(i);
  }
  if (auto committed = execute(connection, "COMMIT"); !committed) {
    roll_back_if_open(connection);
    return std::unexpected(std::move(committed.error()));
  }
  return counts;
}

std::string applied_text(const AppliedCounts& counts, std::span<const Change> list) {
  std::string text = std::to_string(counts.statements) + " statement(s) applied, " +
                     std::to_string(counts.rows) + " row(s) changed";
  const std::size_t missed = counts.unmatched.size();
  if (missed == 0) return text;
  // Named in the preview's words; a long list is cut, with how many more.
  constexpr std::size_t kNamed = 5;
  text += missed == 1
              ? ". One change found no row, so it did nothing: "
              : ". " + std::to_string(missed) + " changes found no row, so they did nothing: ";
  for (std::size_t i = 0; i < missed && i < kNamed; ++i) {
    if (i > 0) text += "; ";
    const std::size_t at = counts.unmatched[i];
    text += at < list.size() ? change_sentence(list[at]) : "a change no longer staged";
  }
  if (missed > kNamed) text += "; and " + std::to_string(missed - kNamed) + " more";
  return text + ".";
}

}  // namespace corv::db
