#include "commands.hpp"
#include "corv/db/integrity.hpp"
#include "corv/signin/account.hpp"
#include "corv/signin/settings.hpp"
#include "quillet/context/config.hpp"
#include "quillet/dialogs.hpp"
#include "quillet/ids.hpp"
#include "quillet/paths.hpp"

namespace quillet::commands {
namespace {

// Asks for a file; a cancelled dialog is the command's null answer.
template <class R>
Outcome<std::optional<R>> after_dialog(Host& host, const Frame& frame, DialogCommand which,
                                       std::string_view suggested = {}) {
  auto choice = ask_for_file(host, dialog_request(which, suggested));
  if (!choice) return std::unexpected(std::move(choice.error()));
  if (!*choice) return std::optional<R>();
  return not_built(frame);
}

}  // namespace

Outcome<std::optional<wire::ChosenFile>> pick_database(Host& host, const Frame&) {
  auto choice = ask_for_file(host, dialog_request(DialogCommand::PickDatabase));
  if (!choice) return std::unexpected(std::move(choice.error()));
  if (!*choice) return std::nullopt;
  const std::filesystem::path& path = **choice;
  wire::ChosenFile chosen{new_id(), display_name(path)};
  auto paths = host.maps.paths.lock();
  if (paths.poisoned()) return std::unexpected(std::string(kPathsUnknown));
  paths.insert(chosen.id, path);
  return chosen;
}

Outcome<std::optional<wire::ChosenFile>> new_project(Host& host, const Frame& frame) {
  return after_dialog<wire::ChosenFile>(host, frame, DialogCommand::NewProject);
}

Outcome<std::optional<wire::OpenedWorkspace>> open_workspace(Host& host, const Frame& frame) {
  return after_dialog<wire::OpenedWorkspace>(host, frame, DialogCommand::OpenWorkspace);
}

Outcome<std::optional<wire::SavedWorkspace>> save_workspace(Host& host, const Frame& frame) {
  auto args = frame.args(arg::saved_queries("queries"));
  if (!args) return std::unexpected(args.error());
  return after_dialog<wire::SavedWorkspace>(host, frame, DialogCommand::SaveWorkspace);
}

Outcome<std::optional<std::string>> save_as_sqlite(Host& host, const Frame& frame) {
  auto args = frame.args(arg::text("id"), arg::text("suggested"));
  if (!args) return std::unexpected(args.error());
  const auto& [id, suggested] = *args;
  return after_dialog<std::string>(host, frame, DialogCommand::SaveAsSqlite, suggested);
}

Outcome<std::vector<corv::db::Finding>> check_integrity(Host& host, const Frame& frame) {
  auto args = frame.args(arg::text("id"));
  if (!args) return std::unexpected(args.error());
  const auto& [id] = *args;
  // The map stays held for the whole check: commands that need it wait.
  return with_open_database(host, id, [](corv::db::OpenDb& db) -> Outcome<std::vector<corv::db::Finding>> {
    return corv::db::integrity_findings(db.connection.get());
  });
}

Outcome<std::optional<wire::ImportPlan>> plan_import(Host& host, const Frame& frame) {
  auto args = frame.args(arg::text("id"), arg::text("table"));
  if (!args) return std::unexpected(args.error());
  return after_dialog<wire::ImportPlan>(host, frame, DialogCommand::PlanImport);
}

Outcome<std::optional<wire::ImportPlan>> plan_import_new(Host& host, const Frame& frame) {
  auto args = frame.args(arg::text("id"));
  if (!args) return std::unexpected(args.error());
  return after_dialog<wire::ImportPlan>(host, frame, DialogCommand::PlanImportNew);
}

Outcome<std::optional<wire::ExportSummary>> export_csv(Host& host, const Frame& frame) {
  auto args = frame.args(arg::text("id"), arg::text("sql"), arg::text("suggested"),
                         arg::boolean("wkt"));
  if (!args) return std::unexpected(args.error());
  const auto& [id, sql, suggested, wkt] = *args;
  return after_dialog<wire::ExportSummary>(host, frame, DialogCommand::ExportCsv, suggested);
}

namespace {

// The account calls run whole on the task pool: the settings file is resolved there
// too, and its failure is the call's answer.
template <class Call>
auto with_settings_file(Call call) -> decltype(call(std::filesystem::path())) {
  auto file = corv::signin::settings_path(context::kAppIdentifier);
  if (!file) return std::unexpected(std::move(file.error()));
  return call(*file);
}

Outcome<wire::AccountResponse> account_read(std::string_view path, bool forget_on_401) {
  return with_settings_file([&](const std::filesystem::path& file) -> Outcome<wire::AccountResponse> {
    auto reply = corv::signin::account_get(file, path, forget_on_401);
    if (!reply) return std::unexpected(std::move(reply.error()));
    return wire::AccountResponse{reply->status, std::move(reply->body)};
  });
}

Outcome<Nothing> nothing_or_error(std::expected<void, std::string> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  return Nothing{};
}

}  // namespace

Outcome<Nothing> account_exchange(Host&, const Frame& frame) {
  auto args = frame.args(arg::text("code"), arg::text("verifier"));
  if (!args) return std::unexpected(args.error());
  const auto& [code, verifier] = *args;
  return with_settings_file([&](const std::filesystem::path& file) {
    return nothing_or_error(corv::signin::exchange_token(file, code, verifier));
  });
}

Outcome<wire::AccountResponse> account_whoami(Host&, const Frame&) {
  return account_read("/api/whoami/", /*forget_on_401=*/true);
}

Outcome<wire::AccountResponse> account_destinations(Host&, const Frame&) {
  return account_read("/api/destinations/", /*forget_on_401=*/false);
}

Outcome<Nothing> account_sign_out(Host&, const Frame&) {
  return with_settings_file([](const std::filesystem::path& file) {
    return nothing_or_error(corv::signin::sign_out(file));
  });
}

}  // namespace quillet::commands
