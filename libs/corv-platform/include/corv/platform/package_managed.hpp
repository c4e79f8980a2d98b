#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace corv::platform {

// The marker paths a system package leaves, checked in this order.
inline constexpr const char* kPackageMarkers[] = {"/usr/share/corvane/package-managed",
                                                  "/etc/corvane/package-managed"};

// Whether a system package manager looks after this copy: the environment value
// "1" (exactly), else any existing marker, file or folder. A path that cannot be
// read does not count.
bool is_package_managed(const std::optional<std::string>& environment_value,
                        std::span<const std::filesystem::path> markers);

// The same, from CORVANE_PACKAGE_MANAGED and the fixed marker paths.
bool is_package_managed();

}  // namespace corv::platform
