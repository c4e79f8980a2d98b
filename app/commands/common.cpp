#include "commands.hpp"

namespace quillet::commands {

std::unexpected<std::string> not_built(const Frame& frame) {
  return std::unexpected("the command " + frame.command() + " is not built yet");
}

Outcome<std::filesystem::path> chosen_path(Host& host, std::string_view id) {
  auto paths = host.maps.paths.lock();
  if (paths.poisoned()) return std::unexpected(std::string(kNotOpen));
  const auto* found = paths.find(id);
  if (!found) return std::unexpected(std::string(kNotOpen));
  return *found;
}

}  // namespace quillet::commands
