#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What a package may unpack to, and the two errors that say a limit was broken.
namespace corv::container {

struct PackageLimits {
  std::uint64_t part_bytes = 0;        // one ordinary part
  std::uint64_t media_part_bytes = 0;  // one media part
  std::uint64_t total_bytes = 0;       // all parts together
};

inline constexpr PackageLimits kReadingLimits{536870912, 536870912, 536870912};
inline constexpr PackageLimits kWritingLimits{1073741824, 2147483648, 8589934592};

// Packages come from elsewhere: besides the bytes, the reader bounds how many parts
// a directory may list and how large the directory itself may be.
inline constexpr std::uint64_t kMostParts = 4096;
inline constexpr std::uint64_t kMostDirectoryBytes = std::uint64_t{16} * 1048576;

struct PackageLimitError {
  enum class Kind : unsigned char { TooLargeUnpacked, PartTooLarge };
  Kind kind = Kind::TooLargeUnpacked;
  std::string part;                   // PartTooLarge only
  std::optional<std::uint64_t> size;  // absent: the reader stopped at the limit
  std::uint64_t limit = 0;
};

std::string limit_error_text(const PackageLimitError& error);

// "1023 bytes", "2 KB", "512 MB", "1.5 GB".
std::string size_text(std::uint64_t n);

// The media limit for a media part (by folder or extension), else the part limit.
std::uint64_t part_limit(const PackageLimits& limits, std::string_view name);

// Adds without wrapping: the sum stops at the largest value.
constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

}  // namespace corv::container
