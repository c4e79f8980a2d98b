#pragma once

#include <filesystem>
#include <mutex>
#include <optional>

namespace corv::platform {

// The folder of the file last chosen in a file dialog, for the rest of the run.
class RememberedFolder {
 public:
  std::optional<std::filesystem::path> get() const;
  // Keeps the folder that holds `chosen`; a path without one changes nothing.
  void remember(const std::filesystem::path& chosen);

 private:
  mutable std::mutex mutex_;
  std::optional<std::filesystem::path> folder_;
};

// The first candidate that is present and an existing folder (links followed), or none.
std::optional<std::filesystem::path> dialog_start_folder(
    const std::optional<std::filesystem::path>& remembered,
    const std::optional<std::filesystem::path>& documents,
    const std::optional<std::filesystem::path>& home);

// The person's Documents folder, from the desktop's user folders; none when unset.
std::optional<std::filesystem::path> documents_folder();
// The person's home folder: HOME, else the password database.
std::optional<std::filesystem::path> home_folder();

}  // namespace corv::platform
