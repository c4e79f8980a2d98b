#pragma once

#include <sqlite3.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "corv/db/error.hpp"
#include "corv/db/open_db.hpp"

// A project's properties in its quillet_about table: which program wrote it last and
// when, when it was first written, and who saved it last.
namespace corv::db {

// In one transaction: the program's missing tables, "generator" and "modified"
// replaced, "created" added when missing, "lastSavedBy" set to the saver trimmed of
// white space, or removed when there is none left. A database that is no project is
// left untouched. A failure rolls everything back and is answered as Sqlite.
std::expected<void, DbError> write_project_properties(sqlite3* db, std::string_view generator,
                                                      std::optional<std::string_view> saver,
                                                      std::string_view time);

// The same on an open database; nothing for one open read-only.
std::expected<void, DbError> update_project_properties(OpenDb& db, std::string_view generator,
                                                       std::optional<std::string_view> saver,
                                                       std::string_view time);

// The same on a project file through a connection of its own, closed afterwards.
std::expected<void, DbError> set_project_properties(const std::filesystem::path& path,
                                                    std::string_view generator,
                                                    std::optional<std::string_view> saver,
                                                    std::string_view time);

}  // namespace corv::db
