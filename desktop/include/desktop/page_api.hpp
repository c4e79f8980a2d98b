#pragma once

#include <string_view>

namespace desktop {

// The script that gives the page `window.__DESKTOP__`; it runs before any page script.
std::string_view page_api_script();

}  // namespace desktop
