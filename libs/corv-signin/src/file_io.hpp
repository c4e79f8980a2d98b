#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Reading the suite's small files, and putting a whole file in place.
namespace corv::signin {

// The bytes of a regular file; none when it is missing, unreadable or not a regular
// file (a folder, or a pipe that would never answer).
std::optional<std::string> read_regular_file(const std::filesystem::path& file);

// The same, for a file that may hold at most `most_bytes`.
enum class ReadRefusal { Unreadable, TooLarge };
std::expected<std::string, ReadRefusal> read_regular_file(const std::filesystem::path& file,
                                                          std::size_t most_bytes);

struct Replacement {
  std::filesystem::path temporary;  // in the target's folder
  mode_t mode = 0644;               // given at creation, never widened afterwards
  bool exclusive = false;           // fail when the temporary already exists
};

// A whole file is written under a temporary sibling name, flushed to the disk and
// renamed over the target, so a reader (in this process or another one) sees the old
// file or the new one, never a torn or empty one.
// Writes the bytes to the temporary, flushes them and renames it over the target;
// on any failure the temporary is removed and the system's description returned.
std::expected<void, std::string> replace_file(const std::filesystem::path& target,
                                              const Replacement& how, std::string_view bytes);

}  // namespace corv::signin
