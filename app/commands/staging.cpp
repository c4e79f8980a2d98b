/*
 * Handles the staging commands. All of them except discard_changes answer with not_built once
 * their arguments parse.
 */
#include "commands.hpp"

namespace quillet::commands {

Outcome<wire::StagingPreview> stage_change(Host&, const Frame& frame) {
  auto args = frame.args(arg::text("id"), arg::change("change"));
  if (!args) return std::unexpected(args.error());
  return not_built(frame);
}

Outcome<wire::StagingPreview> discard_changes(Host& host, const Frame& frame) {
  auto args = frame.args(arg::text("id"));
  if (!args) return std::unexpected(args.error());
  const auto& [id] = *args;
  // The discard only drops the pending entry for the id. An id with nothing pending still answers
  // an empty preview, and a poisoned map answers kNotOpen.
  auto pending = host.maps.pending.lock();
  if (pending.poisoned()) return std::unexpected(std::string(kNotOpen));
  pending.remove(id);
  return wire::StagingPreview{};
}

Outcome<wire::UnstageResult> unstage_last(Host&, const Frame& frame) {
  auto args = frame.args(arg::text("id"));
  if (!args) return std::unexpected(args.error());
  return not_built(frame);
}

Outcome<std::string> apply_changes(Host&, const Frame& frame) {
  auto args = frame.args(arg::text("id"));
  if (!args) return std::unexpected(args.error());
  return not_built(frame);
}

}  // namespace quillet::commands
