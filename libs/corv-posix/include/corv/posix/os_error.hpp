#pragma once

#include <string>

namespace corv::posix {

// How every layer words a failed system call: "<strerror text> (os error <errno>)",
// the code kept so that a report can be matched however the text is translated.
std::string os_error_text(int code);

}  // namespace corv::posix
