/*
 * Rebuilds an open database by running a single VACUUM statement; a read-only connection is
 * refused before anything is prepared, and prepare or step errors pass through unchanged.
 */
#include "corv/db/vacuum.hpp"

#include "corv/db/sql.hpp"

namespace corv::db {

std::expected<void, DbError> vacuum_in_place(OpenDb& db) {
  if (db.read_only) return std::unexpected(DbError{DbError::ReadOnly{*db.read_only}});
  auto statement = prepare(db.connection.get(), "VACUUM");
  if (!statement) return std::unexpected(std::move(statement.error()));
  auto done = step(statement->get());
  if (!done) return std::unexpected(std::move(done.error()));
  return {};
}

}  // namespace corv::db
