#include "corv/db/connection.hpp"

#include <system_error>
#include <utility>

#include "corv/db/spatial_functions.hpp"
#include "corv/db/sql.hpp"
#include "corv/text/shown.hpp"

namespace corv::db {

void apply_connection_settings(sqlite3* db) {
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, 5000);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, static_cast<int*>(nullptr));
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, static_cast<int*>(nullptr));
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, static_cast<int*>(nullptr));
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, static_cast<int*>(nullptr));
  sqlite3_enable_load_extension(db, 0);
  // The spatial-index triggers of a GeoPackage call these; without them every edit of
  // such a file fails.
  register_spatial_functions(db);
}

void configure_library() {
  static const int initialized = [] {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return sqlite3_initialize();
  }();
  static_cast<void>(initialized);
}

std::expected<Connection, DbError> open_connection(const std::filesystem::path& path, int flags) {
  std::error_code ec;
  // SQLite's own names for a database in memory and a temporary one stay as they are.
  const bool special = path.empty() || path == ":memory:";
  const std::filesystem::path absolute = special ? path : std::filesystem::absolute(path, ec);
  if (ec) return std::unexpected(io_error(ec.value()));
  sqlite3* raw = nullptr;
  configure_library();
  // No URI flag: with an absolute path it could change nothing anyway. No mutex of
  // the connection's own: one thread at a time uses a connection (an open database
  // only while its file's work lock is held), and a mutex per column read is a cost
  // every row pays.
  const int rc = sqlite3_open_v2(absolute.c_str(), &raw, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  Connection connection(raw);
  if (rc != SQLITE_OK) {
    DbError error = sqlite_failure(raw, rc);
    auto& e = std::get<DbError::Sqlite>(error.kind);
    if (e.code == SQLITE_CANTOPEN) {
      e.message = e.message.value_or("unable to open database file") + ": " +
                  corv::text::shown_name(path.native());
    }
    return std::unexpected(std::move(error));
  }
  apply_connection_settings(raw);
  return connection;
}

}  // namespace corv::db
