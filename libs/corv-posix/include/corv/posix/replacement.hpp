#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corv/posix/temporaries.hpp"

// The one rule for every file written where a person chose in a save dialog: a new
// project, a plain copy, a CSV export, a workspace package. Each writer calls it, so
// none of them can empty or tear a file the person meant to keep:
// - a file the program holds (an open database, its side files, the copy kept before
//   editing, under any name: matched by device and inode) is refused;
// - a folder, a pipe, a device or a link to nothing is refused before anything is
//   written; a link to a file is written through, and stays a link;
// - the content goes into a fresh temporary beside the file, is flushed, and takes the
//   chosen name by a rename only once it is whole, so a failure or a killed program
//   leaves an old file as it was and a free name free. A temporary from a killed run
//   is never reused (names are created exclusively); the next write to the same target
//   removes it (corv/posix/temporaries.hpp);
// - the whole target is checked before anything is made: no folder, file or temporary
//   is ever made at a held name, and folders made for a write that fails go again.
namespace corv::posix {

// A name the program holds: an open database's own name, or a name that belongs to it
// (a side file SQLite uses beside it, a copy kept of it), with the open file it belongs
// to, by which a refusal names it.
struct HeldName {
  std::filesystem::path path;
  std::filesystem::path owner;  // the open file; empty when `path` is one of its own names
};

// Why a chosen name is not written, or which step failed.
enum class TargetFault {
  Held,           // the program holds this file open
  Folder,         // a folder
  NotRegular,     // a pipe, a device or a socket
  LinkToNothing,  // a link whose file is not there
  NoFreeName,     // every temporary name tried was taken
  Appeared,       // the name was free when chosen, and something took it meanwhile
  Flush,          // the temporary could not be flushed to the disk; `code` holds the errno
  Os,             // the system refused another step; `code` holds its errno
};

struct TargetError {
  TargetFault fault = TargetFault::Os;
  int code = 0;
  std::filesystem::path at;     // the folder the fault lies at, when it is not the chosen name
  std::filesystem::path owner;  // Held: the open file the name belongs to, when not its own
};

// The sentence for the faults that are the same whatever writes: Held, Folder,
// NotRegular, LinkToNothing and Appeared, about `at` when the error has one, else the
// chosen path. A held name is named by its file name, and with the open file it
// belongs to when it is not that file's own; the others by their whole path.
std::string target_refusal_text(const std::filesystem::path& chosen, const TargetError& error);

// True for the faults found before anything is written, which target_refusal_text
// words.
bool is_refusal(TargetFault kind);

// The file a chosen name stands for, once the rule accepts it.
struct Target {
  std::filesystem::path file;      // where the content goes: the chosen path, or through a link
  std::optional<mode_t> old_mode;  // the permissions of the file there now, if any
  bool replace_any = false;        // a file of the program's own: replaced whatever is there
};

// Checks the chosen name: what lies there, and whether it is one of the `held` files.
std::expected<Target, TargetError> check_target(const std::filesystem::path& chosen,
                                                std::span<const HeldName> held);

// Where a chosen path lands once the folders it needs are made. Past the last folder
// that is there, `.` and `..` are taken as the file system will take them once the
// folders exist, so a folder that `..` only passes through is never made.
struct Placement {
  std::filesystem::path chosen;                // the chosen path, or where it lands
  std::vector<std::filesystem::path> folders;  // to be made, outermost first
};

// Works out the folders a chosen path needs, refusing one at a `held` name (Held, with
// the folder in `at`) and a held name for the file at the end of them.
std::expected<Placement, TargetError> place_in_folders(const std::filesystem::path& chosen,
                                                       std::span<const HeldName> held);

// The folders made for one write: removed again, while they are empty, unless kept.
class MadeFolders {
 public:
  static std::expected<MadeFolders, TargetError> make(const Placement& placement);
  MadeFolders(MadeFolders&& other) noexcept : made_(std::exchange(other.made_, {})) {}
  MadeFolders& operator=(MadeFolders&&) = delete;
  MadeFolders(const MadeFolders&) = delete;
  MadeFolders& operator=(const MadeFolders&) = delete;
  ~MadeFolders();

  void keep() { made_.clear(); }

 private:
  MadeFolders() = default;
  std::vector<std::filesystem::path> made_;
};

// How temporaries are named (temporary_beside), the counter's value taken and raised
// in one step for every name tried.
struct TemporaryNaming {
  std::atomic<std::uint64_t>& counter;
  std::string_view suffix;  // ".part" or ".tmp"
};

// The temporary that becomes the target. Until it is committed, dropping it removes
// it and whatever SQLite left beside it ("-wal", "-shm", "-journal").
class PendingFile {
 public:
  // Creates an empty temporary beside the target (up to 100 names, none of them
  // `held`), first removing the ones killed runs left there.
  static std::expected<PendingFile, TargetError> create(const Target& target,
                                                        const TemporaryNaming& naming,
                                                        std::span<const HeldName> held = {});

  // For a file the program keeps itself (the suite's stores): the temporary under the
  // caller's name, created with `mode`; when not `exclusive` a temporary left there is
  // emptied and used. The commit replaces whatever is at the target.
  static std::expected<PendingFile, TargetError> create_named(const std::filesystem::path& target,
                                                              std::filesystem::path temporary,
                                                              mode_t mode, bool exclusive);

  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&&) = delete;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile();

  // Open for writing from the start; a writer may instead fill the file by its name.
  int fd() const { return fd_; }
  const std::filesystem::path& temporary() const { return temporary_; }

  // Flushes the temporary to the disk and gives it the target's name: over the file
  // that was there, or, when the name was free, only while it still is (Appeared).
  // The old file's permissions are kept. A failure before the rename leaves the
  // target as it was and removes the temporary.
  std::expected<void, TargetError> commit();

 private:
  PendingFile(Target target, std::filesystem::path temporary, int fd)
      : target_(std::move(target)), temporary_(std::move(temporary)), fd_(fd) {}
  // Takes over `fd`, through which the temporary was just made and locked, and keeps
  // a second descriptor that holds the lock once `fd` is closed.
  static std::expected<PendingFile, TargetError> holding(Target target,
                                                         std::filesystem::path temporary, int fd);
  void discard();
  void release_lock();

  Target target_;
  std::filesystem::path temporary_;
  int fd_ = -1;
  // A second descriptor of the same open file: it keeps the temporary's lock once
  // `fd_` is closed, until the rename is done.
  int lock_fd_ = -1;
  bool done_ = false;
};

}  // namespace corv::posix
