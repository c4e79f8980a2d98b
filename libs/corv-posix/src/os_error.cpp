/*
 * Formats an errno as the system's message followed by its number.
 */
#include "corv/posix/os_error.hpp"

#include <system_error>

namespace corv::posix {

std::string os_error_text(int code) {
  return std::generic_category().message(code) + " (os error " + std::to_string(code) + ")";
}

}  // namespace corv::posix
