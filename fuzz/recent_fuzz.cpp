// Feeds arbitrary bytes to the recent-files store as this application's file (up to
// the first NUL byte) and the launcher's list of forgotten paths (after it). Nothing
// may crash; what reads back is this application's entries only, one per path,
// newest first, each with a time that reads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "corv/signin/recent.hpp"
#include "state_folder.hpp"

namespace {

namespace fs = std::filesystem;

fs::path store_folder() {
  static const FuzzStateFolder folder;
  return folder.root / "Corvane" / "recent";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path folder = store_folder();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto split = text.find('\0');
  std::ofstream(folder / "quillet.jsonl", std::ios::binary | std::ios::trunc)
      << text.substr(0, split);
  std::ofstream(folder / "tambry.jsonl", std::ios::binary | std::ios::trunc)
      << (split == std::string_view::npos ? std::string_view() : text.substr(split + 1));
  const auto entries = corv::signin::read_recent();
  std::set<std::string> paths;
  std::optional<__int128> previous;
  for (const auto& entry : entries) {
    if (entry.app != "quillet" || !paths.insert(entry.path).second) std::abort();
    const auto opened = corv::signin::rfc3339_instant(entry.opened);
    if (!opened || (previous && *opened > *previous)) std::abort();
    previous = opened;
  }
  return 0;
}
