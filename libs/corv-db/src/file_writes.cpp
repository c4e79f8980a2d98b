#include "corv/db/file_writes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string_view>
#include <system_error>

#include "corv/db/before_edit.hpp"
#include "corv/db/connection.hpp"
#include "corv/db/project.hpp"
#include "corv/db/sql.hpp"
#include "corv/posix/replacement.hpp"
#include "corv/text/shown.hpp"
#include "corv/text/utf8.hpp"

namespace corv::db {
namespace {

namespace fs = std::filesystem;

// Shared by every new project and plain copy of the process, so two at once never
// try the same temporary name.
std::atomic<std::uint64_t>& temporary_counter() {
  static std::atomic<std::uint64_t> counter{0};
  return counter;
}

std::string shown(const fs::path& path) { return corv::text::shown_name(path.native()); }

std::string os_text(int code) { return db_error_text(io_error(code)); }

bool exists_at(const fs::path& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

bool same_file(const fs::path& a, const fs::path& b) {
  struct stat x{};
  struct stat y{};
  return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev &&
         x.st_ino == y.st_ino;
}

// The target's sentence for a fault of the shared rule; `already` ends the one for a
// name that was taken while the file was written.
DbError target_error(const fs::path& target, const posix::TargetError& error,
                     std::string_view already) {
  if (error.fault == posix::TargetFault::Appeared)
    return message_error(shown(target) + std::string(already));
  if (posix::is_refusal(error.fault))
    return message_error(posix::target_refusal_text(target, error));
  if (error.fault == posix::TargetFault::NoFreeName) {
    return message_error(shown(target) + " could not be written: no free temporary name");
  }
  return message_error(shown(target) + " could not be written: " + os_text(error.code));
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

std::vector<posix::HeldName> held_files(const OpenDb& db) {
  // The names as they were when the file was opened, whatever has happened to them
  // since: SQLite names the side files after the target it reached then, past any link.
  // Each belongs to the file as the person chose it, the name the page shows.
  const fs::path& owner = db.path;
  std::vector<posix::HeldName> files = {{db.path, {}}};
  if (db.identity && db.identity->target != db.path) files.push_back({db.identity->target, {}});
  for (std::size_t i = 0, own = files.size(); i < own; ++i) {
    const fs::path file = files[i].path;
    files.push_back({before_edit_copy_name(file), owner});
    files.push_back({before_edit_part_name(file), owner});
  }
  if (db.recovered_copy) files.push_back({*db.recovered_copy, owner});
  std::vector<posix::HeldName> held = files;
  for (const posix::HeldName& file : files) {
    for (const char* side : {"-wal", "-shm", "-journal"})
      held.push_back({file.path.native() + side, owner});
  }
  // And the file itself under the name it has now, if it was moved: writing over that
  // name would take the file away from under its connection.
  if (db.identity && file_key(db.identity->target) != db.identity->file) {
    if (auto now = present_name(db.identity->file)) held.push_back({std::move(*now), {}});
  }
  return held;
}

fs::path temporary_name(const fs::path& target, long pid, std::uint64_t counter) {
  return posix::temporary_beside(target, pid, counter, ".part");
}

std::expected<void, DbError> create_project_schema(const fs::path& path) {
  if (!corv::text::is_valid_utf8(path.native())) return refuse_unsafe_name(path);
  auto db = open_connection(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!db) return std::unexpected(db.error());
  const std::string mark = "PRAGMA application_id = " + std::to_string(kProjectMark);
  if (const int rc = sqlite3_exec(db->get(), mark.c_str(), nullptr, nullptr, nullptr);
      rc != SQLITE_OK) {
    return std::unexpected(sqlite_failure(db->get(), rc));
  }
  return run_project_schema_batch(db->get());
}

std::expected<void, DbError> replace_through_temporary(const fs::path& chosen,
                                                       const FileWriter& writer,
                                                       std::span<const posix::HeldName> held,
                                                       std::string_view already) {
  const fs::path name = chosen.filename();
  if (name.empty() || name == "." || name == "..") {
    return std::unexpected(message_error(shown(chosen) + " is not a file name"));
  }
  auto target = posix::check_target(chosen, held);
  if (!target) return std::unexpected(target_error(chosen, target.error(), already));
  if (target->old_mode) {
    for (const char* log : {"-wal", "-journal"}) {
      if (exists_at(target->file.native() + log)) {
        return std::unexpected(message_error(shown(chosen) +
                                             " is in use by another program, or was not closed "
                                             "cleanly. Close it, or choose another name."));
      }
    }
  }
  auto pending = posix::PendingFile::create(*target, {temporary_counter(), ".part"}, held);
  if (!pending) return std::unexpected(target_error(chosen, pending.error(), already));
  if (auto written = writer(pending->temporary()); !written) return written;
  if (auto done = pending->commit(); !done) {
    const auto fault = done.error().fault;
    if (fault == posix::TargetFault::Os || fault == posix::TargetFault::Flush) {
      return std::unexpected(io_error(done.error().code));
    }
    return std::unexpected(target_error(chosen, done.error(), already));
  }
  return {};
}

std::expected<void, DbError> create_project_file(const fs::path& target,
                                                 std::span<const posix::HeldName> held) {
  if (auto name = refuse_unsafe_name(target); !name) return name;
  return replace_through_temporary(
      target, create_project_schema, held,
      " is already there. Creating a project never writes over a file.");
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
  if (auto count = prepare(
          db, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name='gpkg_contents'")) {
    if (auto row = step(count->get()); row && *row) {
      contents = column_integer(count->get(), 0).value_or(0);
    }
  }
  const std::string mark =
      "PRAGMA application_id = " + std::to_string(contents > 0 ? kGeoPackageMark : 0);
  if (const int rc = sqlite3_exec(db, mark.c_str(), nullptr, nullptr, nullptr); rc != SQLITE_OK) {
    return std::unexpected(sqlite_failure(db, rc));
  }
  return {};
}

std::expected<void, DbError> copy_as_plain_sqlite(OpenDb& source, const fs::path& target,
                                                  std::span<const posix::HeldName> held) {
  if (auto name = refuse_unsafe_name(target); !name) return name;
  const auto being_copied = [&] {
    return std::unexpected(
        message_error(shown(target) + " is the database being copied. Choose another name."));
  };
  const FileWriter writer = [&source](const fs::path& path) { return vacuum_copy(source, path); };
  std::error_code source_error;
  std::error_code target_error;
  const fs::path source_canonical = fs::canonical(source.path, source_error);
  const fs::path target_canonical = fs::canonical(target, target_error);
  const bool canonical_equal =
      !source_error && !target_error && source_canonical == target_canonical;

  const bool equal = (!source_error && !target_error) ? canonical_equal
                                                      : exists_at(target) && source.path == target;
  // A second name of the same file (a hard link) is the same file too.
  if (equal || same_file(source.path, target)) return being_copied();
  return replace_through_temporary(target, writer, held,
                                   " is already there. Saving never writes over a file.");
}

}  // namespace corv::db
