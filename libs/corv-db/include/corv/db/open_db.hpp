#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <vector>

#include "corv/db/connection.hpp"
#include "corv/db/error.hpp"
#include "corv/db/identity.hpp"

namespace corv::db {

// An open database: dropping it closes its connection.
struct OpenDb {
  std::filesystem::path path;  // as it was registered
  Connection connection;
  bool geopackage = false;
  std::optional<ReadOnlyReason> read_only;
  // Set when opening undid a write a stopped program had left unfinished: the copy
  // of the file (and its journal) as it was before.
  std::optional<std::filesystem::path> recovered_copy;
  // Which file it is, taken when it was opened; none for a database in memory.
  std::optional<FileIdentity> identity;
};

// A companion file beside a database; the value is the read-only reason it leads to.
enum class Sidecar : unsigned char {
  Shm = 1,
  Wal = 2,
};

// What probe_file learns of a path without opening it as a database.
struct FileProbe {
  std::filesystem::path path;
  FileKey file;                   // the file the path led to
  std::vector<Sidecar> sidecars;  // Shm before Wal
  bool is_sqlite = false;
  // Neither the file nor its folder carries a read-only mark.
  bool writable = false;
  // The wal-index is one that SQLite built (it has its size) and that no other
  // process holds: whoever made it has closed the file, or is this process.
  bool wal_index_idle = false;
  bool log_empty = false;  // the log beside the file holds no frames
};

enum class OpenMode : unsigned char {
  Browse = 0,     // read-only, "opened for browsing"
  Edit = 1,       // read-write when nothing speaks against it
  ForceEdit = 2,  // read-write, no tests
};

// Fails with Io when the file cannot be inspected or read, and with a Message when
// it is no regular file (a FIFO or a device is never opened, so never waited on).
std::expected<FileProbe, DbError> probe_file(const std::filesystem::path& path);

// Decides the access by the mode and opens the connection: Io or Message from the
// probe, NotSqlite, or Sqlite. A write left unfinished by a program that stopped is
// undone first, in every mode, after a copy of the file and its journal is kept
// (recovery.hpp); a Message when that cannot be done safely. With `expected`, only that
// file is opened (or recovered): a path that leads elsewhere now, or that changed while
// it was opened, is not_the_file_chosen.
std::expected<OpenDb, DbError> open_file(const std::filesystem::path& path, OpenMode mode,
                                         std::optional<FileKey> expected = std::nullopt);

// "{name} was moved, replaced or deleted after it was chosen. Choose it again to open it."
DbError not_the_file_chosen(const std::filesystem::path& path);

// Whether the file is still where it was opened: its path, and the target that path
// led to then, both lead to it now. A database in memory always is.
bool in_place(const OpenDb& db);

// The read-only reason open_file gives for a probe in a mode; none means writable.
std::optional<ReadOnlyReason> read_only_reason_for(const FileProbe& probe, OpenMode mode);

}  // namespace corv::db
