#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace corv::db {

// The first bytes of every SQLite database file.
inline constexpr unsigned char kSqliteHeader[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                                    'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};

// The file beside a database that SQLite or we name after it ("-journal", "-wal").
inline std::filesystem::path with_suffix(const std::filesystem::path& path,
                                         std::string_view suffix) {
  return {path.native() + std::string(suffix)};
}

}  // namespace corv::db
