#pragma once

#include <filesystem>
#include <string>

namespace quillet {

// The name shown for a chosen file: its last path component (trailing separators
// and "." ignored), or the whole path when it has none, written out where it would
// hide what it is (corv::text::shown_name): a name in a sentence or on the page can
// neither break its line, nor turn the text after it around, nor lose a byte.
std::string display_name(const std::filesystem::path& path);

}  // namespace quillet
