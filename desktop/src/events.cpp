/*
 * Keeps the (event name, id) listeners a page registers or removes through two bridge builtins,
 * under one mutex, so listened can tell whether anything waits for an event; forget_all drops
 * every listener.
 */
#include "desktop/events.hpp"

#include <nlohmann/json.hpp>

namespace desktop {
namespace {

// Accepts only an object like {"event": "saved", "id": 3}, which gives the pair ("saved", 3); a
// missing key, a non-string name or a non-integer id is an error.
std::expected<std::pair<std::string, std::int64_t>, std::string> listener_of(
    std::string_view args) {
  const auto json = builtin_arguments(args);
  if (!json.is_object() || !json.contains("event") || !json["event"].is_string() ||
      !json.contains("id") || !json["id"].is_number_integer()) {
    return std::unexpected(std::string("a listener needs an event name and a numeric id"));
  }
  return std::pair{json["event"].get<std::string>(), json["id"].get<std::int64_t>()};
}

}  // namespace

void EventHub::add_builtins(Bridge& bridge) {
  // The handlers capture this, so the hub has to outlive the bridge's builtins.
  bridge.builtins["plugin:event|listen"] =
      [this](std::string_view args) -> std::expected<std::string, std::string> {
    auto listener = listener_of(args);
    if (!listener) return std::unexpected(listener.error());
    std::lock_guard lock(mutex_);
    listeners_.insert(std::move(*listener));
    return "null";
  };
  bridge.builtins["plugin:event|unlisten"] =
      [this](std::string_view args) -> std::expected<std::string, std::string> {
    auto listener = listener_of(args);
    if (!listener) return std::unexpected(listener.error());
    std::lock_guard lock(mutex_);
    listeners_.erase(*listener);
    return "null";
  };
}

bool EventHub::listened(std::string_view event) const {
  std::lock_guard lock(mutex_);
  for (const auto& [name, id] : listeners_) {
    if (name == event) return true;
  }
  return false;
}

void EventHub::forget_all() {
  std::lock_guard lock(mutex_);
  listeners_.clear();
}

}  // namespace desktop
