#pragma once

#include <sqlite3.h>

#include <expected>
#include <string_view>
#include <vector>

#include "corv/db/error.hpp"
#include "corv/db/open_db.hpp"
#include "corv/db/records.hpp"

// A project's named queries, kept in its quillet_query table.
namespace corv::db {

// The sentence for a save asked of a database that is no project.
inline constexpr std::string_view kNotAProject =
    "Saved queries are kept in an Quillet project, and this file is an ordinary database, so "
    "nothing was added to it. New Project on the File page makes a project.";

// Stores the query under its name, exactly as given, replacing one of the same name;
// creates the program's missing tables first. Refuses a database open read-only
// (ReadOnly) and one that is no project (Message); SQLite's failures as Sqlite.
std::expected<void, DbError> store_saved_query(OpenDb& db, std::string_view name,
                                               std::string_view sql, std::string_view created);

// The saved queries by name in byte order; none without a quillet_query table. A row
// whose name or statement is not text fails the whole list.
std::expected<std::vector<SavedQuery>, DbError> list_saved_queries(sqlite3* db);

}  // namespace corv::db
