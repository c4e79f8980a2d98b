// Feeds arbitrary bytes to the suite's preferences file as the switch reads and writes
// it. Nothing may crash; a write keeps every other member of an object it could read,
// and leaves a file it refuses exactly as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "corv/signin/preferences.hpp"
#include "state_folder.hpp"

namespace {

namespace fs = std::filesystem;

fs::path prefs_file() {
  static const FuzzStateFolder folder;
  return folder.root / "Corvane" / "prefs.json";
}

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path file = prefs_file();
  const std::string before(reinterpret_cast<const char*>(data), size);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << before;
  const bool on = corv::signin::read_name_in_documents();
  const auto written = corv::signin::write_name_in_documents(!on);
  const std::string after = contents(file);
  if (!written) {
    if (after != before) std::abort();
    return 0;
  }
  const auto now = nlohmann::json::parse(after, nullptr, false);
  if (!now.is_object() || now.value("nameInDocuments", on) != !on) std::abort();
  if (corv::signin::read_name_in_documents() != !on) std::abort();
  const auto old = nlohmann::json::parse(before, nullptr, false);
  if (old.is_object()) {
    for (const auto& [key, value] : old.items()) {
      if (key != "nameInDocuments" && now.at(key) != value) std::abort();
    }
  }
  return 0;
}
