/*
 * Answers the window's suite commands: settings, the title bar, the name in documents, revealing a
 * file, opening a link, package facts and About. Most answer with not_built after parsing any
 * arguments they take. can_update_in_place always answers true, titlebar_default returns the same
 * answer, and reveal_in_folder is the one that acts.
 */
#include "commands.hpp"
#include "corv/platform/reveal.hpp"

namespace quillet::commands {

Outcome<Nothing> set_setting(Host&, const Frame& frame) {
  auto args = frame.args(arg::text("key"), arg::value("value"));
  if (!args) return std::unexpected(args.error());
  return not_built(frame);
}

Outcome<Json> get_setting(Host&, const Frame& frame) {
  auto args = frame.args(arg::text("key"));
  if (!args) return std::unexpected(args.error());
  return not_built(frame);
}

// Answers true without looking at the host or the frame.
Outcome<bool> can_update_in_place(Host&, const Frame&) { return true; }

// Shares can_update_in_place's answer, so the two always agree.
Outcome<bool> titlebar_default(Host& host, const Frame& frame) {
  return can_update_in_place(host, frame);
}

Outcome<Nothing> titlebar_install(Host&, const Frame& frame) { return not_built(frame); }

Outcome<Nothing> titlebar_set_max_button(Host&, const Frame& frame) {
  auto args = frame.args(arg::real("x"), arg::real("y"), arg::real("width"), arg::real("height"));
  if (!args) return std::unexpected(args.error());
  return not_built(frame);
}

Outcome<bool> titlebar_max_hovered(Host&, const Frame& frame) { return not_built(frame); }

Outcome<wire::TitlebarAppearance> titlebar_appearance(Host&, const Frame& frame) {
  return not_built(frame);
}

Outcome<bool> name_in_documents_get(Host&, const Frame& frame) { return not_built(frame); }

Outcome<std::optional<std::string>> name_in_documents_preview(Host&, const Frame& frame) {
  return not_built(frame);
}

Outcome<Nothing> name_in_documents_set(Host&, const Frame& frame) {
  auto args = frame.args(arg::boolean("on"));
  if (!args) return std::unexpected(args.error());
  return not_built(frame);
}

Outcome<Nothing> reveal_in_folder(Host& host, const Frame& frame) {
  auto args = frame.args(arg::text("id"));
  if (!args) return std::unexpected(args.error());
  const auto& [id] = *args;
  // Copied out first: the file manager is started with no map held.
  auto path = chosen_path(host, id);
  if (!path) return std::unexpected(std::move(path.error()));
  // If the file manager cannot be started for the path, that error is the command's answer; on
  // success nothing is returned.
  if (auto shown = corv::platform::reveal_path(*path); !shown) return std::unexpected(std::move(shown.error()));
  return Nothing{};
}

Outcome<Nothing> open_in_browser(Host&, const Frame& frame) {
  auto args = frame.args(arg::text("url"));
  if (!args) return std::unexpected(args.error());
  return not_built(frame);
}

Outcome<bool> package_managed(Host&, const Frame& frame) { return not_built(frame); }

Outcome<wire::AboutInfo> about_info(Host&, const Frame& frame) { return not_built(frame); }

}  // namespace quillet::commands
