#pragma once

#include <span>
#include <string_view>

namespace quillet::context {

// The built-in operations the page may call, named "plugin:<plugin>|<operation>".
// Every grant is for the window "main" and local content only.
std::span<const std::string_view> allowed_operations();

// Whether the window with this label may call the operation. The program's own
// commands are never looked up here.
bool operation_allowed(std::string_view operation, std::string_view window_label);

}  // namespace quillet::context
