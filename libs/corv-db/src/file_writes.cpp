#include "corv/db/file_writes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string_view>
#include <system_error>

#include "corv/db/connection.hpp"
#include "corv/db/project.hpp"
#include "corv/db/sql.hpp"
#include "corv/posix/unique_fd.hpp"
#include "corv/text/utf8.hpp"

namespace corv::db {
namespace {

namespace fs = std::filesystem;

constexpr int kTemporaryAttempts = 100;

// Shared by every new project and plain copy of the process, so two at once never
// try the same temporary name.
std::atomic<std::uint64_t>& temporary_counter() {
  static std::atomic<std::uint64_t> counter{0};
  return counter;
}

std::string shown(const fs::path& path) { return corv::text::lossy_utf8(path.native()); }

std::string os_text(int code) { return db_error_text(io_error(code)); }

bool exists_at(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
};

std::optional<FileIdentity> identity(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino};
}

bool same_file(const fs::path& a, const fs::path& b) {
  const auto x = identity(a);
  const auto y = identity(b);
  return x && y && x->device == y->device && x->inode == y->inode;
}

// On Linux a rename over a file that this program has open succeeds, and the open
// connection would go on writing to the file that was replaced.
std::expected<void, DbError> refuse_open_target(const fs::path& target,
                                                std::span<const fs::path> in_use) {
  for (const fs::path& open : in_use) {
    if (same_file(target, open)) {
      return std::unexpected(message_error(shown(target) +
                                           " is open in Quillet. Close it first, or choose another name."));
    }
  }
  return {};
}

// SQLite does not sync what VACUUM INTO writes, nor does a rename sync its folder.
int flush_file(const fs::path& path) {
  corv::posix::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
  if (!fd.ok()) return errno;
  if (::fsync(fd.get()) != 0) return errno;
  return fd.close();
}

int flush_folder_of(const fs::path& path) {
  fs::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  corv::posix::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.ok()) return errno;
  if (::fsync(fd.get()) != 0 && errno != EINVAL) return errno;
  return 0;
}

// Creates the empty file only when nothing of that name exists, so a file that
// appeared after the dialog was answered is never written over.
std::expected<void, DbError> create_exclusively(const fs::path& target, std::string_view already) {
  corv::posix::UniqueFd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (!fd.ok()) {
    if (errno == EEXIST) return std::unexpected(message_error(shown(target) + std::string(already)));
    return std::unexpected(message_error(shown(target) + " could not be written: " + os_text(errno)));
  }
  if (const int error = fd.close()) return std::unexpected(io_error(error));
  return {};
}

std::expected<void, DbError> write_in_place(const fs::path& target, std::string_view already,
                                            const FileWriter& writer) {
  if (auto made = create_exclusively(target, already); !made) return made;
  if (auto written = writer(target); !written) return written;
  if (const int error = flush_file(target)) return std::unexpected(io_error(error));
  if (const int error = flush_folder_of(target)) return std::unexpected(io_error(error));
  return {};
}

void remove_leftovers(const fs::path& temporary) {
  ::unlink(temporary.c_str());
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    ::unlink((temporary.native() + suffix).c_str());
  }
}

std::expected<void, DbError> refuse_unsafe_name(const fs::path& target) {
  // SQLite takes file names as text: bytes that are not valid UTF-8 could name
  // another file than the one made for the copy.
  if (!corv::text::is_valid_utf8(target.native())) {
    return std::unexpected(message_error(
        shown(target) + " cannot be written: its name is not valid text. Choose another name."));
  }
  return {};
}

}  // namespace

fs::path temporary_name(const fs::path& target, long pid, std::uint64_t counter) {
  return target.parent_path() /
         (target.filename().native() + "." + std::to_string(pid) + "-" + std::to_string(counter) + ".part");
}

std::expected<void, DbError> create_project_schema(const fs::path& path) {
  if (!corv::text::is_valid_utf8(path.native())) return refuse_unsafe_name(path);
  auto db = open_connection(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!db) return std::unexpected(db.error());
  const std::string mark = "PRAGMA application_id = " + std::to_string(kProjectMark);
  if (const int rc = sqlite3_exec(db->get(), mark.c_str(), nullptr, nullptr, nullptr); rc != SQLITE_OK) {
    return std::unexpected(sqlite_failure(db->get(), rc));
  }
  return run_project_schema_batch(db->get());
}

