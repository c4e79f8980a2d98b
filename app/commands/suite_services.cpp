/*
 * Carries out the window's suite commands that touch settings, the account, the title bar and
 * About. Setting reads and writes first check whether the window may use the key, before the
 * settings file is resolved. Reads fall back to an empty object when the path cannot be had, while
 * writes and account calls fail with that path error. The title bar commands consult host.caption,
 * and installing or setting the button first require an integrated caption. The account calls
 * resolve the file through with_settings_file and turn the signin layer's replies into the wire
 * types.
 */
#include "commands.hpp"
#include "corv/signin/account.hpp"
#include "corv/signin/person_name.hpp"
#include "corv/signin/preferences.hpp"
#include "corv/signin/settings.hpp"
#include "corv/signin/web_address.hpp"
#include "quillet/build_facts.hpp"
#include "quillet/context/config.hpp"

#include "corv/platform/package_managed.hpp"

namespace quillet::commands {
namespace {

// Answered for a key the window may not read or write; the same text serves both cases.
constexpr std::string_view kNotForTheWindow = "That setting is not available to the window.";
// What About tells of this build beyond its commit: the suite it belongs to, its
// release batch and the version of our desktop layer, which About names as the shell.
constexpr std::string_view kSuiteVersion = "0.8.0";
constexpr std::string_view kRelease = "0.8.0-r19";
constexpr std::string_view kDesktopVersion = "2.11.5";

// The settings as the page's reads see them: empty when the folder cannot be had.
corv::signin::Settings window_settings() {
  const auto file = corv::signin::settings_path(context::kAppIdentifier);
  // load_settings runs only when the path resolved. A failed path gives an empty object, so
  // get_setting then answers null for every key.
  return file ? corv::signin::load_settings(*file) : corv::signin::Settings::object();
}

// Turns a void result into Nothing and passes its error text through unchanged.
Outcome<Nothing> done(std::expected<void, std::string> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  return Nothing{};
}

// The account calls run whole on the task pool: the settings file is resolved there
// too, and its failure is the call's answer.
template <class Call>
auto with_settings_file(Call call) -> decltype(call(std::filesystem::path())) {
  auto file = corv::signin::settings_path(context::kAppIdentifier);
  if (!file) return std::unexpected(std::move(file.error()));
  return call(*file);
}

// forget_on_401 is handed straight to account_get, and the reply's status and body become the
// answer as they came.
Outcome<wire::AccountResponse> account_read(std::string_view path, bool forget_on_401) {
  return with_settings_file(
      [&](const std::filesystem::path& file) -> Outcome<wire::AccountResponse> {
        auto reply = corv::signin::account_get(file, path, forget_on_401);
        if (!reply) return std::unexpected(std::move(reply.error()));
        return wire::AccountResponse{reply->status, std::move(reply->body)};
      });
}

}  // namespace

Outcome<Nothing> set_setting(Host&, const Frame& frame) {
  auto args = frame.args(arg::text("key"), arg::value("value"));
  if (!args) return std::unexpected(args.error());
  const auto& [key, value] = *args;
  // The key is checked before the path is resolved, so a refused key never touches the file.
  if (!corv::signin::settings_writable(key)) return std::unexpected(std::string(kNotForTheWindow));
  auto file = corv::signin::settings_path(context::kAppIdentifier);
  if (!file) return std::unexpected(std::move(file.error()));
  return done(corv::signin::store_setting(*file, key, value));
}

Outcome<Json> get_setting(Host&, const Frame& frame) {
  auto args = frame.args(arg::text("key"));
  if (!args) return std::unexpected(args.error());
  const auto& [key] = *args;
  if (!corv::signin::settings_readable(key)) return std::unexpected(std::string(kNotForTheWindow));
  const auto settings = window_settings();
  const auto it = settings.find(key);
  // A key missing from the settings answers JSON null, not an error.
  return it == settings.end() ? Json(nullptr) : *it;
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
  // System and NoWindow answer different texts. NoWindow, and any other kind, leaves the switch
  // and reaches the last return.
  switch (host.caption.kind()) {
    case Kind::Integrated: return {};
    case Kind::System:
      return std::unexpected(
          std::string("The window keeps the system's title bar until the next start"));
    case Kind::NoWindow: break;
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
  // The page's rectangle is scaled by the caption's scale before it is stored in the caption
  // state.
  host.caption.state().set_button(
      corv::platform::scale_max_button(x, y, width, height, host.caption.scale()));
  return Nothing{};
}

Outcome<bool> titlebar_max_hovered(Host& host, const Frame&) {
  // Reads the hover state without checking the caption kind.
  return host.caption.state().hovered();
}

Outcome<wire::TitlebarAppearance> titlebar_appearance(Host& host, const Frame&) {
  const auto look = host.caption.look();
  // With no look, the answer is a fixed default set with a corner radius of 0.
  if (!look)
    return wire::TitlebarAppearance{"windows", "system", ":minimize,maximize,close", {}, 0};
  return wire::TitlebarAppearance{
      look->platform, look->style, look->layout, {}, look->corner_radius};
}

Outcome<bool> name_in_documents_get(Host&, const Frame&) {
  return corv::signin::read_name_in_documents();
}

Outcome<std::optional<std::string>> name_in_documents_preview(Host&, const Frame&) {
  // The preview passes true together with the account's display name, taken from the settings as
  // window_settings reads them.
  return corv::signin::document_user_name(true,
                                          corv::signin::account_display_name(window_settings()));
}

Outcome<Nothing> name_in_documents_set(Host&, const Frame& frame) {
  auto args = frame.args(arg::boolean("on"));
  if (!args) return std::unexpected(args.error());
  const auto& [on] = *args;
  return done(corv::signin::write_name_in_documents(on));
}

Outcome<Nothing> open_in_browser(Host&, const Frame& frame) {
  auto args = frame.args(arg::text("url"));
  if (!args) return std::unexpected(args.error());
  const auto& [url] = *args;
  // The url goes to open_secure_url, and any error text it gives is the answer.
  return done(corv::signin::open_secure_url(url));
}

Outcome<bool> package_managed(Host&, const Frame&) { return corv::platform::is_package_managed(); }

Outcome<wire::AboutInfo> about_info(Host&, const Frame&) {
  namespace facts = build_facts;
  return wire::AboutInfo{
      .app = std::string(context::kProductName),
      .version = std::string(context::kVersion),
      .suite_version = std::string(kSuiteVersion),
      .release = std::string(kRelease),
      .build = std::string(facts::kBuild),
      .commit = std::string(facts::kCommit),
      .commit_date = std::string(facts::kCommitDate),
      .modified = facts::kModified,
      .git_state = std::string(facts::kGitState),
      .built = "",  // not recorded: a build time would make every build differ
      .target = std::string(facts::kTarget),
      .profile = std::string(facts::kProfile),
      .framework_version = std::string(kDesktopVersion),
  };
}

Outcome<Nothing> account_exchange(Host&, const Frame& frame) {
  auto args = frame.args(arg::text("code"), arg::text("verifier"));
  if (!args) return std::unexpected(args.error());
  const auto& [code, verifier] = *args;
  // The code and verifier go to exchange_token with the resolved settings file.
  return with_settings_file([&](const std::filesystem::path& file) {
    return done(corv::signin::exchange_token(file, code, verifier));
  });
}

Outcome<wire::AccountResponse> account_whoami(Host&, const Frame&) {
  // whoami passes forget_on_401 as true, while destinations passes false.
  return account_read("/api/whoami/", /*forget_on_401=*/true);
}

Outcome<wire::AccountResponse> account_destinations(Host&, const Frame&) {
  return account_read("/api/destinations/", /*forget_on_401=*/false);
}

Outcome<Nothing> account_sign_out(Host&, const Frame&) {
  // Sign-out also needs the settings file, so a path error fails it before sign_out runs.
  return with_settings_file(
      [](const std::filesystem::path& file) { return done(corv::signin::sign_out(file)); });
}

}  // namespace quillet::commands
