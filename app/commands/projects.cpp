#include "commands.hpp"

namespace quillet::commands {

Outcome<std::vector<corv::db::SavedQuery>> save_query(Host&, const Frame& frame) {
  auto args = frame.args(arg::text("id"), arg::text("name"), arg::text("sql"));
  if (!args) return std::unexpected(args.error());
  return not_built(frame);
}

Outcome<std::vector<corv::db::SavedQuery>> list_queries(Host&, const Frame& frame) {
  auto args = frame.args(arg::text("id"));
  if (!args) return std::unexpected(args.error());
  return not_built(frame);
}

Outcome<std::optional<wire::ChosenFile>> launch_workspace(Host&, const Frame& frame) {
  return not_built(frame);
}

Outcome<wire::OpenedWorkspace> read_workspace(Host&, const Frame& frame) {
  auto args = frame.args(arg::text("id"));
  if (!args) return std::unexpected(args.error());
  return not_built(frame);
}

Outcome<std::string> file_shape(Host&, const Frame& frame) {
  auto args = frame.args(arg::text("id"));
  if (!args) return std::unexpected(args.error());
  return not_built(frame);
}

}  // namespace quillet::commands
