#include "corv/platform/start_folder.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <system_error>
#include <vector>

#include <glib.h>

namespace corv::platform {

std::optional<std::filesystem::path> RememberedFolder::get() const {
  std::lock_guard lock(mutex_);
  return folder_;
}

void RememberedFolder::remember(const std::filesystem::path& chosen) {
  if (!chosen.has_relative_path()) return;  // a bare root has no folder
  auto parent = chosen.parent_path();
  if (parent.empty()) return;
  std::lock_guard lock(mutex_);
  folder_ = std::move(parent);
}

std::optional<std::filesystem::path> dialog_start_folder(
    const std::optional<std::filesystem::path>& remembered,
    const std::optional<std::filesystem::path>& documents,
    const std::optional<std::filesystem::path>& home) {
  for (const auto* candidate : {&remembered, &documents, &home}) {
    if (!*candidate) continue;
    std::error_code ec;
    if (std::filesystem::is_directory(**candidate, ec)) return *candidate;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> documents_folder() {
  // GLib's cache of the user's folders is not safe to reload from two threads, and a
  // reload frees the text the last look returned: dialogs asked for side by side take
  // turns, and the text is copied before the lock goes.
  static std::mutex glib_user_dirs;
  std::lock_guard lock(glib_user_dirs);
  // GLib reads the desktop's user-dirs file once; reload so a changed HOME counts.
  g_reload_user_special_dirs_cache();
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  if (dir == nullptr || *dir == '\0') return std::nullopt;
  return std::filesystem::path(dir);
}

std::optional<std::filesystem::path> home_folder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return std::filesystem::path(home);
  }
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && *found->pw_dir != '\0') {
    return std::filesystem::path(found->pw_dir);
  }
  return std::nullopt;
}

}  // namespace corv::platform
