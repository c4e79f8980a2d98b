#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corv/db/error.hpp"
#include "corv/db/layer_records.hpp"
#include "corv/db/records.hpp"
#include "corv/db/workspace.hpp"
#include "quillet/frame.hpp"
#include "quillet/host.hpp"
#include "quillet/task_turn.hpp"
#include "quillet/wire/records.hpp"
#include "quillet/wire/write.hpp"

// The bodies of the program's commands. Each reads its own arguments through the
// frame, in the order the page's contract lists them, and gives its result or one
// error sentence.
namespace quillet::commands {

template <class R>
using Outcome = std::expected<R, std::string>;
using wire::Nothing;

// A database-layer result as a command's answer: its error becomes its sentence.
template <class T>
Outcome<T> answer(std::expected<T, corv::db::DbError> result) {
  if (!result) return std::unexpected(corv::db::db_error_text(result.error()));
  return std::move(*result);
}

// The open database of the id, found with the open-databases map held for the lookup
// alone. The caller holds the file's work lock (host.files), which keeps the record
// as found until it lets go. A poisoned map answers `unusable`'s sentence, an id that
// is not open the not-open one.
Outcome<corv::db::OpenDb*> find_open(Host& host, std::string_view id,
                                     std::string_view unusable = kNotOpen);

// Runs `use` on the open database of the id while the file's work lock is held.
// An id that is not open, or a map left unusable, answers `unusable`'s sentence.
template <class Use>
auto with_open_database(Host& host, std::string_view id, Use use,
                        std::string_view unusable = kNotOpen)
    -> decltype(use(std::declval<corv::db::OpenDb&>())) {
  const auto work = host.files.hold(id);
  auto db = find_open(host, id, unusable);
  if (!db) return std::unexpected(std::move(db.error()));
  return use(**db);
}

// Files each listed database that is there (a regular file) under a fresh id and
// counts the others; a poisoned chosen-paths map answers `poisoned`.
Outcome<wire::OpenedWorkspace> register_workspace(Host& host, corv::db::ReadWorkspace read,
                                                  std::string_view poisoned);

// The file chosen under the id.
Outcome<std::filesystem::path> chosen_path(Host& host, std::string_view id);

// Open, close, unlock.
Outcome<wire::DatabaseInfo> open_database(Host&, const Frame&);
Outcome<Nothing> close_database(Host&, const Frame&);
Outcome<std::optional<std::string>> enable_editing(Host&, const Frame&);

// Reads.
Outcome<corv::db::RowsPage> read_rows(Host&, const Frame&);
Outcome<std::int64_t> count_rows(Host&, const Frame&);
Outcome<std::vector<corv::db::DatabaseObject>> list_objects(Host&, const Frame&);
Outcome<wire::FileFacts> file_facts(Host&, const Frame&);
Outcome<std::vector<corv::db::ForeignKey>> foreign_keys(Host&, const Frame&);
Outcome<corv::db::RowsPage> follow_key(Host&, const Frame&);
Outcome<corv::db::QueryResult> run_query(Host&, const Frame&);

// Staging.
Outcome<wire::Written> stage_change(Host&, const Frame&);
Outcome<wire::StagingPreview> discard_changes(Host&, const Frame&);
Outcome<wire::UnstageResult> unstage_last(Host&, const Frame&);
Outcome<std::string> apply_changes(Host&, const Frame&);

// Imports that wait for the person.
Outcome<wire::ImportPlan> plan_import_file(Host&, std::string_view id, std::string_view table,
                                           const std::filesystem::path& file);
Outcome<wire::ImportPlan> plan_import_new_file(Host&, std::string_view id,
                                               const std::filesystem::path& file);
Outcome<wire::ImportPlan> plan_import_matched(Host&, const Frame&);
Outcome<wire::ImportPlan> plan_import_held_new(Host&, const Frame&);
Outcome<std::string> apply_import(Host&, const Frame&);
Outcome<Nothing> discard_import(Host&, const Frame&);

// Projects and workspaces.
Outcome<std::vector<corv::db::SavedQuery>> save_query(Host&, const Frame&);
Outcome<std::vector<corv::db::SavedQuery>> list_queries(Host&, const Frame&);
Outcome<std::optional<wire::ChosenFile>> launch_workspace(Host&, const Frame&);
Outcome<wire::OpenedWorkspace> read_workspace(Host&, const Frame&);
Outcome<std::string> file_shape(Host&, const Frame&);

// Layers.
Outcome<wire::Written> read_layer(Host&, const Frame&);
Outcome<std::vector<corv::db::LayerValue>> read_layer_values(Host&, const Frame&);

// Suite services.
Outcome<Nothing> set_setting(Host&, const Frame&);
Outcome<Json> get_setting(Host&, const Frame&);
Outcome<bool> can_update_in_place(Host&, const Frame&);
Outcome<bool> titlebar_default(Host&, const Frame&);
Outcome<Nothing> titlebar_install(Host&, const Frame&);
Outcome<Nothing> titlebar_set_max_button(Host&, const Frame&);
Outcome<bool> titlebar_max_hovered(Host&, const Frame&);
Outcome<wire::TitlebarAppearance> titlebar_appearance(Host&, const Frame&);
Outcome<bool> name_in_documents_get(Host&, const Frame&);
Outcome<std::optional<std::string>> name_in_documents_preview(Host&, const Frame&);
Outcome<Nothing> name_in_documents_set(Host&, const Frame&);
Outcome<Nothing> reveal_in_folder(Host&, const Frame&);
Outcome<Nothing> open_in_browser(Host&, const Frame&);
Outcome<bool> package_managed(Host&, const Frame&);
Outcome<wire::AboutInfo> about_info(Host&, const Frame&);

// Recent databases.
// "r" and 16 hex digits of a hash of the path: the page is handed keys, never paths.
std::string recent_key(const std::filesystem::path& path);
// The path's folder for display, the home folder written "~".
std::string recent_place(const std::filesystem::path& path);
Outcome<std::vector<wire::RecentDatabase>> recent_databases(Host&, const Frame&);
Outcome<wire::ChosenFile> open_recent_database(Host&, const Frame&);

// Task-run: each runs whole on the task pool.
Outcome<std::optional<wire::ChosenFile>> pick_database(Host&, const Frame&, TaskTurn&);
Outcome<std::optional<wire::ChosenFile>> new_project(Host&, const Frame&, TaskTurn&);
Outcome<std::optional<wire::OpenedWorkspace>> open_workspace(Host&, const Frame&, TaskTurn&);
Outcome<std::optional<wire::SavedWorkspace>> save_workspace(Host&, const Frame&, TaskTurn&);
Outcome<std::optional<std::string>> save_as_sqlite(Host&, const Frame&, TaskTurn&);
Outcome<std::vector<corv::db::Finding>> check_integrity(Host&, const Frame&, TaskTurn&);
Outcome<std::optional<wire::ImportPlan>> plan_import(Host&, const Frame&, TaskTurn&);
Outcome<std::optional<wire::ImportPlan>> plan_import_new(Host&, const Frame&, TaskTurn&);
Outcome<std::optional<wire::ExportSummary>> export_csv(Host&, const Frame&, TaskTurn&);
Outcome<Nothing> account_exchange(Host&, const Frame&);
Outcome<wire::AccountResponse> account_whoami(Host&, const Frame&);
Outcome<wire::AccountResponse> account_destinations(Host&, const Frame&);
Outcome<Nothing> account_sign_out(Host&, const Frame&);

// What a read that was stopped answers: kReadStopped when it failed (the stop cut it
// short), or always, for a read whose body passes over failed lookups and could give
// a lesser answer when cut short.
enum class WhenStopped { Failed, Always };

// with_open_database for a read the page may stop waiting for: a command arriving
// that supersedes it interrupts its statements, and it answers kReadStopped.
template <class Use>
auto with_open_read(Host& host, std::string_view id, Use use, std::string_view unusable = kNotOpen,
                    WhenStopped when = WhenStopped::Failed)
    -> decltype(use(std::declval<corv::db::OpenDb&>())) {
  using Result = decltype(use(std::declval<corv::db::OpenDb&>()));
  return with_open_database(
      host, id,
      [&](corv::db::OpenDb& db) -> Result {
        const ReadWatch::Statements statements(host.reads, db.connection.get());
        if (statements.stopped()) return std::unexpected(std::string(kReadStopped));
        auto result = use(db);
        if ((!result || when == WhenStopped::Always) && statements.stopped()) {
          return std::unexpected(std::string(kReadStopped));
        }
        return result;
      },
      unusable);
}

}  // namespace quillet::commands
