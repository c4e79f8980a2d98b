#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace desktop {

// One folder as the page's file dialog shows it: names only, nothing read from a file.
struct FolderListing {
  std::string folder;                 // absolute, symbolic links resolved
  std::optional<std::string> parent;  // none at the root
  std::vector<std::string> folders;
  std::vector<std::string> files;     // regular files that match the extensions
  std::optional<std::string> chosen;  // the file the typed path named, when it named one
};

// Lists the folder `typed` names ("~" stands for `home`); a path that names a regular
// file lists its folder and gives the file as chosen. Hidden names and names that are
// not valid UTF-8 are left out; so is anything that is neither a folder nor a regular
// file, and nothing but a folder is ever opened. `extensions` (without the dot, any
// letter case) pick the files; none picks every file.
std::expected<FolderListing, std::string> list_folder(std::string_view typed,
                                                      std::span<const std::string> extensions,
                                                      std::string_view home);

}  // namespace desktop
