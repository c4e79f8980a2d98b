#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string_view>

namespace corv::posix {

struct Written {
  std::size_t bytes = 0;  // how many went out before any failure
  int error = 0;          // the errno of the failing write, else 0
};

// Writes all of `bytes` to a descriptor, going on after interruptions and short writes.
inline Written write_all(int fd, std::string_view bytes) {
  Written written;
  while (written.bytes < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written.bytes, bytes.size() - written.bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that takes nothing would otherwise be asked again for ever.
      written.error = n < 0 ? errno : EIO;
      return written;
    }
    written.bytes += static_cast<std::size_t>(n);
  }
  return written;
}

}  // namespace corv::posix
