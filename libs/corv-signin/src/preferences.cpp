#include "corv/signin/preferences.hpp"

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "corv/signin/state_folder.hpp"

namespace corv::signin {

std::expected<std::filesystem::path, std::string> prefs_path() {
  const auto folder = state_folder();
  if (!folder) return std::unexpected("Corvane has no state directory for its preferences");
  return *folder / "prefs.json";
}

bool read_name_in_documents() {
  const auto path = prefs_path();
  if (!path) return true;
  std::ifstream in(*path, std::ios::binary);
  if (!in) return true;
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Only the top level matters; deeper values are dropped as they are read.
  const nlohmann::json::parser_callback_t top_level = [](int depth, nlohmann::json::parse_event_t,
                                                         nlohmann::json&) { return depth <= 1; };
  const auto prefs = nlohmann::json::parse(text, top_level, /*allow_exceptions=*/false);
  if (!prefs.is_object()) return true;
  const auto it = prefs.find("nameInDocuments");
  if (it == prefs.end() || !it->is_boolean()) return true;
  return it->get<bool>();
}

}  // namespace corv::signin
