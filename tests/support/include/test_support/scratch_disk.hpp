#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace test_support {

// A small disk of its own (tmpfs) on a folder, for writes that must meet a full or a
// read-only disk; unmounted when it goes. Mounting needs the right to mount (root in
// the test machines); `mount_at` answers nothing and `why_not` says why without it.
class ScratchDisk {
 public:
  static std::unique_ptr<ScratchDisk> mount_at(const std::filesystem::path& folder,
                                               std::size_t bytes, std::string& why_not) {
    std::filesystem::create_directories(folder);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
      why_not = "a small disk could not be mounted here: " + std::string(std::strerror(errno));
      return nullptr;
    }
    return std::unique_ptr<ScratchDisk>(new ScratchDisk(folder));
  }
  ~ScratchDisk() { ::umount2(folder_.c_str(), MNT_DETACH); }
  ScratchDisk(const ScratchDisk&) = delete;
  ScratchDisk& operator=(const ScratchDisk&) = delete;

  bool make_read_only() {
    return ::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                   nullptr) == 0;
  }

  // Fills the disk, then frees `room` bytes (whole pages), so that a write of more
  // than that fails for want of space. The filler stays in a folder of its own.
  bool fill_leaving(std::size_t room) {
    const std::filesystem::path filler = folder_ / ".filler" / "filler";
    std::filesystem::create_directories(filler.parent_path());
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::vector<char> chunk(4096, 'f');
    off_t size = 0;
    for (;;) {
      const ssize_t n = ::write(fd, chunk.data(), chunk.size());
      if (n <= 0) break;
      size += n;
    }
    const off_t keep = size / 4096 * 4096 - static_cast<off_t>((room + 4095) / 4096 * 4096);
    const bool done = keep > 0 && ::ftruncate(fd, keep) == 0;
    ::close(fd);
    return done;
  }

 private:
  explicit ScratchDisk(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::filesystem::path folder_;
};

}  // namespace test_support
