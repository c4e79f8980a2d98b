#pragma once

#include <filesystem>
#include <string_view>

namespace corv::db {

enum class FileShape : unsigned char { Database, Workspace, Unknown };

// "database", "workspace" or "unknown".
std::string_view file_shape_text(FileShape shape);

// What a file's first bytes say it is: the SQLite header, a zip package ("PK"), or
// neither. One read of at most 16 bytes; a file that cannot be read is Unknown.
FileShape file_shape_of(const std::filesystem::path& path);

}  // namespace corv::db
