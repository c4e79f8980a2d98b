/*
 * Reads small regular files up to a size cap, and replaces whole files through a temporary that is
 * then committed in place. read_regular_file opens without blocking and confirms that the file is
 * regular before reading it. replace_file relies on posix::PendingFile for the temporary and its
 * commit.
 */
#include "file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "corv/posix/os_error.hpp"
#include "corv/posix/replacement.hpp"
#include "corv/posix/unique_fd.hpp"
#include "corv/posix/write_all.hpp"

namespace corv::signin {

std::expected<std::string, ReadRefusal> read_regular_file(const std::filesystem::path& file,
                                                          std::size_t most_bytes) {
  // O_NONBLOCK keeps the open of a pipe from waiting for a writer; the fstat below then refuses
  // anything that is not a regular file.
  posix::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.ok()) return std::unexpected(ReadRefusal::Unreadable);
  struct stat facts{};
  if (::fstat(fd.get(), &facts) != 0 || !S_ISREG(facts.st_mode))
    return std::unexpected(ReadRefusal::Unreadable);
  // The stated size is checked first, so an oversized file is refused without being read.
  if (static_cast<std::uint64_t>(facts.st_size) > most_bytes)
    return std::unexpected(ReadRefusal::TooLarge);
  std::string bytes;
  char chunk[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0) {
      // A read interrupted by a signal is retried rather than treated as a failure.
      if (errno == EINTR) continue;
      return std::unexpected(ReadRefusal::Unreadable);
    }
    if (n == 0) return bytes;
    // The file may be growing as it is read.
    if (bytes.size() + static_cast<std::size_t>(n) > most_bytes)
      return std::unexpected(ReadRefusal::TooLarge);
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
}

std::optional<std::string> read_regular_file(const std::filesystem::path& file) {
  // SIZE_MAX lifts the cap, so TooLarge cannot occur here and any refusal means the file was
  // unreadable.
  auto bytes = read_regular_file(file, SIZE_MAX);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

std::expected<void, std::string> replace_file(const std::filesystem::path& target,
                                              const Replacement& how, std::string_view bytes) {
  auto pending = posix::PendingFile::create_named(target, how.temporary, how.mode, how.exclusive);
  if (!pending) return std::unexpected(posix::os_error_text(pending.error().code));
  // A failure below drops the pending file, which removes the temporary.
  if (const int error = posix::write_all(pending->fd(), bytes).error)
    return std::unexpected(posix::os_error_text(error));
  if (auto done = pending->commit(); !done)
    return std::unexpected(posix::os_error_text(done.error().code));
  return {};
}

}  // namespace corv::signin
