/*
 * Names a file's kind from its first bytes, never its name: the 16-byte SQLite header marks a
 * database, a leading "PK" a workspace, and anything else, including a file that cannot be opened
 * or read, is Unknown. file_shape_text turns each kind into a lowercase word.
 */
#include "corv/db/file_shape.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "corv/posix/unique_fd.hpp"

namespace corv::db {

std::string_view file_shape_text(FileShape shape) {
  switch (shape) {
    case FileShape::Database: return "database";
    case FileShape::Workspace: return "workspace";
    case FileShape::Unknown: break;
  }
  return "unknown";
}

FileShape file_shape_of(const std::filesystem::path& path) {
  // Non-blocking, so a FIFO named as a file is never waited on.
  corv::posix::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.ok()) return FileShape::Unknown;
  char head[16];
  ssize_t got = -1;
  // Only one read is made, retried when a signal interrupts it; a failed read leaves got at -1, so
  // both checks below fail.
  do {
    got = ::read(fd.get(), head, sizeof head);
  } while (got < 0 && errno == EINTR);
  if (got == 16 && std::memcmp(head, "SQLite format 3\0", 16) == 0) return FileShape::Database;
  if (got >= 2 && head[0] == 'P' && head[1] == 'K') return FileShape::Workspace;
  return FileShape::Unknown;
}

}  // namespace corv::db
