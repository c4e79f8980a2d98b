/*
 * Reads and writes the "nameInDocuments" switch in prefs.json inside the suite's state folder.
 * Reading never fails: a missing folder or file, or no readable boolean, means on. Writing keeps
 * the file's other top-level members and replaces the whole file through a temporary.
 */
#include "corv/signin/preferences.hpp"

#include <unistd.h>

#include <nlohmann/json.hpp>
#include <system_error>

#include "corv/json/bounded.hpp"
#include "corv/posix/os_error.hpp"
#include "corv/signin/settings.hpp"
#include "corv/signin/state_folder.hpp"
#include "file_io.hpp"

namespace corv::signin {
namespace {

constexpr int kMostPreferencesDepth = 256;

}  // namespace

std::expected<std::filesystem::path, std::string> prefs_path() {
  const auto folder = state_folder();
  if (!folder) return std::unexpected("Corvane has no state directory for its preferences");
  return *folder / "prefs.json";
}

bool read_name_in_documents() {
  const auto path = prefs_path();
  if (!path) return true;
  const auto text = read_regular_file(*path);
  if (!text) return true;
  // Only the top level matters; deeper values are dropped as they are read.
  const nlohmann::json::parser_callback_t top_level = [](int depth, nlohmann::json::parse_event_t,
                                                         nlohmann::json&) { return depth <= 1; };
  // With exceptions off, text that fails to parse yields a discarded value, which is not an object
  // and so reads as on.
  const auto prefs = nlohmann::json::parse(*text, top_level, /*allow_exceptions=*/false);
  if (!prefs.is_object()) return true;
  const auto it = prefs.find("nameInDocuments");
  if (it == prefs.end() || !it->is_boolean()) return true;
  return it->get<bool>();
}

std::expected<void, std::string> write_name_in_documents(bool on) {
  const auto path = prefs_path();
  if (!path) return std::unexpected(path.error());
  // Other applications' members are kept whole: a file nested too deeply to write
  // back whole is left as it is.
  nlohmann::json prefs = nlohmann::json::object();
  if (const auto text = read_regular_file(*path)) {
    auto parsed = corv::json::read_bounded(*text, kMostPreferencesDepth);
    // Only excessive nesting stops the write. A file that is unreadable, not JSON or not an object
    // is replaced by one holding just this member.
    if (!parsed && parsed.error() == corv::json::ReadFault::TooDeep) {
      return std::unexpected(
          std::string("The suite's preferences file is nested too deeply to change, so the setting "
                      "was not saved."));
    }
    if (parsed && parsed->is_object()) prefs = std::move(*parsed);
  }
  prefs["nameInDocuments"] = on;
  auto written = write_settings_json(prefs);
  if (!written) return std::unexpected(std::move(written.error()));
  std::error_code ec;
  std::filesystem::create_directories(path->parent_path(), ec);
  if (ec) return std::unexpected(posix::os_error_text(ec.value()));
  // The process id in the temporary's name gives each process its own temporary, such as
  // "prefs.json.4242.tmp".
  const std::filesystem::path temporary(path->native() + "." + std::to_string(::getpid()) + ".tmp");
  return replace_file(*path, {temporary, 0644, /*exclusive=*/false}, *written);
}

}  // namespace corv::signin
