#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>

// Which file a path, or an open database, is: the file system's own name for it, so
// that a file keeps being the same file whatever later happens to the names that lead
// to it.
namespace corv::db {

// A file by its device and inode, whatever names lead to it.
struct FileKey {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileKey&) const = default;
};

// The file the path leads to now, past every link; none when nothing is there.
std::optional<FileKey> file_key(const std::filesystem::path& path);

// The file an open database is, taken when it was opened.
struct FileIdentity {
  FileKey file;  // the file SQLite opened
  // Where the path led then, past every link: SQLite names its side files after it.
  std::filesystem::path target;
};

// A name the file has now, found through the descriptors this process holds on it;
// none when it has no name left.
std::optional<std::filesystem::path> present_name(const FileKey& file);

}  // namespace corv::db
