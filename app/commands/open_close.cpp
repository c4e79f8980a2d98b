#include "commands.hpp"

namespace quillet::commands {

Outcome<wire::DatabaseInfo> open_database(Host&, const Frame& frame) {
  auto args = frame.args(arg::text("id"), arg::boolean("editing"));
  if (!args) return std::unexpected(args.error());
  return not_built(frame);
}

Outcome<Nothing> close_database(Host& host, const Frame& frame) {
  auto args = frame.args(arg::text("id"));
  if (!args) return std::unexpected(args.error());
  const auto& [id] = *args;
  auto open = host.maps.open.lock();
  if (open.poisoned()) return std::unexpected(std::string(kNotOpen));
  open.remove(id);  // closes the connection; an id that is not open is no error
  return Nothing{};
}

Outcome<std::optional<std::string>> enable_editing(Host&, const Frame& frame) {
  auto args = frame.args(arg::text("id"), arg::boolean("force"));
  if (!args) return std::unexpected(args.error());
  return not_built(frame);
}

}  // namespace quillet::commands
