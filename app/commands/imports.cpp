#include "commands.hpp"

namespace quillet::commands {

Outcome<wire::ImportPlan> plan_import_matched(Host&, const Frame& frame) {
  auto args = frame.args(arg::text("id"), arg::column_matching("matched"));
  if (!args) return std::unexpected(args.error());
  return not_built(frame);
}

Outcome<wire::ImportPlan> plan_import_held_new(Host&, const Frame& frame) {
  auto args = frame.args(arg::text("id"));
  if (!args) return std::unexpected(args.error());
  return not_built(frame);
}

Outcome<std::string> apply_import(Host&, const Frame& frame) {
  auto args = frame.args(arg::text("id"));
  if (!args) return std::unexpected(args.error());
  return not_built(frame);
}

Outcome<Nothing> discard_import(Host& host, const Frame& frame) {
  auto args = frame.args(arg::text("id"));
  if (!args) return std::unexpected(args.error());
  const auto& [id] = *args;
  {
    auto imports = host.maps.imports.lock();
    if (imports.poisoned()) return std::unexpected(std::string(kNotOpen));
    imports.remove(id);
  }
  auto unmatched = host.maps.unmatched.lock();
  if (unmatched.poisoned()) return std::unexpected(std::string(kNotOpen));
  unmatched.remove(id);
  return Nothing{};
}

}  // namespace quillet::commands
