#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

// Handing a web address to the person's browser.
namespace corv::signin {

// The address with white space trimmed from both ends, when it may be opened: it
// begins with "https://", or it is "http://127.0.0.1:" with a port of digits and
// nothing else before its path (no user information that would send it elsewhere).
std::optional<std::string> secure_web_address(std::string_view text);

// Starts the desktop's opener with the address as its one argument (no shell) and
// does not wait for it. Fails with "Only a secure web address can be opened" or
// "Could not open the browser: " and the reason.
std::expected<void, std::string> open_secure_url(std::string_view text);

}  // namespace corv::signin
