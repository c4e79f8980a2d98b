#pragma once

#include <filesystem>
#include <string>

namespace quillet {

// The name shown for a chosen file: its last path component (trailing separators
// and "." ignored), or the whole path when it has none, as valid UTF-8.
std::string display_name(const std::filesystem::path& path);

}  // namespace quillet
