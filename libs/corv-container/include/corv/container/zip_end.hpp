#pragma once

#include <cstdint>
#include <expected>
#include <string>

// The check that stands before any zip reader trusts a file's own directory: the end
// of the file must hold exactly one end record that leads to a directory.
namespace corv::container {

// What the end of a package says about its directory.
struct ZipEnd {
  std::uint64_t end_offset = 0;  // where the (classic) end record starts
  std::uint64_t entries = 0;     // parts in the directory
  std::uint64_t directory_size = 0;
  std::uint64_t directory_offset = 0;  // as recorded
  // Where the directory really starts: the recorded offset, or the place just before
  // the end records when a prefix (a self-extracting stub) moved everything.
  std::uint64_t directory_start = 0;
  bool zip64 = false;
};

// A failure the check finds itself reads "not a readable zip package: {reason}"; a
// failure to seek or read passes on the system's text. The descriptor must be open
// for reading and seekable; it is read with pread and left as it was.
std::expected<ZipEnd, std::string> check_zip_end(int fd);

}  // namespace corv::container
