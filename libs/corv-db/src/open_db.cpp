#include "corv/db/open_db.hpp"

#include <algorithm>
#include <utility>

#include "corv/db/geopackage.hpp"
#include "corv/db/recovery.hpp"
#include "corv/text/shown.hpp"

namespace corv::db {
namespace {

// The file SQLite opened, and the name it gives it: the one its side files follow. The
// path is looked at on both sides of SQLite's own check that its file is still there,
// so a name replaced at any point meanwhile is seen.
std::optional<FileIdentity> opened_identity(sqlite3* db, const std::filesystem::path& path) {
  const char* name = sqlite3_db_filename(db, "main");
  if (name == nullptr || *name == '\0') return std::nullopt;
  FileIdentity identity{{}, name};
  const auto before = file_key(identity.target);
  int moved = 1;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK) return {};
  if (!before || moved != 0 || file_key(identity.target) != before || file_key(path) != before) {
    return std::nullopt;
  }
  identity.file = *before;
  return identity;
}

}  // namespace

DbError not_the_file_chosen(const std::filesystem::path& path) {
  return message_error(corv::text::shown_name(path.filename().native()) +
                       " was moved, replaced or deleted after it was chosen. Choose it again to "
                       "open it.");
}

bool in_place(const OpenDb& db) {
  if (!db.identity) return true;
  const FileKey& file = db.identity->file;
  return file_key(db.path) == file && file_key(db.identity->target) == file;
}

std::optional<ReadOnlyReason> read_only_reason_for(const FileProbe& probe, OpenMode mode) {
  switch (mode) {
    case OpenMode::Browse: return ReadOnlyReason::OpenedForBrowsing;
    case OpenMode::ForceEdit: return std::nullopt;
    case OpenMode::Edit: break;
  }
  if (!probe.writable) return ReadOnlyReason::NotWritable;
  const bool shm = std::ranges::find(probe.sidecars, Sidecar::Shm) != probe.sidecars.end();
  const bool wal = std::ranges::find(probe.sidecars, Sidecar::Wal) != probe.sidecars.end();
  // Only another program's companions count. A reader (this program browsing the file
  // included) leaves an idle wal-index and an empty log when it closes; counting them
  // would keep every WAL file this program ever browsed read-only for good.
  if (shm && !probe.wal_index_idle) return ReadOnlyReason::InUseElsewhere;
  if (wal && !(probe.wal_index_idle && probe.log_empty)) return ReadOnlyReason::UnfinishedLog;
  return std::nullopt;
}

std::expected<OpenDb, DbError> open_file(const std::filesystem::path& path, OpenMode mode,
                                         std::optional<FileKey> expected) {
  auto probe = probe_file(path);
  if (!probe) return std::unexpected(std::move(probe.error()));
  // Before recovery, which may write: another file at the path is not this one to mend.
  if (expected && probe->file != *expected) return std::unexpected(not_the_file_chosen(path));
  if (!probe->is_sqlite) return std::unexpected(DbError{DbError::NotSqlite{path}});
  // Before the real open: a read-only connection could not read such a file at all,
  // and a writable one would undo the write silently, without the copy.
  auto recovery = recover_unfinished_write(path);
  if (!recovery) return std::unexpected(std::move(recovery.error()));
  const auto reason = read_only_reason_for(*probe, mode);
  // Never the create flag: a missing file is never made.
  auto connection = open_connection(path, reason ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE);
  if (!connection) return std::unexpected(std::move(connection.error()));
  auto identity = opened_identity(connection->get(), path);
  if (!identity || identity->file != probe->file) return std::unexpected(not_the_file_chosen(path));
  const bool geopackage = is_geopackage(connection->get());
  OpenDb db{path, std::move(*connection), geopackage, reason, std::nullopt, std::move(identity)};
  if (*recovery) db.recovered_copy = (*recovery)->copy;
  return db;
}

}  // namespace corv::db
