#include "corv/db/open_db.hpp"

#include <algorithm>
#include <utility>

#include "corv/db/geopackage.hpp"
#include "corv/db/recovery.hpp"

namespace corv::db {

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

std::expected<OpenDb, DbError> open_file(const std::filesystem::path& path, OpenMode mode) {
  auto probe = probe_file(path);
  if (!probe) return std::unexpected(std::move(probe.error()));
  if (!probe->is_sqlite) return std::unexpected(DbError{DbError::NotSqlite{path}});
  // Before the real open: a read-only connection could not read such a file at all,
  // and a writable one would undo the write silently, without the copy.
  auto recovery = recover_unfinished_write(path);
  if (!recovery) return std::unexpected(std::move(recovery.error()));
  const auto reason = read_only_reason_for(*probe, mode);
  // Never the create flag: a missing file is never made.
  auto connection = open_connection(path, reason ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE);
  if (!connection) return std::unexpected(std::move(connection.error()));
  const bool geopackage = is_geopackage(connection->get());
  OpenDb db{path, std::move(*connection), geopackage, reason, std::nullopt};
  if (*recovery) db.recovered_copy = (*recovery)->copy;
  return db;
}

}  // namespace corv::db
