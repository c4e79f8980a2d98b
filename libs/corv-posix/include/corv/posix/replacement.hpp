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
//   is never reused (names are created exclusively) and so is ignored.
namespace corv::posix {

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
};

// The sentence for the faults that are the same whatever writes: Held, Folder,
// NotRegular, LinkToNothing and Appeared. `shown` is the chosen path as text.
std::string target_refusal_text(std::string_view shown, TargetFault kind);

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
                                                std::span<const std::filesystem::path> held);

// How temporaries are named: "{name}.{pid}-{counter}{suffix}", the counter's value
// taken and raised in one step for every name tried; {name} is cut so that the
// temporary, and a journal beside it, keep within the file system's limit on a name.
struct TemporaryNaming {
  std::atomic<std::uint64_t>& counter;
  std::string_view suffix;  // ".part" or ".tmp"
};

std::filesystem::path temporary_beside(const std::filesystem::path& file, long pid,
                                       std::uint64_t counter, std::string_view suffix);

// The temporary that becomes the target. Until it is committed, dropping it removes
// it and whatever SQLite left beside it ("-wal", "-shm", "-journal").
class PendingFile {
 public:
  // Creates an empty temporary beside the target (up to 100 names).
  static std::expected<PendingFile, TargetError> create(const Target& target,
                                                        const TemporaryNaming& naming);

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
  void discard();

  Target target_;
  std::filesystem::path temporary_;
  int fd_ = -1;
  bool done_ = false;
};

}  // namespace corv::posix
