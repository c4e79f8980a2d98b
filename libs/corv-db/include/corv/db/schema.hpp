#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>

#include "corv/db/error.hpp"
#include "corv/db/open_db.hpp"
#include "corv/db/records.hpp"

// Reads of SQLite's own catalogue. None of them changes the file.
namespace corv::db {

// The columns `SELECT *` gives for the object, in that order: ordinary and
// generated columns, not the hidden columns of a virtual table. An object that does
// not exist has none.
std::expected<std::vector<ColumnInfo>, DbError> table_columns(sqlite3* db, std::string_view object);

// Tables, then views, each by name in byte order; names beginning "sqlite_" in any
// letter case are left out.
std::expected<std::vector<DatabaseObject>, DbError> list_schema_objects(sqlite3* db);

// Indexes or triggers ("index" or "trigger") that have SQL text, by table, then name.
std::expected<std::vector<SchemaItem>, DbError> list_schema_items(sqlite3* db,
                                                                  std::string_view type);
std::expected<std::vector<SchemaItem>, DbError> list_indexes(sqlite3* db);
std::expected<std::vector<SchemaItem>, DbError> list_triggers(sqlite3* db);

struct FileFactsRead {
  std::string sqlite;                     // the library's version text
  std::optional<std::string> geopackage;  // for a GeoPackage, its version
  std::uint64_t bytes = 0;                // 0 when the size cannot be read
};

// The facts of the file the database has open: its size is that file's, read at the
// call, whatever its name has come to lead to.
std::expected<FileFactsRead, DbError> read_file_facts(const OpenDb& db);

// "1.0" for 0, else v / 10000, v / 100 % 100 and v % 100 joined by dots.
std::string geopackage_version(std::int64_t user_version);

}  // namespace corv::db
