#include "corv/db/project.hpp"

#include <string>

#include "corv/db/sql.hpp"

namespace corv::db {

bool is_project(sqlite3* db) {
  const auto id = query_integer(db, "PRAGMA application_id");
  return id && *id == kProjectMark;
}

// Any prepare, bind or step failure reads as absent, just like a query that finds no matching row.
bool table_exists(sqlite3* db, std::string_view name) {
  auto statement = prepare(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
  if (!statement || !bind_text(statement->get(), 1, name)) return false;
  const auto row = step(statement->get());
  return row && *row;
}

std::expected<void, DbError> run_project_schema_batch(sqlite3* db) {
  // sqlite3_exec needs a zero-terminated string, which a string_view does not promise; the copy
  // supplies the terminator.
  const std::string batch(kProjectSchemaBatch);
  if (const int rc = sqlite3_exec(db, batch.c_str(), nullptr, nullptr, nullptr); rc != SQLITE_OK) {
    return std::unexpected(sqlite_failure(db, rc));
  }
  return {};
}

std::vector<std::string> project_tables(sqlite3* db) {
  std::vector<std::string> present;
  if (!is_project(db)) return present;
  for (auto name : kProjectTables) {
    if (table_exists(db, name)) present.emplace_back(name);
  }
  return present;
}

}  // namespace corv::db
