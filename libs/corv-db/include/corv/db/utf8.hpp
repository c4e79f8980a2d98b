#pragma once

#include <string>
#include <string_view>

namespace corv::db {

bool is_valid_utf8(std::string_view bytes);

// Text as valid UTF-8: each invalid run (the maximal subpart of a sequence) becomes
// one U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace corv::db
