#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include <sqlite3.h>

namespace corv::db {

struct ConnectionCloser {
  void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

// Why an open database may not be written. Absent means writable.
enum class ReadOnlyReason : unsigned char {
  OpenedForBrowsing = 0,
  InUseElsewhere = 1,
  UnfinishedLog = 2,
  NotWritable = 3,
};

std::string_view read_only_reason_text(ReadOnlyReason reason);

// An open database: dropping it closes its connection.
struct OpenDb {
  std::filesystem::path path;
  Connection connection;
  bool geopackage = false;
  std::optional<ReadOnlyReason> read_only;
};

}  // namespace corv::db
