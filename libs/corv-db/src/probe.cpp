#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "corv/db/connection.hpp"
#include "corv/db/open_db.hpp"
#include "corv/db/sql.hpp"
#include "corv/text/shown.hpp"
#include "sqlite_file.hpp"

namespace corv::db {
namespace {

// SQLite sizes a wal-index it has built to at least one page of this size.
constexpr off_t kWalIndexPage = 32768;

// Without the read-only mark: some write permission bit is set and this process may
// write (access alone would not do: it always succeeds for root).
bool unmarked(const std::filesystem::path& path, const struct stat& st) {
  const bool write_bit = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
  return write_bit && ::access(path.c_str(), W_OK) == 0;
}

struct FileCloser {
  void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};

template <class T>
bool parse_number(std::string_view text, T& out, int base = 10) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
  return ec == std::errc() && end == text.data() + text.size();
}

// Whether a process other than this one holds or waits for a lock on the file. The
// kernel's lock table is read rather than the file opened: closing any descriptor of
// a file drops every lock this process holds on it, SQLite's included.
bool locked_by_another_process(const struct stat& st) {
  std::unique_ptr<std::FILE, FileCloser> table(std::fopen("/proc/locks", "re"));
  if (!table) return true;  // cannot tell: assume someone is there
  const long self = static_cast<long>(::getpid());
  char line[512];
  while (std::fgets(line, sizeof line, table.get())) {
    // "1: POSIX  ADVISORY  READ 1234 fe:00:5678 128 128", waiters with "->" after the number.
    std::string_view words[9];
    std::size_t n = 0;
    std::string_view rest(line);
    while (n < std::size(words)) {
      const auto start = rest.find_first_not_of(" \t\n");
      if (start == std::string_view::npos) break;
      rest.remove_prefix(start);
      const auto end = rest.find_first_of(" \t\n");
      words[n++] = rest.substr(0, end);
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end);
    }
    std::size_t i = 1;
    if (i < n && words[i] == "->") ++i;
    if (i + 4 >= n) continue;  // too few words
    const std::string_view pid_text = words[i + 3];
    const std::string_view device_and_inode = words[i + 4];
    const auto first = device_and_inode.find(':');
    const auto second = device_and_inode.find(':', first == std::string_view::npos ? 0 : first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos) continue;
    unsigned major_number = 0;
    unsigned minor_number = 0;
    unsigned long long inode = 0;
    long pid = 0;
    if (!parse_number(device_and_inode.substr(0, first), major_number, 16) ||
        !parse_number(device_and_inode.substr(first + 1, second - first - 1), minor_number, 16) ||
        !parse_number(device_and_inode.substr(second + 1), inode) || !parse_number(pid_text, pid)) {
      continue;
    }
    if (major_number == major(st.st_dev) && minor_number == minor(st.st_dev) &&
        inode == static_cast<unsigned long long>(st.st_ino) && pid != self) {
      return true;
    }
  }
  return false;
}

// Reads the first 16 bytes through SQLite's own file layer, which keeps a descriptor
// open while the file is locked instead of dropping this process's locks with it.
std::expected<bool, DbError> begins_with_sqlite_header(const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return std::unexpected(io_error(ec.value()));
  configure_library();
  sqlite3* raw = nullptr;
  const int rc_open = sqlite3_open_v2(absolute.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  Connection connection(raw);
  if (rc_open != SQLITE_OK) {
    // Say what the operating system said when it gave a reason.
    const int code = raw ? sqlite3_system_errno(raw) : 0;
    if (code != 0) return std::unexpected(io_error(code));
    return std::unexpected(sqlite_failure(raw, rc_open));
  }
  apply_connection_settings(raw);
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(connection.get(), "main", SQLITE_FCNTL_FILE_POINTER,
                           static_cast<void*>(&file)) != SQLITE_OK ||
      file == nullptr || file->pMethods == nullptr) {
    return std::unexpected(access_error("the file cannot be read"));
  }
  unsigned char header[16] = {};
  errno = 0;
  const int rc = file->pMethods->xRead(file, header, sizeof header, 0);
  if (rc == SQLITE_IOERR_SHORT_READ) return false;  // shorter than the header
  if (rc != SQLITE_OK) return std::unexpected(io_error(errno != 0 ? errno : EIO));
  return std::memcmp(header, kSqliteHeader, sizeof header) == 0;
}

struct Companion {
  bool present = false;
  struct stat st{};
};

Companion companion(const std::filesystem::path& path, std::string_view suffix) {
  Companion c;
  const std::string name = path.native() + std::string(suffix);
  c.present = ::stat(name.c_str(), &c.st) == 0;
  return c;
}

}  // namespace

std::expected<FileProbe, DbError> probe_file(const std::filesystem::path& path) {
  FileProbe probe;
  probe.path = path;
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(io_error(errno));
  probe.file = FileKey{st.st_dev, st.st_ino};
  if (!S_ISREG(st.st_mode)) {
    return std::unexpected(
        message_error(corv::text::shown_name(path.native()) + " is not a regular file"));
  }

  auto header = begins_with_sqlite_header(path);
  if (!header) return std::unexpected(std::move(header.error()));
  probe.is_sqlite = *header;

  const Companion shm = companion(path, "-shm");
  const Companion wal = companion(path, "-wal");
  if (shm.present) probe.sidecars.push_back(Sidecar::Shm);
  if (wal.present) probe.sidecars.push_back(Sidecar::Wal);
  probe.wal_index_idle = shm.present && S_ISREG(shm.st.st_mode) &&
                         shm.st.st_size >= kWalIndexPage && !locked_by_another_process(shm.st);
  probe.log_empty = wal.present && S_ISREG(wal.st.st_mode) && wal.st.st_size == 0;

  probe.writable = false;
  if (unmarked(path, st)) {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::absolute(path, ec).parent_path();
    struct stat folder_st{};
    if (!ec && !folder.empty() && ::stat(folder.c_str(), &folder_st) == 0) {
      probe.writable = unmarked(folder, folder_st);
    }
  }
  return probe;
}

}  // namespace corv::db
