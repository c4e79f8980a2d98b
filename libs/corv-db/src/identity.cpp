#include "corv/db/identity.hpp"

#include <sys/stat.h>

#include <string>
#include <system_error>

namespace corv::db {

namespace fs = std::filesystem;

std::optional<FileKey> file_key(const fs::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileKey{st.st_dev, st.st_ino};
}

std::optional<fs::path> present_name(const FileKey& file) {
  // Looked up, never opened: closing any descriptor of a database file would drop the
  // locks SQLite holds on it.
  std::error_code ec;
  for (fs::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) {
    struct stat st{};
    if (::stat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (FileKey{st.st_dev, st.st_ino} != file || st.st_nlink == 0) continue;
    std::error_code read_error;
    fs::path name = fs::read_symlink(it->path(), read_error);
    if (read_error || !name.is_absolute()) continue;
    // The name read may already be gone again.
    if (file_key(name) == file) return name;
  }
  return std::nullopt;
}

}  // namespace corv::db
