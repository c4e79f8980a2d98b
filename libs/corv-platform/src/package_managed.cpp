/*
 * Decides whether a system package looks after this copy. An environment value of exactly "1"
 * settles it at once; otherwise the first marker path that exists does.
 */
#include "corv/platform/package_managed.hpp"

#include <cstdlib>
#include <system_error>
#include <vector>

namespace corv::platform {

bool is_package_managed(const std::optional<std::string>& environment_value,
                        std::span<const std::filesystem::path> markers) {
  if (environment_value && *environment_value == "1") return true;
  for (const auto& marker : markers) {
    std::error_code error;
    // exists follows links, so a dangling link counts as absent, and an error such as a path below
    // a file counts as absent too.
    if (std::filesystem::exists(marker, error) && !error) return true;
  }
  return false;
}

bool is_package_managed() {
  const char* value = std::getenv("CORVANE_PACKAGE_MANAGED");
  const std::vector<std::filesystem::path> markers(std::begin(kPackageMarkers),
                                                   std::end(kPackageMarkers));
  // An unset variable becomes nullopt; like any value other than "1", it falls through to the
  // markers.
  return is_package_managed(value ? std::optional<std::string>(value) : std::nullopt, markers);
}

}  // namespace corv::platform
