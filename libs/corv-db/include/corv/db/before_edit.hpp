#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>

// The copy of a database kept beside it before it is first opened for writing.
namespace corv::db {

// How long the online backup waits for a database another program holds locked.
struct BackupPatience {
  int waits = 50;                                // sleeps over the whole backup
  std::chrono::milliseconds pause{100};          // one sleep
  std::chrono::milliseconds busy_timeout{5000};  // SQLite's own wait inside each step
};

// "<path>.before-edit", and the temporary name it is written under.
std::filesystem::path before_edit_copy_name(const std::filesystem::path& database);
std::filesystem::path before_edit_part_name(const std::filesystem::path& database);

// Makes sure a whole copy of the database lies beside it, and answers its path. A
// whole copy already there (or a file there that cannot be read to judge) is kept as
// it is; an empty file there is replaced by a real copy; a folder, another kind of
// file or an incomplete copy there refuses.
// The copy is SQLite's online backup, else the file's bytes, read through SQLite's own
// file layer, unless a non-empty write-ahead log or the journal of an unfinished write
// lies beside the file, or the file changed while it was read. It is written under
// the temporary name, flushed to disk and then renamed, and gets the database's
// permissions. Never touches any connection but its own. Fails with a text: an
// operating-system error as "<description> (os error <n>)", SQLite's message, or a
// sentence of its own.
std::expected<std::filesystem::path, std::string> keep_before_edit_copy(
    const std::filesystem::path& database, const BackupPatience& patience = {});

}  // namespace corv::db
