#include "corv/signin/settings.hpp"

#include <cstdlib>
#include <string>

#include "corv/json/bounded.hpp"
#include "file_io.hpp"

namespace corv::signin {
namespace {

namespace fs = std::filesystem;

// Deeper than any value the page can store (its arguments nest at most 128 levels);
// dropping deeper ones keeps every later walk over the value shallow.
constexpr int kMostSettingsDepth = 160;

std::optional<fs::path> absolute_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  fs::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

}  // namespace

std::optional<fs::path> settings_file(std::string_view app_identifier) {
  std::optional<fs::path> config = absolute_variable("XDG_CONFIG_HOME");
  if (!config) {
    auto home = absolute_variable("HOME");
    if (!home) return std::nullopt;
    config = *home / ".config";
  }
  return *config / std::string(app_identifier) / "settings.json";
}

Settings load_settings(const fs::path& file) {
  const auto text = read_regular_file(file);
  if (!text) return Settings::object();
  const Settings::parser_callback_t shallow = [](int depth, Settings::parse_event_t, Settings&) {
    return depth <= kMostSettingsDepth;
  };
  Settings settings = Settings::parse(*text, shallow, /*allow_exceptions=*/false);
  if (!settings.is_object()) return Settings::object();
  return settings;
}

std::expected<Settings, std::string> settings_to_change(const fs::path& file) {
  const auto text = read_regular_file(file);
  if (!text) return Settings::object();
  // The values load_settings keeps lie within one more level than the bound.
  auto read = corv::json::read_bounded(*text, kMostSettingsDepth + 1);
  if (!read && read.error() == corv::json::ReadFault::TooDeep) {
    return std::unexpected(
        std::string("The settings file is nested too deeply to change, so nothing was saved."));
  }
  if (!read || !read->is_object()) return Settings::object();
  return std::move(*read);
}

Settings read_settings(std::string_view app_identifier) {
  const auto file = settings_file(app_identifier);
  return file ? load_settings(*file) : Settings::object();
}

}  // namespace corv::signin
