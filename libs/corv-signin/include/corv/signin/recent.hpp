#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The writing side of the suite's recent-files store: one file of compact JSON lines
// per application in the "recent" folder of the state folder.
namespace corv::signin {

struct AppKey {
  std::string_view key;
  bool records_folders = false;  // its entries name folders rather than files
};

// The suite's applications in the store's fixed order; this one is fourth.
inline constexpr AppKey kAppKeys[] = {
    {"pennon", false},  {"tally", false},   {"easel", false},  {"quillet", false},
    {"lectern", false}, {"satchel", true}, {"almanac", false},
};

// An application's file holds at most this many lines before it is compacted...
inline constexpr std::size_t kMostLines = 200;
// ...to the newest line of at most this many paths.
inline constexpr std::size_t kKeptAfterCompaction = 50;

// Appends one entry {app, path, title, opened} for the document to the app's file,
// compacting the file once it has grown past kMostLines. The path is stored in its
// canonical form; the title with white space trimmed. Fails with a sentence.
std::expected<void, std::string> record_recent(std::string_view app,
                                               const std::filesystem::path& path,
                                               std::string_view title);

// "{app}.jsonl" in the store's folder, or none without a state folder.
std::optional<std::filesystem::path> recent_file(std::string_view app);

}  // namespace corv::signin
