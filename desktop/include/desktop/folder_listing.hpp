#pragma once

#include <expected>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "corv/text/shown.hpp"

namespace desktop {

// One folder as the page's file dialog shows it: names only, nothing read from a file.
// Every name is kept as the file system's bytes; `shown_name` and `place_text` give
// the page its texts.
struct FolderListing {
  std::string folder;                 // absolute, symbolic links resolved
  std::optional<std::string> parent;  // none at the root
  std::vector<std::string> folders;
  std::vector<std::string> files;     // regular files that match the extensions
  std::optional<std::string> chosen;  // the file the typed path named, when it named one
};

// Lists the folder `typed` names ("~" stands for `home`); a path that names a regular
// file lists its folder and gives the file as chosen. Hidden names are left out; so is
// anything that is neither a folder nor a regular file, and nothing but a folder is
// ever opened. `extensions` (without the dot, any letter case) pick the files; none
// picks every file. A stop asked for on `stop` ends the listing with a sentence.
std::expected<FolderListing, std::string> list_folder(std::string_view typed,
                                                      std::span<const std::string> extensions,
                                                      std::string_view home,
                                                      const std::stop_token& stop = {});

// A name as the page shows it: control and direction-changing characters, and bytes
// that are not UTF-8, are written out as visible escapes ("\u{202E}", "\xFF").
using corv::text::shown_name;

// A path's bytes as text the page can hand back: every byte but a letter, a digit and
// "-._~/" is written "%XX". `place_bytes` turns such a text back into the exact bytes;
// a "%" without two hexadecimal digits is refused with a sentence.
std::string place_text(std::string_view bytes);
std::expected<std::string, std::string> place_bytes(std::string_view text);

}  // namespace desktop
