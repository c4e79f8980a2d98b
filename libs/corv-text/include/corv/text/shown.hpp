#pragma once

#include <string>
#include <string_view>

// A file's name or path as a person is shown it, so that it cannot pass for another.
namespace corv::text {

// The bytes with each control character, line or paragraph separator and mark,
// embedding, override or isolate of direction written "\u{202E}" and each byte
// that is not part of UTF-8 written "\xFF"; everything else as it is. Valid UTF-8.
std::string shown_name(std::string_view bytes);

}  // namespace corv::text
