/*
 * Picks the name shown for a path: its last component, after trailing slashes and "/." endings are
 * dropped.
 */
#include "quillet/paths.hpp"

#include <string_view>

#include "corv/text/shown.hpp"

namespace quillet {

std::string display_name(const std::filesystem::path& path) {
  std::string_view text = path.native();
  for (;;) {
    if (text.size() > 1 && text.ends_with('/')) {
      text.remove_suffix(1);
    } else if (text.size() > 2 && text.ends_with("/.")) {
      text.remove_suffix(2);
    } else {
      break;
    }
  }
  const auto slash = text.rfind('/');
  std::string_view last = slash == std::string_view::npos ? text : text.substr(slash + 1);
  // A root such as "/" leaves an empty last part, so the whole path is shown; "." and ".." fall
  // back the same way.
  if (last.empty() || last == "." || last == "..") last = path.native();
  return corv::text::shown_name(last);
}

}  // namespace quillet
