#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

// The reading side of the application's settings file.
namespace corv::signin {

// The settings: one JSON object, its keys in ascending byte order.
using Settings = nlohmann::json;

// settings.json in the application's configuration folder, named by its identifier:
// under $XDG_CONFIG_HOME when that is an absolute path, else under $HOME/.config;
// none when neither names a folder. Nothing is created: reading needs no folder.
std::optional<std::filesystem::path> settings_file(std::string_view app_identifier);

// The settings in the file. A missing or unreadable file, text that is not JSON and
// JSON that is not an object all read as the empty object; values nested deeper than
// anything the program reads are dropped.
Settings load_settings(const std::filesystem::path& file);

// load_settings of the application's file, or the empty object when it has none.
Settings read_settings(std::string_view app_identifier);

}  // namespace corv::signin
