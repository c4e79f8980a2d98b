#pragma once

#include <expected>
#include <string>
#include <string_view>

// Base64 with the standard alphabet, "=" padding required and checked strictly.
namespace corv::container {

std::string base64_encode(std::string_view bytes);

// Refuses any character outside the alphabet (white space included), wrong padding
// and a last character whose unused bits are not zero, with a description.
std::expected<std::string, std::string> base64_decode(std::string_view text);

}  // namespace corv::container
