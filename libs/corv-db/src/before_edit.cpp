#include "corv/db/before_edit.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "corv/db/connection.hpp"
#include "corv/db/error.hpp"
#include "corv/posix/unique_fd.hpp"
#include "corv/posix/write_all.hpp"
#include "corv/text/shown.hpp"
#include "sqlite_file.hpp"

namespace corv::db {
namespace {

namespace fs = std::filesystem;
using Failure = std::unexpected<std::string>;

// The first bytes of a rollback journal that still holds an unfinished write; SQLite
// zeroes them (or removes the file) once the write is done.
constexpr unsigned char kJournalMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
constexpr std::size_t kHeaderSize = 100;
constexpr std::size_t kChunk = 1 << 20;

constexpr std::string_view kInUse = "the database is in use by another program";
constexpr std::string_view kUnfinishedWrite =
    "an unfinished write has left a journal beside the file, so it cannot be copied as it is";
constexpr std::string_view kChanged = "the file changed while it was being copied";

std::string os_error_text(int code) { return db_error_text(io_error(code)); }

// A name nobody but this function writes: a failure to remove it changes nothing.
void remove_part(const fs::path& part) {
  ::unlink(part.c_str());
  ::unlink(with_suffix(part, "-journal").c_str());
}

std::uint32_t big_endian(const unsigned char* p, std::size_t bytes) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < bytes; ++i) value = (value << 8) | p[i];
  return value;
}

// Whether a file of this size with this header holds a whole database: the SQLite
// header, a valid page size, a size that is a whole number of pages and, where the
// header's page count can be trusted, at least that many pages.
bool whole_database(const unsigned char (&header)[kHeaderSize], std::uint64_t size) {
  if (size < kHeaderSize || std::memcmp(header, kSqliteHeader, sizeof kSqliteHeader) != 0) {
    return false;
  }
  std::uint64_t page = big_endian(header + 16, 2);
  if (page == 1) page = 65536;
  if (page < 512 || page > 65536 || (page & (page - 1)) != 0) return false;
  if (size % page != 0) return false;
  const std::uint32_t pages = big_endian(header + 28, 4);
  const bool count_valid = pages != 0 && std::memcmp(header + 24, header + 92, 4) == 0;
  return !count_valid || size / page >= pages;
}

enum class Existing { Absent, Whole, Empty };

