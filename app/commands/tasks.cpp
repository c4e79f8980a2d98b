/*
 * Holds the task-pool command bodies: most ask the page for a file and then create, open, copy,
 * export or plan from it, and the account commands work on the settings file. Each dialog command
 * reads its arguments, waits for ask_for_file, and answers nullopt on cancel. It calls turn.take()
 * only after a path comes back, so the wait holds no place in the lists or settings lanes. Chosen
 * paths go into host.maps.paths under a fresh id, and writers get the files open databases hold.
 * Locks follow one order: a file's work lock, then the open map, then the paths map.
 */
#include <cstdio>
#include <set>

#include "commands.hpp"

#include "corv/db/csv_export.hpp"
#include "corv/db/file_writes.hpp"
#include "corv/db/integrity.hpp"
#include "corv/db/project_properties.hpp"
#include "corv/db/timestamps.hpp"
#include "corv/db/workspace.hpp"
#include "corv/signin/account.hpp"
#include "corv/signin/save_stamp.hpp"
#include "corv/signin/settings.hpp"
#include "corv/text/utf8.hpp"
#include "quillet/context/config.hpp"
#include "quillet/dialogs.hpp"
#include "quillet/ids.hpp"
#include "quillet/paths.hpp"

namespace quillet::commands {
namespace {

// The files the open databases hold, which no writer may replace.
template <class Entries>
std::vector<std::filesystem::path> held_by(const Entries& entries) {
  // Each open entry adds every file it holds; nothing is deduplicated, so a file held by two
  // entries is listed twice.
  std::vector<std::filesystem::path> held;
  for (const auto& [id, db] : entries) {
    for (auto& file : corv::db::held_files(db)) held.push_back(std::move(file));
  }
  return held;
}

std::vector<std::filesystem::path> held_files(Host& host) {
  auto open = host.maps.open.lock();
  // A poisoned open map gives an empty list rather than an error, so the writer is told of no held
  // file.
  if (open.poisoned()) return {};
  return held_by(open.entries());
}

}  // namespace

Outcome<std::optional<wire::ChosenFile>> pick_database(Host& host, const Frame&, TaskTurn& turn) {
  auto choice = ask_for_file(host, dialog_request(DialogCommand::PickDatabase));
  if (!choice) return std::unexpected(std::move(choice.error()));
  // A cancelled dialog is an empty answer, not an error, and the turn is never taken.
  if (!*choice) return std::nullopt;
  // The lists and settings places are taken only now, after the dialog, so the person's wait
  // blocks no other command.
  turn.take();
  const std::filesystem::path& path = **choice;
  // The page gets only a fresh 32-hex-character id and the shown name; the path itself stays in
  // the paths map.
  wire::ChosenFile chosen{new_id(), display_name(path)};
  auto paths = host.maps.paths.lock();
  // On a poisoned map the new id is never recorded, so the command fails with kPathsUnknown even
  // though the dialog succeeded.
  if (paths.poisoned()) return std::unexpected(std::string(kPathsUnknown));
  paths.insert(chosen.id, path);
  return chosen;
}

Outcome<std::optional<wire::ChosenFile>> new_project(Host& host, const Frame&, TaskTurn& turn) {
  auto choice = ask_for_file(host, dialog_request(DialogCommand::NewProject));
  if (!choice) return std::unexpected(std::move(choice.error()));
  if (!*choice) return std::nullopt;
  turn.take();
  const std::filesystem::path& path = **choice;
  // The held list lets creation refuse a path that an open database already holds.
  if (auto made = corv::db::create_project_file(path, held_files(host)); !made) {
    return std::unexpected(corv::db::db_error_text(made.error()));
  }
  const auto stamp =
      corv::signin::save_stamp({context::kAppIdentifier, context::kVersion}, context::kProductName);
  std::optional<std::string_view> saver;
  if (stamp.saver) saver = *stamp.saver;
  // A properties failure is only logged as one line; the project file exists, and it is still
  // registered and answered.
  if (auto set =
          corv::db::set_project_properties(path, stamp.generator, saver, corv::db::timestamp_now());
      !set) {
    const std::string line = "quillet: the new project's properties were not set: " +
                             corv::db::db_error_text(set.error()) + "\n";
    std::fputs(line.c_str(), stderr);
  }
  wire::ChosenFile chosen{new_id(), display_name(path)};
  auto paths = host.maps.paths.lock();
  if (paths.poisoned()) return std::unexpected(std::string(kPathsUnknown));
  paths.insert(chosen.id, path);
  return chosen;
}

Outcome<std::optional<wire::OpenedWorkspace>> open_workspace(Host& host, const Frame&,
                                                             TaskTurn& turn) {
  auto choice = ask_for_file(host, dialog_request(DialogCommand::OpenWorkspace));
  if (!choice) return std::unexpected(std::move(choice.error()));
  if (!*choice) return std::nullopt;
  turn.take();
  // The chosen path is read by its native bytes, with no text conversion.
  auto read = corv::db::read_workspace_file((*choice)->native());
  if (!read) return std::unexpected(std::move(read.error()));
  auto opened = register_workspace(host, std::move(*read), kUnknownState);
  if (!opened) return std::unexpected(std::move(opened.error()));
  return std::optional<wire::OpenedWorkspace>(std::move(*opened));
}

Outcome<std::optional<wire::SavedWorkspace>> save_workspace(Host& host, const Frame& frame,
                                                            TaskTurn& turn) {
  // Arguments are read before the dialog, so a bad payload fails without showing it.
  auto args = frame.args(arg::saved_queries("queries"));
  if (!args) return std::unexpected(args.error());
  const auto& [queries] = *args;
  auto choice = ask_for_file(host, dialog_request(DialogCommand::SaveWorkspace));
  if (!choice) return std::unexpected(std::move(choice.error()));
  if (!*choice) return std::nullopt;
  turn.take();
  std::vector<std::string> ids;
  std::vector<std::filesystem::path> held;
  {
    // Ids and held files come from one lock of the open map, which is released before the paths
    // map is locked.
    auto open = host.maps.open.lock();
    if (open.poisoned()) return std::unexpected(std::string(kOpenUnknown));
    for (const auto& [id, db] : open.entries()) ids.push_back(id);
    held = held_by(open.entries());
  }
  // Held through the write, so the listed files stay the ones chosen.
  auto paths = host.maps.paths.lock();
  if (paths.poisoned()) return std::unexpected(std::string(kUnknownState));
  // A file named on the command line is held as it was typed, and a file may be open
  // under two ids: the package names each file once, by its absolute path.
  std::vector<std::string> databases;
  std::set<std::filesystem::path> listed;
  for (const auto& id : ids) {
    const auto* path = paths.find(id);
    // An open id with no recorded path is left out of the package.
    if (path == nullptr) continue;
    std::error_code error;
    // If absolute() fails, the path is only normalised. For example, "db.sqlite" typed in the
    // directory /w becomes /w/db.sqlite.
    std::filesystem::path absolute = std::filesystem::absolute(*path, error).lexically_normal();
    if (error) absolute = path->lexically_normal();
    // weakly_canonical resolves links, so a link and its target, or two ids of one file, give the
    // same key. On failure the absolute path is the key.
    std::filesystem::path same = std::filesystem::weakly_canonical(absolute, error);
    if (error) same = absolute;
    // Only the first id of each file is listed, by its absolute path rather than its canonical
    // one.
    if (listed.insert(same).second) databases.push_back(corv::text::lossy_utf8(absolute.native()));
  }
  const auto stamp =
      corv::signin::save_stamp({context::kAppIdentifier, context::kVersion}, context::kProductName);
  std::optional<std::string_view> saver;
  if (stamp.saver) saver = *stamp.saver;
  // The package is written at the chosen path's own bytes; only the record holds text.
  auto written =
      corv::db::write_workspace_file((*choice)->native(), databases, queries,
                                     corv::db::unix_seconds_now(), stamp.generator, saver, held);
  if (!written) return std::unexpected(std::move(written.error()));
  return std::optional<wire::SavedWorkspace>(wire::SavedWorkspace{
      corv::text::lossy_utf8(written->path), written->databases, written->dropped_paths});
}

Outcome<std::optional<std::string>> save_as_sqlite(Host& host, const Frame& frame, TaskTurn& turn) {
  auto args = frame.args(arg::text("id"), arg::text("suggested"));
  if (!args) return std::unexpected(args.error());
  const auto& [id, suggested] = *args;
  auto choice = ask_for_file(host, dialog_request(DialogCommand::SaveAsSqlite, suggested));
  if (!choice) return std::unexpected(std::move(choice.error()));
  if (!*choice) return std::nullopt;
  turn.take();
  const std::filesystem::path& path = **choice;
  // Held for the whole copy: the source's connection serves this copy alone.
  const auto work = host.files.hold(id);
  corv::db::OpenDb* source = nullptr;
  std::vector<std::filesystem::path> held;
  {
    auto open = host.maps.open.lock();
    if (open.poisoned()) return std::unexpected(std::string(kNotOpen));
    source = open.find(id);
    // A missing id and a poisoned map both answer kNotOpen.
    if (!source) return std::unexpected(std::string(kNotOpen));
    held = held_by(open.entries());
  }
  // The source pointer outlives the map lock; the work lock held above is what keeps its
  // connection from being used or replaced meanwhile.
  if (auto copied = corv::db::copy_as_plain_sqlite(*source, path, held); !copied) {
    return std::unexpected(corv::db::db_error_text(copied.error()));
  }
  return std::optional<std::string>(display_name(path));
}

Outcome<std::vector<corv::db::Finding>> check_integrity(Host& host, const Frame& frame,
                                                        TaskTurn& turn) {
  auto args = frame.args(arg::text("id"));
  if (!args) return std::unexpected(args.error());
  const auto& [id] = *args;
  // No dialog here, so the turn is taken as soon as the arguments are read.
  turn.take();
  // The file's work lock is held for the whole check: its own lane waits, no other.
  return with_open_database(host, id,
                            [](corv::db::OpenDb& db) -> Outcome<std::vector<corv::db::Finding>> {
                              // Runs inside with_open_database, which holds the file's work lock
                              // for the whole check.
                              return corv::db::integrity_findings(db.connection.get());
                            });
}

Outcome<std::optional<wire::ImportPlan>> plan_import(Host& host, const Frame& frame,
                                                     TaskTurn& turn) {
  auto args = frame.args(arg::text("id"), arg::text("table"));
  if (!args) return std::unexpected(args.error());
  const auto& [id, table] = *args;
  auto choice = ask_for_file(host, dialog_request(DialogCommand::PlanImport));
  if (!choice) return std::unexpected(std::move(choice.error()));
  if (!*choice) return std::nullopt;
  turn.take();
  // The chosen path goes unchanged to plan_import_file together with the target table.
  return plan_import_file(host, id, table, **choice);
}

Outcome<std::optional<wire::ImportPlan>> plan_import_new(Host& host, const Frame& frame,
                                                         TaskTurn& turn) {
  auto args = frame.args(arg::text("id"));
  if (!args) return std::unexpected(args.error());
  const auto& [id] = *args;
  auto choice = ask_for_file(host, dialog_request(DialogCommand::PlanImportNew));
  if (!choice) return std::unexpected(std::move(choice.error()));
  if (!*choice) return std::nullopt;
  turn.take();
  // Same as plan_import, but without a table argument.
  return plan_import_new_file(host, id, **choice);
}

Outcome<std::optional<wire::ExportSummary>> export_csv(Host& host, const Frame& frame,
                                                       TaskTurn& turn) {
  auto args =
      frame.args(arg::text("id"), arg::text("sql"), arg::text("suggested"), arg::boolean("wkt"));
  if (!args) return std::unexpected(args.error());
  const auto& [id, sql, suggested, wkt] = *args;
  auto choice = ask_for_file(host, dialog_request(DialogCommand::ExportCsv, suggested));
  if (!choice) return std::unexpected(std::move(choice.error()));
  if (!*choice) return std::nullopt;
  turn.take();
  const std::filesystem::path& file = **choice;
  // The file's work lock is held until the file is closed: its own lane waits.
  return with_open_database(
      host, id, [&](corv::db::OpenDb& db) -> Outcome<std::optional<wire::ExportSummary>> {
        auto counts =
            corv::db::export_csv_file(db.connection.get(), sql, file, wkt, held_files(host));
        if (!counts) return std::unexpected(corv::db::db_error_text(counts.error()));
        // The answer is the file path as lossy UTF-8 plus the row, described-blob and WKT-geometry
        // counts.
        return wire::ExportSummary{corv::text::lossy_utf8(file.string()), counts->rows,
                                   counts->described_blobs, counts->wkt_geometries};
      });
}

namespace {

// The account calls run whole on the task pool: the settings file is resolved there
// too, and its failure is the call's answer.
template <class Call>
auto with_settings_file(Call call) -> decltype(call(std::filesystem::path())) {
  // If the settings path cannot be resolved, that error is the whole answer and the call never
  // runs.
  auto file = corv::signin::settings_path(context::kAppIdentifier);
  if (!file) return std::unexpected(std::move(file.error()));
  return call(*file);
}

Outcome<wire::AccountResponse> account_read(std::string_view path, bool forget_on_401) {
  return with_settings_file(
      [&](const std::filesystem::path& file) -> Outcome<wire::AccountResponse> {
        // The status and body are passed on as they are; only a transport failure becomes an
        // error.
        auto reply = corv::signin::account_get(file, path, forget_on_401);
        if (!reply) return std::unexpected(std::move(reply.error()));
        return wire::AccountResponse{reply->status, std::move(reply->body)};
      });
}

Outcome<Nothing> nothing_or_error(std::expected<void, std::string> result) {
  // Turns a void result into Nothing, so the account commands share the Outcome shape.
  if (!result) return std::unexpected(std::move(result.error()));
  return Nothing{};
}

}  // namespace

Outcome<Nothing> account_exchange(Host&, const Frame& frame) {
  auto args = frame.args(arg::text("code"), arg::text("verifier"));
  if (!args) return std::unexpected(args.error());
  const auto& [code, verifier] = *args;
  return with_settings_file([&](const std::filesystem::path& file) {
    // The code and verifier go to exchange_token unchanged; the command has no reply beyond
    // success or the error text.
    return nothing_or_error(corv::signin::exchange_token(file, code, verifier));
  });
}

Outcome<wire::AccountResponse> account_whoami(Host&, const Frame&) {
  // whoami passes true for forget_on_401, destinations passes false; the two calls differ only in
  // that and the path.
  return account_read("/api/whoami/", /*forget_on_401=*/true);
}

Outcome<wire::AccountResponse> account_destinations(Host&, const Frame&) {
  return account_read("/api/destinations/", /*forget_on_401=*/false);
}

Outcome<Nothing> account_sign_out(Host&, const Frame&) {
  // Signing out takes no arguments; only the settings file path is used.
  return with_settings_file([](const std::filesystem::path& file) {
    return nothing_or_error(corv::signin::sign_out(file));
  });
}

}  // namespace quillet::commands
