#include "desktop/bridge.hpp"

#include <glib.h>

#include "corv/json/bounded.hpp"

namespace desktop {

std::string not_allowed_message(std::string_view operation, std::string_view window_label) {
  std::string message(operation);
  message += " is not allowed for the window ";
  message += window_label;
  return message;
}

std::string reply_text(const Answer& answer) {
  std::string text;
  text.reserve(answer.body.size() + 1);
  text += answer.ok ? '1' : '0';
  text += answer.body;
  // Checked before anything is copied again: an answer can be a map layer of many
  // megabytes, and is nearly always valid. GLib counts a NUL as invalid too, so the
  // check and the mending cover both.
  if (g_utf8_validate_len(text.data(), text.size(), nullptr)) return text;
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  text = valid;
  g_free(valid);
  return text;
}

void Bridge::handle(InvokeCall call) const {
  if (!call.name.starts_with(kBuiltinPrefix)) {
    program(std::move(call));
    return;
  }
  if (!internal.contains(call.name) && (!allowed || !allowed(call.name, window_label))) {
    call.resolver.reject(not_allowed_message(call.name, window_label));
    return;
  }
  if (const auto later = async_builtins.find(call.name); later != async_builtins.end()) {
    later->second(call.args, std::move(call.resolver));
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

nlohmann::json builtin_arguments(std::string_view args) {
  // The deepest arguments any operation takes are a flat list of numbers.
  constexpr int kMostDepth = 8;
  auto read = corv::json::read_bounded(args, kMostDepth);
  return read ? std::move(*read) : nlohmann::json();
}

}  // namespace desktop
