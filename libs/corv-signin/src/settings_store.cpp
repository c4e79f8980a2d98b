/*
 * Guards and rewrites the per-app settings file. settings_readable and settings_writable decide
 * which keys a page may touch, and settings_path resolves the file and creates its folder.
 * store_setting and forget_account each hand a change to rewrite, which under one process-wide
 * mutex reads the current file through settings_to_change, applies the change, serialises it
 * strictly and writes it by way of a uniquely named temporary file.
 */
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <system_error>

#include "corv/posix/os_error.hpp"
#include "corv/signin/settings.hpp"
#include "file_io.hpp"

namespace corv::signin {
namespace {

namespace fs = std::filesystem;

// The fixed keys a page may read. accountToken is absent, so the token is never readable, and
// accountSite is later excluded from writing.
constexpr std::string_view kReadable[] = {"uiTheme",     "titlebar",    "viewPrefs",
                                          "accountName", "accountSite", "accountState",
                                          "accountCache"};
constexpr std::size_t kMostFreeKeyCharacters = 64;

// Accepts "ui." followed by 1 to 64 letters, digits, dots, underscores or hyphens:
// "ui.panel.width" passes, while "ui." and "ui.a b" fail.
bool free_key(std::string_view key) {
  if (!key.starts_with("ui.")) return false;
  const std::string_view rest = key.substr(3);
  if (rest.empty() || rest.size() > kMostFreeKeyCharacters) return false;
  for (const char c : rest) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

// Every writer of the process holds it from reading the file until the new one is in
// place, so a token stored by an account call and a page's setting never lose each
// other. Another process is not held back: the last rename wins.
std::mutex& settings_lock() {
  static std::mutex lock;
  return lock;
}

// Keeps two writes in flight, and with the process id two processes, apart.
std::atomic<unsigned long long> write_counter{0};

std::expected<void, std::string> rewrite(const fs::path& file,
                                         const std::function<void(Settings&)>& change) {
  const std::lock_guard held(settings_lock());
  auto read = settings_to_change(file);
  // A file nested past the bound is refused here, before change runs, so nothing is written.
  if (!read) return std::unexpected(std::move(read.error()));
  Settings& settings = *read;
  change(settings);
  auto text = write_settings_json(settings);
  if (!text) return std::unexpected(std::move(text.error()));
  // With process id 4242 and counter 0 the temporary is "settings.json.4242-0.part", beside the
  // file.
  const unsigned long long counter = write_counter.fetch_add(1);
  const fs::path temporary(file.native() + "." + std::to_string(::getpid()) + "-" +
                           std::to_string(counter) + ".part");
  return replace_file(file, {temporary, 0600, /*exclusive=*/true}, *text);
}

}  // namespace

bool settings_readable(std::string_view key) {
  for (const std::string_view known : kReadable) {
    if (key == known) return true;
  }
  return free_key(key);
}

bool settings_writable(std::string_view key) {
  return key != "accountSite" && settings_readable(key);
}

std::expected<fs::path, std::string> settings_path(std::string_view app_identifier) {
  auto file = settings_file(app_identifier);
  if (!file) return std::unexpected("Failed to resolve app config dir: unknown path");
  std::error_code ec;
  fs::create_directories(file->parent_path(), ec);
  if (ec)
    return std::unexpected("Failed to create app config dir: " + posix::os_error_text(ec.value()));
  return *file;
}

std::expected<std::string, std::string> write_settings_json(const Settings& settings) {
  try {
    // The strict handler throws on a string that is not valid UTF-8, and the exception becomes the
    // error text instead of escaping.
    return settings.dump(2, ' ', false, Settings::error_handler_t::strict);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

std::expected<void, std::string> store_setting(const fs::path& file, std::string_view key,
                                               const nlohmann::json& value) {
  return rewrite(file, [&](Settings& settings) {
    // A null value deletes the key, so null itself is never stored.
    if (value.is_null()) {
      settings.erase(std::string(key));
    } else {
      settings[std::string(key)] = value;
    }
  });
}

std::expected<void, std::string> forget_account(const fs::path& file) {
  return rewrite(file, [](Settings& settings) {
    for (const char* key : {"accountToken", "accountState", "accountCache", "accountName"}) {
      settings.erase(key);
    }
  });
}

}  // namespace corv::signin
