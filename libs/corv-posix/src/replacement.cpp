#include "corv/posix/replacement.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ranges>
#include <string>
#include <system_error>
#include <utility>

#include "corv/posix/unique_fd.hpp"
#include "corv/text/shown.hpp"

namespace corv::posix {
namespace {

namespace fs = std::filesystem;

constexpr int kTemporaryAttempts = 100;

std::unexpected<TargetError> fault(TargetFault kind, int code = 0) {
  return std::unexpected(TargetError{kind, code, {}, {}});
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A name by the folder it sits in (as the file system knows that folder, whatever path
// leads there) and its last component; none when the folder is not there.
struct PlacedName {
  dev_t dev = 0;
  ino_t ino = 0;
  std::string leaf;
  bool operator==(const PlacedName&) const = default;
};

std::optional<PlacedName> placed(const fs::path& path) {
  fs::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  struct stat st{};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return PlacedName{st.st_dev, st.st_ino, path.filename().native()};
}

// Where a name leads once every link on it is followed, whether or not a file is there
// at the end; the name itself when a link cannot be read.
fs::path link_end(fs::path path) {
  constexpr int kMostLinks = 40;
  for (int i = 0; i < kMostLinks; ++i) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
    fs::path next = fs::read_symlink(path, ec);
    if (ec) return path;
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return path;
}

// A held name is refused whether or not a file is there now: a side file SQLite has
// not made yet is still the one it reads, or deletes, when it opens the database. A
// side name of another name for a held file counts as one of its side names. Answers
// the held name matched, or none.
const HeldName* names_held(const fs::path& chosen, std::span<const HeldName> held) {
  const fs::path end = link_end(chosen);
  const auto name = placed(end);
  if (!name) return nullptr;
  for (const HeldName& file : held) {
    if (placed(file.path) == name) return &file;
  }
  struct stat stem{};
  for (const HeldName& file : held) {
    for (const HeldName& side : held) {
      const std::string& whole = side.path.native();
      const std::string& base = file.path.native();
      if (whole.size() <= base.size() || !whole.starts_with(base)) continue;
      const std::string_view ending = std::string_view(whole).substr(base.size());
      if (!name->leaf.ends_with(ending) || name->leaf.size() == ending.size()) continue;
      const fs::path other =
          end.parent_path() / name->leaf.substr(0, name->leaf.size() - ending.size());
      struct stat held_file{};
      if (::stat(other.c_str(), &stem) == 0 && ::stat(file.path.c_str(), &held_file) == 0 &&
          same_file(stem, held_file)) {
        return &side;
      }
    }
  }
  return nullptr;
}

// A name inside folders that are not there yet has no folder to be found by: it is
// compared by its whole path, so a held file whose folder was moved away keeps its names.
const HeldName* held_by_path(const fs::path& absolute, std::span<const HeldName> held) {
  const fs::path wanted = absolute.lexically_normal();
  for (const HeldName& file : held) {
    std::error_code ec;
    const fs::path whole = fs::absolute(file.path, ec);
    if (!ec && whole.lexically_normal() == wanted) return &file;
  }
  return nullptr;
}

// The held file a regular file is another name (a hard link) of, if any.
const HeldName* same_as_held(const struct stat& st, std::span<const HeldName> held) {
  for (const HeldName& file : held) {
    struct stat other{};
    if (::stat(file.path.c_str(), &other) == 0 && same_file(st, other)) return &file;
  }
  return nullptr;
}

// A held name, or another name (a hard link) of a held file.
bool holds(const fs::path& name, std::span<const HeldName> held) {
  if (names_held(name, held) != nullptr) return true;
  struct stat st{};
  if (::lstat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return same_as_held(st, held) != nullptr;
}

std::unexpected<TargetError> refused_as_held(const HeldName& name, fs::path at = {}) {
  return std::unexpected(TargetError{TargetFault::Held, 0, std::move(at), name.owner});
}

// A file as sentences name it: its last component, or the whole path when it has none.
std::string file_name_text(const fs::path& path) {
  const fs::path name = path.filename();
  return corv::text::shown_name(name.empty() ? path.native() : name.native());
}

// Renames only while nothing has the name. Where the file system cannot do that in one
// step, a hard link can; where it has neither, a last look has to do.
int rename_to_free_name(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return 0;
  }
  if (errno == EEXIST) return EEXIST;
  struct stat st{};
  if (::lstat(to.c_str(), &st) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// A rename lasts only once the folder that holds the name is on the disk too.
int flush_folder_of(const fs::path& file) {
  fs::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.ok()) return errno;
  if (::fsync(fd.get()) != 0 && errno != EINVAL) return errno;
  return 0;
}

}  // namespace

bool is_refusal(TargetFault kind) {
  switch (kind) {
    case TargetFault::Held:
    case TargetFault::Folder:
    case TargetFault::NotRegular:
    case TargetFault::LinkToNothing:
    case TargetFault::Appeared: return true;
    case TargetFault::NoFreeName:
    case TargetFault::Flush:
    case TargetFault::Os: return false;
  }
  return false;
}

std::string target_refusal_text(const fs::path& chosen, const TargetError& error) {
  const fs::path& subject = error.at.empty() ? chosen : error.at;
  std::string text = corv::text::shown_name(subject.native());
  switch (error.fault) {
    case TargetFault::Held: {
      constexpr std::string_view kOpen =
          "is open in Quillet. Close it first, or choose another name.";
      const std::string name = file_name_text(subject);
      if (error.owner.empty()) return name + " " + std::string(kOpen);
      return name + " belongs to " + file_name_text(error.owner) + ", which " + std::string(kOpen);
    }
    case TargetFault::Folder: return text + " is a folder. Choose a file name.";
    case TargetFault::NotRegular:
      return text + " is not an ordinary file (a pipe, a device or a socket). Choose another name.";
    case TargetFault::LinkToNothing:
      return text + " is a link to a file that is not there. Choose another name.";
    case TargetFault::Appeared:
      return text +
             " appeared while the file was being written, and was left as it is. Choose it again "
             "to replace it.";
    case TargetFault::NoFreeName:
    case TargetFault::Flush:
    case TargetFault::Os: break;
  }
  return text;
}

std::expected<Target, TargetError> check_target(const fs::path& chosen,
                                                std::span<const HeldName> held) {
  if (const HeldName* name = names_held(chosen, held)) return refused_as_held(*name);
  struct stat st{};
  if (::lstat(chosen.c_str(), &st) != 0) {
    if (errno == ENOENT) return Target{chosen, std::nullopt};
    return fault(TargetFault::Os, errno);
  }
  Target target{chosen, std::nullopt};
  if (S_ISLNK(st.st_mode)) {
    if (::stat(chosen.c_str(), &st) != 0) {
      if (errno == ENOENT || errno == ELOOP) return fault(TargetFault::LinkToNothing);
      return fault(TargetFault::Os, errno);
    }
    // The link is kept: the file it leads to is the one replaced, in its own folder.
    std::unique_ptr<char, decltype(&::free)> real(::realpath(chosen.c_str(), nullptr), &::free);
    if (!real) return fault(errno == ENOENT ? TargetFault::LinkToNothing : TargetFault::Os, errno);
    target.file = real.get();
  }
  if (S_ISDIR(st.st_mode)) return fault(TargetFault::Folder);
  if (!S_ISREG(st.st_mode)) return fault(TargetFault::NotRegular);
  // On Linux a rename over a file this program has open succeeds, and the program
  // would go on using the file that was replaced: its data would be gone.
  if (const HeldName* name = same_as_held(st, held)) return refused_as_held(*name);
  target.old_mode = st.st_mode & 0777;
  return target;
}

std::expected<Placement, TargetError> place_in_folders(const fs::path& chosen,
                                                       std::span<const HeldName> held) {
  // The last folder on the way that is there; the parts below it, innermost first.
  fs::path base = chosen.parent_path();
  std::vector<fs::path> below;
  while (!base.empty()) {
    struct stat st{};
    if (::stat(base.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return fault(TargetFault::Os, ENOTDIR);
      break;
    }
    if (errno != ENOENT) return fault(TargetFault::Os, errno);
    const fs::path up = base.parent_path();
    if (up == base) return fault(TargetFault::Os, ENOENT);
    if (!base.filename().empty()) below.push_back(base.filename());
    base = up;
  }
  if (below.empty()) return Placement{chosen, {}};
  if (base.empty()) base = ".";

  // Folders made here hold no links, so a ".." among them undoes the folder before it.
  fs::path where = base;
  std::vector<fs::path> names;
  for (const auto& part : std::views::reverse(below)) {
    if (part == ".") continue;
    if (part != "..") {
      names.push_back(part);
    } else if (names.empty()) {
      where /= "..";
    } else {
      names.pop_back();
    }
  }
  std::unique_ptr<char, decltype(&::free)> real(::realpath(where.c_str(), nullptr), &::free);
  if (!real) return fault(TargetFault::Os, errno);
  fs::path real_folder = real.get();

  Placement placement;
  fs::path folder = where;
  for (const fs::path& part : names) {
    folder /= part;
    real_folder /= part;
    const HeldName* held_folder = names_held(folder, held);
    if (held_folder == nullptr) held_folder = held_by_path(real_folder, held);
    if (held_folder != nullptr) return refused_as_held(*held_folder, folder);
    placement.folders.push_back(folder);
  }
  placement.chosen = folder / chosen.filename();
  const HeldName* name = names_held(placement.chosen, held);
  if (name == nullptr) name = held_by_path(real_folder / chosen.filename(), held);
  if (name != nullptr) return refused_as_held(*name);
  return placement;
}

std::expected<MadeFolders, TargetError> MadeFolders::make(const Placement& placement) {
  MadeFolders made;
  for (const fs::path& folder : placement.folders) {
    if (::mkdir(folder.c_str(), 0777) == 0) {
      made.made_.push_back(folder);
      continue;
    }
    const int error = errno;
    struct stat st{};
    // Made meanwhile by someone else: used, and left to them.
    if (error == EEXIST && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    return fault(TargetFault::Os, error);
  }
  return made;
}

MadeFolders::~MadeFolders() {
  // Only an empty folder goes: anything put there meanwhile keeps it.
  for (const auto& folder : std::views::reverse(made_)) ::rmdir(folder.c_str());
}

std::expected<PendingFile, TargetError> PendingFile::create(const Target& target,
                                                            const TemporaryNaming& naming,
                                                            std::span<const HeldName> held) {
  const auto is_held = [held](const fs::path& name) { return holds(name, held); };
  remove_stale_temporaries(target.file, is_held);
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    fs::path temporary =
        temporary_beside(target.file, ::getpid(), naming.counter.fetch_add(1), naming.suffix);
    if (is_held(temporary)) continue;
    UniqueFd fd(
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!fd.ok()) {
      if (errno == EEXIST) continue;
      return fault(TargetFault::Os, errno);
    }
    // Another write's clean-up took the name before it was locked: it removes it.
    if (!own_temporary(fd.get(), temporary)) continue;
    return holding(target, std::move(temporary), fd.release());
  }
  return fault(TargetFault::NoFreeName);
}

std::expected<PendingFile, TargetError> PendingFile::create_named(const fs::path& target,
                                                                  fs::path temporary, mode_t mode,
                                                                  bool exclusive) {
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (exclusive ? O_EXCL : O_TRUNC);
  UniqueFd fd(::open(temporary.c_str(), flags, mode));
  if (!fd.ok()) return fault(TargetFault::Os, errno);
  // Locked as every temporary of a running write is, so that no clean-up takes it.
  if (!own_temporary(fd.get(), temporary)) return fault(TargetFault::Os, EBUSY);
  return holding(Target{target, std::nullopt, true}, std::move(temporary), fd.release());
}

std::expected<PendingFile, TargetError> PendingFile::holding(Target target, fs::path temporary,
                                                             int fd) {
  const int lock_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  const int error = errno;
  PendingFile pending(std::move(target), std::move(temporary), fd);
  // Dropped, it removes the temporary.
  if (lock_fd < 0) return fault(TargetFault::Os, error);
  pending.lock_fd_ = lock_fd;
  return pending;
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      fd_(std::exchange(other.fd_, -1)),
      lock_fd_(std::exchange(other.lock_fd_, -1)),
      done_(std::exchange(other.done_, true)) {}

PendingFile::~PendingFile() {
  discard();
  release_lock();
}

void PendingFile::release_lock() {
  if (lock_fd_ >= 0) ::close(std::exchange(lock_fd_, -1));
}

void PendingFile::discard() {
  if (done_) return;
  done_ = true;
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  // Failures here change nothing for the caller: the target was never touched. All
  // goes under the lock.
  remove_temporary(temporary_);
  release_lock();
}

std::expected<void, TargetError> PendingFile::commit() {
  auto failed = [this](TargetFault kind, int code) {
    discard();
    return fault(kind, code);
  };
  // Without this a crash soon after the rename could leave an empty file in its place.
  if (::fsync(fd_) != 0) return failed(TargetFault::Flush, errno);
  if (target_.old_mode && ::fchmod(fd_, *target_.old_mode) != 0)
    return failed(TargetFault::Os, errno);
  if (::close(std::exchange(fd_, -1)) != 0) return failed(TargetFault::Flush, errno);
  if (target_.old_mode || target_.replace_any) {
    if (::rename(temporary_.c_str(), target_.file.c_str()) != 0)
      return failed(TargetFault::Os, errno);
  } else if (const int error = rename_to_free_name(temporary_, target_.file)) {
    return failed(error == EEXIST ? TargetFault::Appeared : TargetFault::Os, error);
  }
  done_ = true;
  release_lock();
  if (const int error = flush_folder_of(target_.file)) return fault(TargetFault::Os, error);
  return {};
}

}  // namespace corv::posix
