#include "commands.hpp"

#include "corv/platform/package_managed.hpp"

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

Outcome<bool> can_update_in_place(Host&, const Frame&) { return true; }

Outcome<bool> titlebar_default(Host& host, const Frame& frame) {
  return can_update_in_place(host, frame);
}

// The window's caption as the commands see it: an error when the calling window
// cannot take the page's caption (none in the loopback mode, or the system's).
namespace {
std::expected<void, std::string> integrated_window(const Host& host) {
  using Kind = corv::platform::WindowCaption::Kind;
  switch (host.caption.kind()) {
    case Kind::Integrated:
      return {};
    case Kind::System:
      return std::unexpected(std::string("The window keeps the system's title bar until the next start"));
    case Kind::NoWindow:
      break;
  }
  return std::unexpected(std::string("This window has no native handle"));
}
}  // namespace

Outcome<Nothing> titlebar_install(Host& host, const Frame&) {
  // GTK draws the frame from the window's creation on; installing only checks it.
  if (auto ready = integrated_window(host); !ready) return std::unexpected(ready.error());
  return Nothing{};
}

Outcome<Nothing> titlebar_set_max_button(Host& host, const Frame& frame) {
  auto args = frame.args(arg::real("x"), arg::real("y"), arg::real("width"), arg::real("height"));
  if (!args) return std::unexpected(args.error());
  if (auto ready = integrated_window(host); !ready) return std::unexpected(ready.error());
  const auto& [x, y, width, height] = *args;
  host.caption.state().set_button(corv::platform::scale_max_button(x, y, width, height, host.caption.scale()));
  return Nothing{};
}

Outcome<bool> titlebar_max_hovered(Host& host, const Frame&) { return host.caption.state().hovered(); }

Outcome<wire::TitlebarAppearance> titlebar_appearance(Host& host, const Frame&) {
  const auto look = host.caption.look();
  if (!look) return wire::TitlebarAppearance{"windows", "system", ":minimize,maximize,close", {}, 0};
  return wire::TitlebarAppearance{look->platform, look->style, look->layout, {}, look->corner_radius};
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

Outcome<Nothing> reveal_in_folder(Host&, const Frame& frame) {
  auto args = frame.args(arg::text("id"));
  if (!args) return std::unexpected(args.error());
  return not_built(frame);
}

Outcome<Nothing> open_in_browser(Host&, const Frame& frame) {
  auto args = frame.args(arg::text("url"));
  if (!args) return std::unexpected(args.error());
  return not_built(frame);
}

Outcome<bool> package_managed(Host&, const Frame&) { return corv::platform::is_package_managed(); }

Outcome<wire::AboutInfo> about_info(Host&, const Frame& frame) { return not_built(frame); }

}  // namespace quillet::commands
