#include <fcntl.h>

#include <cerrno>

#include "commands.hpp"
#include "corv/db/csv_export.hpp"
#include "corv/db/integrity.hpp"
#include "corv/text/utf8.hpp"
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
  const auto& [id, table] = *args;
  auto choice = ask_for_file(host, dialog_request(DialogCommand::PlanImport));
  if (!choice) return std::unexpected(std::move(choice.error()));
  if (!*choice) return std::nullopt;
  return plan_import_file(host, id, table, **choice);
}

Outcome<std::optional<wire::ImportPlan>> plan_import_new(Host& host, const Frame& frame) {
  auto args = frame.args(arg::text("id"));
  if (!args) return std::unexpected(args.error());
  const auto& [id] = *args;
  auto choice = ask_for_file(host, dialog_request(DialogCommand::PlanImportNew));
  if (!choice) return std::unexpected(std::move(choice.error()));
  if (!*choice) return std::nullopt;
  return plan_import_new_file(host, id, **choice);
}

Outcome<std::optional<wire::ExportSummary>> export_csv(Host& host, const Frame& frame) {
  auto args = frame.args(arg::text("id"), arg::text("sql"), arg::text("suggested"),
                         arg::boolean("wkt"));
  if (!args) return std::unexpected(args.error());
  const auto& [id, sql, suggested, wkt] = *args;
  auto choice = ask_for_file(host, dialog_request(DialogCommand::ExportCsv, suggested));
  if (!choice) return std::unexpected(std::move(choice.error()));
  if (!*choice) return std::nullopt;
  const std::filesystem::path& file = **choice;
  // The map stays held until the file is closed: commands that need it wait.
  return with_open_database(host, id, [&](corv::db::OpenDb& db) -> Outcome<std::optional<wire::ExportSummary>> {
    // The statement is checked before the chosen file is touched, so a refusal
    // leaves a file that was there as it was.
    auto statement = corv::db::prepare_export(db.connection.get(), sql);
    if (!statement) return std::unexpected(corv::db::db_error_text(statement.error()));
    // Non-blocking, so a FIFO without a reader fails instead of hanging the task.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) return std::unexpected(corv::db::db_error_text(corv::db::io_error(errno)));
    corv::db::BufferedFileWriter out(fd);
    auto counts = corv::db::write_export(*statement, out, wkt);
    if (!counts) {
      (void)out.close();  // what was written stays
      return std::unexpected(corv::db::db_error_text(counts.error()));
    }
    if (auto closed = out.close(); !closed) {
      return std::unexpected(corv::db::db_error_text(closed.error()));
    }
    return wire::ExportSummary{corv::text::lossy_utf8(file.string()), counts->rows,
                               counts->described_blobs, counts->wkt_geometries};
  });
}

Outcome<Nothing> account_exchange(Host&, const Frame& frame) {
  auto args = frame.args(arg::text("code"), arg::text("verifier"));
  if (!args) return std::unexpected(args.error());
  return not_built(frame);
}

Outcome<wire::AccountResponse> account_whoami(Host&, const Frame& frame) {
  return not_built(frame);
}

Outcome<wire::AccountResponse> account_destinations(Host&, const Frame& frame) {
  return not_built(frame);
}

Outcome<Nothing> account_sign_out(Host&, const Frame& frame) { return not_built(frame); }

}  // namespace quillet::commands
