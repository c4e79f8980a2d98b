#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "corv/db/error.hpp"

// A file left by a program that stopped in the middle of a write: the rollback journal
// beside it still holds the pages to put back. SQLite puts them back on the next read,
// but only through a connection that may write, so a read-only one cannot read at all.
namespace corv::db {

// What undoing such a write kept: the file as it was, with its journal beside it as
// copy + "-journal", so the pair can be opened (and so undone) again as it was.
struct Recovery {
  std::filesystem::path copy;
};

// "<path>.before-recovery", or with "-2", "-3"... appended while that name or its
// journal's is taken.
std::filesystem::path recovery_copy_name(const std::filesystem::path& database);

// When SQLite finds an unfinished write to undo before the file can be read: copies the
// file and its journal under recovery_copy_name, flushed to disk, then lets SQLite undo
// the write through a connection of its own, which it closes. None when there is
// nothing to undo (no journal, a finished one, or one a live writer holds). Fails with a
// Message when the copy cannot be kept or the file cannot be written; the file and its
// journal are then as they were.
std::expected<std::optional<Recovery>, DbError> recover_unfinished_write(
    const std::filesystem::path& database);

// The one sentence that tells the person what happened, naming the file and the copy.
std::string recovery_sentence(const std::filesystem::path& database, const Recovery& recovery);

}  // namespace corv::db
