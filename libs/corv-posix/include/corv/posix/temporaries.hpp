#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

// The temporaries that chosen files are written under, and what becomes of those a
// killed run left behind.
//
// A running write locks the first byte of its temporary for as long as it lives. The
// lock belongs to the writer's open file, not to its process id: the kernel drops it
// however the writer ends (kill -9 included), a process id reused by another program,
// or shared across containers, proves nothing, and SQLite's own locks and closes on
// the same file (at bytes far past the first) leave it be. A temporary of our naming
// that nobody has locked is therefore left over, and the next write to the same
// target removes it.
namespace corv::posix {

// "{name}.{pid}-{counter}{suffix}" beside the file; {name} is cut so that the
// temporary, and a journal beside it, keep within the file system's limit on a name.
std::filesystem::path temporary_beside(const std::filesystem::path& file, long pid,
                                       std::uint64_t counter, std::string_view suffix);

// Locks the temporary just created at `path` through `fd` and makes sure the name still
// leads to it; false when a clean-up took the name first (the caller tries another).
bool own_temporary(int fd, const std::filesystem::path& path);

// Removes the temporary and what SQLite left beside it ("-wal", "-shm", "-journal"),
// the side files first: whatever a kill leaves, a side file never outlives its
// temporary, whose lock tells the next write it is left over.
void remove_temporary(const std::filesystem::path& temporary);

// Removes, beside the file, every temporary of our naming (either suffix, with what
// SQLite leaves beside it) that no running write holds, passing over anything the
// caller holds and anything that is not an ordinary file. Failures are ignored: a
// leftover costs a name, never a write.
void remove_stale_temporaries(const std::filesystem::path& file,
                              const std::function<bool(const std::filesystem::path&)>& held);

}  // namespace corv::posix
