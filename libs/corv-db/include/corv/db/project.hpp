#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>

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

}  // namespace corv::db
