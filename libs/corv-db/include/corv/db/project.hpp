#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>

#include "corv/db/error.hpp"

namespace corv::db {

// The application id of a project: the ASCII letters QUIL.
inline constexpr std::int64_t kProjectMark = 0x5155494C;

// The program's own tables, in their fixed order.
inline constexpr std::string_view kProjectTables[] = {"quillet_query", "quillet_layout",
                                                      "quillet_about"};

// Whether the main database carries the mark; false on any failure.
bool is_project(sqlite3* db);

// Whether a table (not a view) of exactly this name exists; false on any failure.
bool table_exists(sqlite3* db, std::string_view name);

// For a project, the program's tables that exist, in the fixed order; else none.
std::vector<std::string> project_tables(sqlite3* db);

// The statements that create whichever of the program's tables are missing, laid out
// as other tools will show them; a table of one of these names is never changed.
inline constexpr std::string_view kProjectSchemaBatch = R"(
    CREATE TABLE IF NOT EXISTS quillet_query (
        name        TEXT PRIMARY KEY,
        sql         TEXT NOT NULL,
        created     TEXT
    );
    CREATE TABLE IF NOT EXISTS quillet_layout (
        object      TEXT NOT NULL,
        column_name TEXT NOT NULL,
        width       INTEGER NOT NULL,
        PRIMARY KEY (object, column_name)
    );
    CREATE TABLE IF NOT EXISTS quillet_about (
        key         TEXT PRIMARY KEY,
        value       TEXT NOT NULL
    );
)";

// Runs kProjectSchemaBatch as one batch; SQLite's failure as Sqlite.
std::expected<void, DbError> run_project_schema_batch(sqlite3* db);

}  // namespace corv::db
