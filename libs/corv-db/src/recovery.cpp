/*
 * Plays back a rollback journal left by an interrupted write, after keeping a copy of the database
 * and its journal exactly as they were. recover_unfinished_write first looks for a non-empty
 * regular journal file. It then asks SQLite, through a read-only read, whether playback is needed.
 * Only then does it pick an unused copy name, copy the journal and the database with each flushed
 * to disk, and open read-write so that a read plays the journal back. recovery_sentence words the
 * outcome for the person.
 */
#include "corv/db/recovery.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>
#include <utility>

#include "corv/db/connection.hpp"
#include "corv/db/sql.hpp"
#include "corv/posix/unique_fd.hpp"
#include "corv/text/shown.hpp"
#include "sqlite_file.hpp"

namespace corv::db {
namespace {

namespace fs = std::filesystem;

// lstat rather than stat, so a dangling symbolic link still counts as a taken name.
bool name_taken(const fs::path& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string name_of(const fs::path& path) {
  return corv::text::shown_name(path.filename().native());
}

// The first read through a read-only connection: SQLite refuses it with
// SQLITE_READONLY_ROLLBACK exactly when a journal must be played back first.
bool read_needs_rollback(const fs::path& database) {
  auto connection = open_connection(database, SQLITE_OPEN_READONLY);
  if (!connection) return false;  // the open that follows reports it
  auto read = query_integer(connection->get(), "PRAGMA schema_version");
  if (read) return false;
  // Any other failure, such as a busy or damaged file, is not a pending rollback and answers no.
  const auto* sqlite = std::get_if<DbError::Sqlite>(&read.error().kind);
  return sqlite != nullptr && sqlite->extended_code == SQLITE_READONLY_ROLLBACK;
}

// Copies one file to a name nobody has, flushed to disk; an OS error number on failure.
int copy_flushed(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  // copy_options::none refuses an existing target, so nothing already there is overwritten; a
  // false return without an error code is reported as EEXIST.
  if (!fs::copy_file(from, to, fs::copy_options::none, ec)) return ec ? ec.value() : EEXIST;
  // The copy is reopened only to fsync it, so its bytes are on disk before playback changes the
  // original.
  corv::posix::UniqueFd fd(::open(to.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.ok()) return errno;
  if (::fsync(fd.get()) != 0) return errno;
  // The result of closing is returned, so an error reported only at close is not lost.
  return fd.close();
}

DbError cannot_undo(const fs::path& database, const std::string& why) {
  return message_error(name_of(database) +
                       " was left half-written by a program that stopped while writing to it, "
                       "and the unfinished write cannot be undone safely: " +
                       why);
}

}  // namespace

// Starts at the database name with .before-recovery appended, e.g. data.db.before-recovery. While
// that name or its -journal name is taken, it tries data.db.before-recovery-2, then -3, and so on.
// Checking the -journal name as well keeps the copied journal from landing on an existing file.
fs::path recovery_copy_name(const fs::path& database) {
  const fs::path base = with_suffix(database, ".before-recovery");
  fs::path name = base;
  for (int n = 2; name_taken(name) || name_taken(with_suffix(name, "-journal")); ++n) {
    name = with_suffix(base, "-" + std::to_string(n));
  }
  return name;
}

std::expected<std::optional<Recovery>, DbError> recover_unfinished_write(const fs::path& database) {
  const fs::path journal = with_suffix(database, "-journal");
  struct stat st{};
  // A missing, non-regular or empty journal has nothing to play back.
  if (::stat(journal.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
    return std::nullopt;
  }
  if (!read_needs_rollback(database)) return std::nullopt;

  // Kept before anything is written, so the person has the file exactly as it was.
  const fs::path copy = recovery_copy_name(database);
  const fs::path copy_journal = with_suffix(copy, "-journal");
  // The journal is copied first; both copy names were unused when chosen, so the unlinks below
  // take away a partial copy.
  int error = copy_flushed(journal, copy_journal);
  if (error == 0) error = copy_flushed(database, copy);
  if (error != 0) {
    ::unlink(copy.c_str());
    ::unlink(copy_journal.c_str());
    return std::unexpected(cannot_undo(
        database, "a copy of it could not be kept first (" + db_error_text(io_error(error)) + ")"));
  }

  auto connection = open_connection(database, SQLITE_OPEN_READWRITE);
  if (!connection) return std::unexpected(std::move(connection.error()));
  // A read-write open can come back read-only, for instance when permissions deny writing, and
  // then the journal could not be played back.
  if (sqlite3_db_readonly(connection->get(), "main") == 1) {
    return std::unexpected(cannot_undo(database, "the file cannot be written"));
  }
  // Any read plays the journal back first.
  if (auto read = query_integer(connection->get(), "PRAGMA schema_version"); !read) {
    return std::unexpected(std::move(read.error()));
  }
  // The copy's path is returned so open_file can record it on the OpenDb as recovered_copy.
  return Recovery{copy};
}

std::string recovery_sentence(const fs::path& database, const Recovery& recovery) {
  return name_of(database) +
         " was left half-written by a program that stopped while writing to it: its last "
         "finished state is shown, and the file as it was is kept with its journal as " +
         name_of(recovery.copy) + ".";
}

}  // namespace corv::db