std::expected<void, DbError> replace_through_temporary(const fs::path& target, const FileWriter& writer) {
  for (const char* log : {"-wal", "-journal"}) {
    if (exists_at(target.native() + log)) {
      return std::unexpected(message_error(
          shown(target) +
          " is in use by another program, or was not closed cleanly. Close it, or choose another name."));
    }
  }
  const fs::path name = target.filename();
  if (name.empty() || name == "." || name == "..") {
    return std::unexpected(message_error(shown(target) + " is not a file name"));
  }
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    const fs::path temporary = temporary_name(target, ::getpid(), temporary_counter().fetch_add(1));
    corv::posix::UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!fd.ok()) {
      if (errno == EEXIST) continue;
      return std::unexpected(message_error(shown(target) + " could not be written: " + os_text(errno)));
    }
    fd.close();
    auto failed = [&](DbError error) {
      remove_leftovers(temporary);
      return std::unexpected(std::move(error));
    };
    if (auto written = writer(temporary); !written) return failed(written.error());
    if (const int error = flush_file(temporary)) return failed(io_error(error));
    if (::rename(temporary.c_str(), target.c_str()) != 0) return failed(io_error(errno));
    if (const int error = flush_folder_of(target)) return std::unexpected(io_error(error));
    return {};
  }
  return std::unexpected(message_error(shown(target) + " could not be written: no free temporary name"));
}

std::expected<void, DbError> create_project_file(const fs::path& target, std::span<const fs::path> in_use) {
  if (auto name = refuse_unsafe_name(target); !name) return name;
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) {
    return write_in_place(target, " is already there. Creating a project never writes over a file.",
                          create_project_schema);
  }
  if (auto refused = refuse_open_target(target, in_use); !refused) return refused;
  return replace_through_temporary(target, create_project_schema);
}

std::expected<void, DbError> vacuum_copy(OpenDb& source, const fs::path& path) {
  if (auto name = refuse_unsafe_name(path); !name) return name;
  sqlite3* from = source.connection.get();
  // Bound, not spliced: the name reaches SQLite as one value whatever it holds.
  auto vacuum = prepare(from, "VACUUM INTO ?1");
  if (!vacuum) return std::unexpected(vacuum.error());
  if (auto bound = bind_text(vacuum->get(), 1, path.native()); !bound) return bound;
  if (auto stepped = step(vacuum->get()); !stepped) return std::unexpected(stepped.error());
  vacuum->reset();

  auto copy = open_connection(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!copy) return std::unexpected(copy.error());
  sqlite3* db = copy->get();
  constexpr const char* kDrops =
      "DROP TABLE IF EXISTS quillet_query;\n         DROP TABLE IF EXISTS quillet_layout;\n"
      "         DROP TABLE IF EXISTS quillet_about;";
  if (const int rc = sqlite3_exec(db, kDrops, nullptr, nullptr, nullptr); rc != SQLITE_OK) {
    return std::unexpected(sqlite_failure(db, rc));
  }
  std::int64_t contents = 0;
  if (auto count = prepare(db, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name='gpkg_contents'")) {
    if (auto row = step(count->get()); row && *row) {
      contents = column_integer(count->get(), 0).value_or(0);
    }
  }
  const std::string mark = "PRAGMA application_id = " + std::to_string(contents > 0 ? kGeoPackageMark : 0);
  if (const int rc = sqlite3_exec(db, mark.c_str(), nullptr, nullptr, nullptr); rc != SQLITE_OK) {
    return std::unexpected(sqlite_failure(db, rc));
  }
  return {};
}

std::expected<void, DbError> copy_as_plain_sqlite(OpenDb& source, const fs::path& target,
                                                  std::span<const fs::path> in_use) {
  if (auto name = refuse_unsafe_name(target); !name) return name;
  const auto being_copied = [&] {
    return std::unexpected(message_error(shown(target) + " is the database being copied. Choose another name."));
  };
  const FileWriter writer = [&source](const fs::path& path) { return vacuum_copy(source, path); };
  std::error_code source_error;
  std::error_code target_error;
  const fs::path source_canonical = fs::canonical(source.path, source_error);
  const fs::path target_canonical = fs::canonical(target, target_error);
  const bool canonical_equal = !source_error && !target_error && source_canonical == target_canonical;

  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) {
    if (canonical_equal) return being_copied();
    return write_in_place(target, " is already there. Saving never writes over a file.", writer);
  }
  const bool equal = (!source_error && !target_error) ? canonical_equal : source.path == target;
  // A second name of the same file (a hard link) is the same file too.
  if (equal || same_file(source.path, target)) return being_copied();
  if (auto refused = refuse_open_target(target, in_use); !refused) return refused;
  return replace_through_temporary(target, writer);
}

}  // namespace corv::db
