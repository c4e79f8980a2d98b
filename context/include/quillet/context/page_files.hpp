#pragma once

#include <span>

#include "desktop/assets.hpp"

namespace quillet::context {

// The page files compiled into the program, sorted by key.
std::span<const desktop::PageFile> embedded_page_files();

}  // namespace quillet::context