// What lies under the copy's name. Only a whole database counts as the copy; an
// empty file holds nothing to keep; anything else is the person's to sort out.
std::expected<Existing, std::string> existing_copy(const fs::path& copy) {
  struct stat st{};
  if (::stat(copy.c_str(), &st) != 0) return Existing::Absent;  // cannot be inspected: absent
  const std::string name = corv::text::shown_name(copy.filename().native());
  const std::string advice = "; move it away and try again";
  if (S_ISDIR(st.st_mode)) return Failure(name + " is a folder, not a copy of the file" + advice);
  const std::string not_whole = name + " is there but is not a whole copy of the file" + advice;
  if (!S_ISREG(st.st_mode)) return Failure(not_whole);
  if (st.st_size == 0) return Existing::Empty;
  // A file that cannot be read here cannot be judged either: it is kept, as any copy.
  corv::posix::UniqueFd fd(::open(copy.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.ok()) return Existing::Whole;
  unsigned char header[kHeaderSize] = {};
  const ssize_t got = ::pread(fd.get(), header, sizeof header, 0);
  if (got < 0) return Existing::Whole;
  if (static_cast<std::size_t>(got) < sizeof header ||
      !whole_database(header, static_cast<std::uint64_t>(st.st_size))) {
    return Failure(not_whole);
  }
  return Existing::Whole;
}

bool non_empty_file(const fs::path& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// Whether a rollback journal beside the database still holds an unfinished write.
bool unfinished_journal(const fs::path& database) {
  corv::posix::UniqueFd fd(
      ::open(with_suffix(database, "-journal").c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.ok()) return false;
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  unsigned char magic[sizeof kJournalMagic] = {};
  return ::pread(fd.get(), magic, sizeof magic, 0) == static_cast<ssize_t>(sizeof magic) &&
         std::memcmp(magic, kJournalMagic, sizeof magic) == 0;
}

std::string connection_text(sqlite3* db, int rc) {
  if (db != nullptr && sqlite3_errcode(db) != SQLITE_OK) return sqlite3_errmsg(db);
  return sqlite3_errstr(rc);
}

std::expected<Connection, std::string> open_for_copy(const fs::path& path, int flags,
                                                     const BackupPatience& patience) {
  auto connection = open_connection(path, flags);
  if (!connection) return Failure(db_error_text(connection.error()));
  sqlite3_busy_timeout(connection->get(), static_cast<int>(patience.busy_timeout.count()));
  return std::move(*connection);
}

// SQLite's online backup of the whole database into the part file.
std::expected<void, std::string> online_backup(const fs::path& database, const fs::path& part,
                                               const BackupPatience& patience) {
  auto source = open_for_copy(database, SQLITE_OPEN_READONLY, patience);
  if (!source) return Failure(std::move(source.error()));
  auto destination = open_for_copy(part, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, patience);
  if (!destination) return Failure(std::move(destination.error()));
  sqlite3* to = destination->get();
  sqlite3_backup* backup = sqlite3_backup_init(to, "main", source->get(), "main");
  if (backup == nullptr) return Failure(connection_text(to, SQLITE_ERROR));

  std::optional<std::string> failure;
  int waits = 0;  // over the whole backup, never reset
  for (;;) {
    const int rc = sqlite3_backup_step(backup, -1);
    if (rc == SQLITE_OK) continue;
    if (rc == SQLITE_DONE) break;
    const int primary = rc & 0xFF;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
      if (waits >= patience.waits) {
        failure = std::string(kInUse);
        break;
      }
      std::this_thread::sleep_for(patience.pause);
      ++waits;
      continue;
    }
    sqlite3_backup_finish(backup);  // attaches the step's error to the destination
    backup = nullptr;
    failure = connection_text(to, rc);
    break;
  }
  if (backup != nullptr) {
    const int rc = sqlite3_backup_finish(backup);
    if (!failure && rc != SQLITE_OK) failure = connection_text(to, rc);
  }
  if (failure) return Failure(std::move(*failure));
  sqlite3* raw = destination->release();
  if (const int rc = sqlite3_close(raw); rc != SQLITE_OK) {
    std::string text = connection_text(raw, rc);
    sqlite3_close_v2(raw);
    return Failure(std::move(text));
  }
  return {};
}

std::expected<void, std::string> read_at(sqlite3_file* file, void* buffer, std::size_t size,
                                         sqlite3_int64 offset) {
  errno = 0;
  const int rc = file->pMethods->xRead(file, buffer, static_cast<int>(size), offset);
  if (rc == SQLITE_IOERR_SHORT_READ) return Failure(std::string(kChanged));
  if (rc != SQLITE_OK) return Failure(os_error_text(errno != 0 ? errno : EIO));
  return {};
}

// The file's bytes into the part file. They are read through SQLite's own file layer:
// opening and closing a descriptor of the database here would drop every lock this
// process holds on it, those of the database's own open connection included. The
// header is read again afterwards: a file that changed meanwhile was not copied whole.
std::expected<void, std::string> copy_bytes(const fs::path& database, const fs::path& part) {
  auto connection = open_connection(database, SQLITE_OPEN_READONLY);
  if (!connection) return Failure(db_error_text(connection.error()));
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(connection->get(), "main", SQLITE_FCNTL_FILE_POINTER,
                           static_cast<void*>(&file)) != SQLITE_OK ||
      file == nullptr || file->pMethods == nullptr) {
    return Failure(os_error_text(EIO));
  }
  sqlite3_int64 size = 0;
  if (file->pMethods->xFileSize(file, &size) != SQLITE_OK) return Failure(os_error_text(EIO));

  corv::posix::UniqueFd out(::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!out.ok()) return Failure(os_error_text(errno));
  std::vector<unsigned char> buffer(kChunk);
  unsigned char first[kHeaderSize] = {};
  for (sqlite3_int64 offset = 0; offset < size;) {
    const auto n = static_cast<std::size_t>(std::min<sqlite3_int64>(size - offset, kChunk));
    if (auto read = read_at(file, buffer.data(), n, offset); !read) return read;
    if (offset == 0) std::memcpy(first, buffer.data(), std::min(n, kHeaderSize));
    const std::string_view chunk(reinterpret_cast<const char*>(buffer.data()), n);
    if (const int error = corv::posix::write_all(out.get(), chunk).error)
      return Failure(os_error_text(error));
    offset += static_cast<sqlite3_int64>(n);
  }
  if (::fsync(out.get()) != 0) return Failure(os_error_text(errno));
  if (const int error = out.close()) return Failure(os_error_text(error));

  sqlite3_int64 size_after = 0;
  unsigned char again[kHeaderSize] = {};
  if (file->pMethods->xFileSize(file, &size_after) != SQLITE_OK || size_after != size) {
    return Failure(std::string(kChanged));
  }
  const auto header_bytes = static_cast<std::size_t>(std::min<sqlite3_int64>(size, kHeaderSize));
  if (auto read = read_at(file, again, header_bytes, 0); !read) return read;
  if (std::memcmp(first, again, header_bytes) != 0) return Failure(std::string(kChanged));
  return {};
}

std::expected<void, std::string> flush_to_disk(const fs::path& path) {
  corv::posix::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.ok() || ::fsync(fd.get()) != 0) return Failure(os_error_text(errno));
  return {};
}

