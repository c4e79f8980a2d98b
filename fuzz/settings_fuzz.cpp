// Feeds arbitrary bytes to the readers of the settings file. Nothing may crash; the
// settings read are always an object; a write either starts from exactly what a read
// gives or is refused with the sentence, so it never cuts a deep file down.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "corv/signin/settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = ::memfd_create("settings", MFD_CLOEXEC);
  if (fd < 0) return 0;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const auto read = corv::signin::load_settings(path);
  if (!read.is_object()) std::abort();
  (void)corv::signin::write_settings_json(read);
  const auto to_change = corv::signin::settings_to_change(path);
  if (to_change) {
    if (*to_change != read) std::abort();
  } else if (to_change.error() !=
             "The settings file is nested too deeply to change, so nothing was saved.") {
    std::abort();
  }
  ::close(fd);
  return 0;
}
