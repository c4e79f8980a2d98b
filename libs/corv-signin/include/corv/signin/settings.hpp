#pragma once

#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

// The application's settings file: one JSON object that the page reaches through two
// allow-lists and the back end uses for the account.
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

// What a write starts from: load_settings's map, or a sentence when the file nests
// deeper than load_settings keeps, which a rewrite would cut down.
std::expected<Settings, std::string> settings_to_change(const std::filesystem::path& file);

// load_settings of the application's file, or the empty object when it has none.
Settings read_settings(std::string_view app_identifier);

// The keys the page may read, and the narrower list it may write: the known keys, and
// "ui." followed by 1 to 64 ASCII letters, digits, ".", "_" or "-". The account's
// token is on neither list.
bool settings_readable(std::string_view key);
bool settings_writable(std::string_view key);

// settings_file, its folder created with any missing parents. Fails with "Failed to
// resolve app config dir: unknown path" or "Failed to create app config dir: ...".
std::expected<std::filesystem::path, std::string> settings_path(std::string_view app_identifier);

// The written form: two-space indent, keys in ascending byte order, no final line
// break; or the JSON writer's error text.
std::expected<std::string, std::string> write_settings_json(const Settings& settings);

// One key written (a null value removes it) with no allow-list test, in one locked
// rewrite of the whole file. The file is created readable by its owner only, since it
// may hold the account's token. Fails with the system's description.
std::expected<void, std::string> store_setting(const std::filesystem::path& file,
                                               std::string_view key, const nlohmann::json& value);

// Removes the account's four keys (token, state, cache, name) and keeps the rest.
std::expected<void, std::string> forget_account(const std::filesystem::path& file);

}  // namespace corv::signin
