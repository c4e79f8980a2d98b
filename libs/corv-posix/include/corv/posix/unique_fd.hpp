#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace corv::posix {

// An owned file descriptor, closed when it goes out of scope.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  // Hands the descriptor over; this owner closes nothing.
  int release() { return std::exchange(fd_, -1); }
  bool ok() const { return fd_ >= 0; }

  // Closes now, so that a failed close (a write the kernel could not finish) can be
  // reported: its errno, else 0.
  int close() {
    if (::close(std::exchange(fd_, -1)) == 0) return 0;
    return errno;
  }

 private:
  int fd_;
};

}  // namespace corv::posix
