/*
 * Both recent-database commands answer with not_built. open_recent_database parses its key first,
 * so a malformed frame gets that argument error instead.
 */
#include "commands.hpp"

namespace quillet::commands {

Outcome<std::vector<wire::RecentDatabase>> recent_databases(Host&, const Frame& frame) {
  return not_built(frame);
}

Outcome<wire::ChosenFile> open_recent_database(Host&, const Frame& frame) {
  auto args = frame.args(arg::text("key"));
  if (!args) return std::unexpected(args.error());
  return not_built(frame);
}

}  // namespace quillet::commands
