#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The suite's recent-files store: one file of compact JSON lines per application in
// the "recent" folder of the state folder, and the launcher's list of forgotten paths.
namespace corv::signin {

// One recorded opening, its texts exactly as stored; the path as its exact bytes,
// also when they are not UTF-8.
struct RecentEntry {
  std::string app;
  std::string path;
  std::string title;
  std::string opened;  // an RFC 3339 date-time

  bool operator==(const RecentEntry&) const = default;
};

struct AppKey {
  std::string_view key;
  bool records_folders = false;  // its entries name folders rather than files
};

// The suite's applications in the store's fixed order; this one is fourth.
inline constexpr AppKey kAppKeys[] = {
    {"pennon", false},  {"tally", false},  {"easel", false},   {"quillet", false},
    {"lectern", false}, {"satchel", true}, {"almanac", false},
};

// An application's file holds at most this many lines before it is compacted...
inline constexpr std::size_t kMostLines = 200;
// ...to the newest line of at most this many paths.
inline constexpr std::size_t kKeptAfterCompaction = 50;
// Far more than 200 lines of any real paths and titles; a larger file is not read.
inline constexpr std::size_t kMostStoreBytes = 4 << 20;

// Appends one entry {app, path, title, opened} for the document to the app's file,
// compacting the file once it has grown past kMostLines (or kMostStoreBytes). The
// path is stored in its canonical form, losslessly even when it is not UTF-8; the
// title with white space trimmed. The store must be a plain file: it is never
// written through a link, and never waited on. Fails with a sentence.
std::expected<void, std::string> record_recent(std::string_view app,
                                               const std::filesystem::path& path,
                                               std::string_view title);

// Every application's entries merged, newest first, one per path; a path forgotten at
// or after its opening is left out. Never fails: a problem reads as fewer entries.
std::vector<RecentEntry> read_recent();

// An RFC 3339 date-time as nanoseconds since 1970 (Z, z or an offset; fractions of a
// second; a space or "t" for the "T"); none when it does not read as one.
std::optional<__int128> rfc3339_instant(std::string_view text);

// "{app}.jsonl" in the store's folder, or none without a state folder.
std::optional<std::filesystem::path> recent_file(std::string_view app);

}  // namespace corv::signin
