#include "desktop/bridge.hpp"

namespace desktop {

std::string not_allowed_message(std::string_view operation, std::string_view window_label) {
  std::string message(operation);
  message += " is not allowed for the window ";
  message += window_label;
  return message;
}

void Bridge::handle(InvokeCall call) const {
  if (!call.name.starts_with(kBuiltinPrefix)) {
    program(std::move(call));
    return;
  }
  if (!allowed || !allowed(call.name, window_label)) {
    call.resolver.reject(not_allowed_message(call.name, window_label));
    return;
  }
  const auto it = builtins.find(call.name);
  if (it == builtins.end()) {
    call.resolver.reject(command_not_found(call.name));
    return;
  }
  auto outcome = it->second(call.args);
  if (outcome) {
    call.resolver.resolve(std::move(*outcome));
  } else {
    call.resolver.reject(std::move(outcome.error()));
  }
}

}  // namespace desktop
