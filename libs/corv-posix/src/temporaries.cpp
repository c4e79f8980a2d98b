#include "corv/posix/temporaries.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <climits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corv/posix/unique_fd.hpp"

namespace corv::posix {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSuffixes[] = {".part", ".tmp"};
// What SQLite may leave beside a temporary it writes.
constexpr std::string_view kSideFiles[] = {"-wal", "-shm", "-journal"};
constexpr std::string_view kLongestSideFile = "-journal";

// Byte 0 is never one SQLite locks, so a writer's lock and SQLite's on the same file
// never meet.
bool lock_first_byte(int fd) {
  struct flock lock{};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

bool leads_to(const fs::path& path, int fd) {
  struct stat by_name{};
  struct stat by_fd{};
  return ::lstat(path.c_str(), &by_name) == 0 && ::fstat(fd, &by_fd) == 0 &&
         by_name.st_dev == by_fd.st_dev && by_name.st_ino == by_fd.st_ino;
}

// A number as the writers print it: decimal digits, no sign, no leading zero.
std::optional<std::uint64_t> printed_number(std::string_view digits) {
  if (digits.empty() || (digits.size() > 1 && digits.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// Whether the name is exactly one that a write to the file would have made.
bool is_our_temporary(const fs::path& file, std::string_view name) {
  for (const std::string_view suffix : kSuffixes) {
    if (!name.ends_with(suffix)) continue;
    const std::string_view stem = name.substr(0, name.size() - suffix.size());
    const auto dash = stem.rfind('-');
    if (dash == std::string_view::npos) continue;
    const auto dot = stem.rfind('.', dash);
    if (dot == std::string_view::npos) continue;
    const auto pid = printed_number(stem.substr(dot + 1, dash - dot - 1));
    const auto counter = printed_number(stem.substr(dash + 1));
    if (!pid || !counter || *pid == 0 || *pid > static_cast<std::uint64_t>(LONG_MAX)) continue;
    if (temporary_beside(file, static_cast<long>(*pid), *counter, suffix).filename().native() ==
        name) {
      return true;
    }
  }
  return false;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir.get())) names.emplace_back(entry->d_name);
  return names;
}

void remove_if_stale(const fs::path& temporary) {
  // Opened for writing, as a write lock needs; one we may not write we may not judge.
  UniqueFd fd(::open(temporary.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.ok()) return;
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  // Held while it is removed, so no writer can take it up meanwhile.
  if (!lock_first_byte(fd.get()) || !leads_to(temporary, fd.get())) return;
  remove_temporary(temporary);
}

}  // namespace

fs::path temporary_beside(const fs::path& file, long pid, std::uint64_t counter,
                          std::string_view suffix) {
  const std::string ending =
      "." + std::to_string(pid) + "-" + std::to_string(counter) + std::string(suffix);
  // A chosen name near the file system's limit would leave no room for the ending, and
  // a name the person may use would be refused: the temporary keeps what fits of it,
  // with room left for the journal SQLite puts beside a temporary it writes.
  const std::size_t longest = NAME_MAX - kLongestSideFile.size();
  std::string name = file.filename().native();
  if (name.size() + ending.size() > longest) name.resize(longest - ending.size());
  return file.parent_path() / (name + ending);
}

void remove_temporary(const fs::path& temporary) {
  for (const std::string_view side : kSideFiles)
    ::unlink((temporary.native() + std::string(side)).c_str());
  ::unlink(temporary.c_str());
}

bool own_temporary(int fd, const fs::path& path) {
  return lock_first_byte(fd) && leads_to(path, fd);
}

void remove_stale_temporaries(const fs::path& file,
                              const std::function<bool(const fs::path&)>& held) {
  fs::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  for (const std::string& name : names_in(folder)) {
    if (!is_our_temporary(file, name)) continue;
    const fs::path temporary = folder / name;
    bool spared = held(temporary);
    for (const std::string_view side : kSideFiles)
      spared = spared || held(temporary.native() + std::string(side));
    if (!spared) remove_if_stale(temporary);
  }
}

}  // namespace corv::posix