// So that the rename itself survives a crash; the copy is whole either way.
void flush_folder(const fs::path& folder) {
  corv::posix::UniqueFd fd(
      ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.ok()) ::fsync(fd.get());
}

// The copy of the file in the part file, by the backup or else by its bytes.
std::expected<void, std::string> make_part(const fs::path& database, const fs::path& part,
                                           const BackupPatience& patience) {
  auto backed_up = online_backup(database, part, patience);
  if (backed_up) return {};
  remove_part(part);
  // Bytes taken now would not be the database as it is: its latest writes are in the
  // log, or half of an unfinished write is in the file.
  if (non_empty_file(with_suffix(database, "-wal"))) return backed_up;
  if (unfinished_journal(database)) return Failure(std::string(kUnfinishedWrite));
  if (auto copied = copy_bytes(database, part); !copied) return copied;
  if (unfinished_journal(database)) return Failure(std::string(kUnfinishedWrite));
  return {};
}

}  // namespace

fs::path before_edit_copy_name(const fs::path& database) {
  return with_suffix(database, ".before-edit");
}

fs::path before_edit_part_name(const fs::path& database) {
  return with_suffix(database, ".before-edit.part");
}

std::expected<fs::path, std::string> keep_before_edit_copy(const fs::path& database,
                                                           const BackupPatience& patience) {
  fs::path copy = before_edit_copy_name(database);
  const fs::path part = before_edit_part_name(database);
  auto existing = existing_copy(copy);
  if (!existing) return Failure(std::move(existing.error()));
  if (*existing == Existing::Whole) return copy;

  remove_part(part);  // left over from an interrupted earlier attempt
  auto fail = [&](std::string text) {
    remove_part(part);
    return Failure(std::move(text));
  };
  if (auto made = make_part(database, part, patience); !made) return fail(std::move(made.error()));
  if (auto flushed = flush_to_disk(part); !flushed) return fail(std::move(flushed.error()));
  struct stat st{};
  if (::stat(database.c_str(), &st) != 0) return fail(os_error_text(errno));
  if (::chmod(part.c_str(), st.st_mode & 07777) != 0) return fail(os_error_text(errno));
  // Replaces an empty file of the copy's name, the only thing that may be there now.
  if (::rename(part.c_str(), copy.c_str()) != 0) return fail(os_error_text(errno));
  flush_folder(copy.parent_path());
  return copy;
}

}  // namespace corv::db
