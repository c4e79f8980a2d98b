#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common.hpp"
#include "corv/db/layer_records.hpp"
#include "corv/db/records.hpp"
#include "quillet/frame.hpp"
#include "quillet/host.hpp"
#include "quillet/task_turn.hpp"
#include "quillet/wire/records.hpp"
#include "quillet/wire/write.hpp"

// The bodies of the program's commands, by feature, each group in its own file. Each
// reads its own arguments through the frame, in the order the page's contract lists
// them, and gives its result or one error sentence. A body that takes a TaskTurn runs
// whole on the task pool: it may wait for a dialog, and takes its turn before it
// touches anything another command can see.
namespace quillet::commands {

// Files (files.cpp, files_recent.cpp): choosing, opening and closing, the recent list,
// a plain copy, the integrity check, the file manager.
Outcome<std::optional<wire::ChosenFile>> pick_database(Host&, const Frame&, TaskTurn&);
Outcome<std::optional<wire::ChosenFile>> launch_workspace(Host&, const Frame&);
Outcome<std::string> file_shape(Host&, const Frame&);
Outcome<wire::DatabaseInfo> open_database(Host&, const Frame&);
Outcome<Nothing> close_database(Host&, const Frame&);
Outcome<std::vector<wire::RecentDatabase>> recent_databases(Host&, const Frame&);
Outcome<wire::ChosenFile> open_recent_database(Host&, const Frame&);
Outcome<std::optional<std::string>> save_as_sqlite(Host&, const Frame&, TaskTurn&);
Outcome<std::vector<corv::db::Finding>> check_integrity(Host&, const Frame&, TaskTurn&);
Outcome<Nothing> reveal_in_folder(Host&, const Frame&);
// "r" and 16 hex digits of a hash of the path: the page is handed keys, never paths.
std::string recent_key(const std::filesystem::path& path);
// The path's folder for display, the home folder written "~".
std::string recent_place(const std::filesystem::path& path);

// Reads (reads.cpp): rows, counts, the schema, keys and the console (whose Vacuum tile
// rebuilds the file).
Outcome<corv::db::RowsPage> read_rows(Host&, const Frame&);
Outcome<std::int64_t> count_rows(Host&, const Frame&);
Outcome<std::vector<corv::db::DatabaseObject>> list_objects(Host&, const Frame&);
Outcome<wire::FileFacts> file_facts(Host&, const Frame&);
Outcome<std::vector<corv::db::ForeignKey>> foreign_keys(Host&, const Frame&);
Outcome<corv::db::RowsPage> follow_key(Host&, const Frame&);
Outcome<corv::db::QueryResult> run_query(Host&, const Frame&);

// Editing (editing.cpp): opening a file for editing, staging changes, applying and
// discarding them.
Outcome<std::optional<std::string>> enable_editing(Host&, const Frame&);
Outcome<wire::Written> stage_change(Host&, const Frame&);
Outcome<wire::StagingPreview> discard_changes(Host&, const Frame&);
Outcome<wire::UnstageResult> unstage_last(Host&, const Frame&);
Outcome<std::string> apply_changes(Host&, const Frame&);

// Imports and exports (import_export.cpp): CSV import plans, their matching, applying
// and discarding, and CSV export.
Outcome<std::optional<wire::ImportPlan>> plan_import(Host&, const Frame&, TaskTurn&);
Outcome<std::optional<wire::ImportPlan>> plan_import_new(Host&, const Frame&, TaskTurn&);
Outcome<wire::ImportPlan> plan_import_matched(Host&, const Frame&);
Outcome<wire::ImportPlan> plan_import_held_new(Host&, const Frame&);
Outcome<std::string> apply_import(Host&, const Frame&);
Outcome<Nothing> discard_import(Host&, const Frame&);
Outcome<std::optional<wire::ExportSummary>> export_csv(Host&, const Frame&, TaskTurn&);

// Projects and workspaces (projects.cpp): a new project, its saved queries, and
// workspace packages.
Outcome<std::optional<wire::ChosenFile>> new_project(Host&, const Frame&, TaskTurn&);
Outcome<std::vector<corv::db::SavedQuery>> save_query(Host&, const Frame&);
Outcome<std::vector<corv::db::SavedQuery>> list_queries(Host&, const Frame&);
Outcome<std::optional<wire::OpenedWorkspace>> open_workspace(Host&, const Frame&, TaskTurn&);
Outcome<wire::OpenedWorkspace> read_workspace(Host&, const Frame&);
Outcome<std::optional<wire::SavedWorkspace>> save_workspace(Host&, const Frame&, TaskTurn&);

// Layers (layers.cpp): a GeoPackage layer's features and a column's values.
Outcome<wire::Written> read_layer(Host&, const Frame&);
Outcome<std::vector<corv::db::LayerValue>> read_layer_values(Host&, const Frame&);

// Suite services (suite_services.cpp): settings, updates, the title bar, the name in
// saved documents, the browser, About and the account.
Outcome<Nothing> set_setting(Host&, const Frame&);
Outcome<Json> get_setting(Host&, const Frame&);
Outcome<bool> can_update_in_place(Host&, const Frame&);
Outcome<bool> package_managed(Host&, const Frame&);
Outcome<bool> titlebar_default(Host&, const Frame&);
Outcome<Nothing> titlebar_install(Host&, const Frame&);
Outcome<Nothing> titlebar_set_max_button(Host&, const Frame&);
Outcome<bool> titlebar_max_hovered(Host&, const Frame&);
Outcome<wire::TitlebarAppearance> titlebar_appearance(Host&, const Frame&);
Outcome<bool> name_in_documents_get(Host&, const Frame&);
Outcome<std::optional<std::string>> name_in_documents_preview(Host&, const Frame&);
Outcome<Nothing> name_in_documents_set(Host&, const Frame&);
Outcome<Nothing> open_in_browser(Host&, const Frame&);
Outcome<wire::AboutInfo> about_info(Host&, const Frame&);
Outcome<Nothing> account_exchange(Host&, const Frame&);
Outcome<wire::AccountResponse> account_whoami(Host&, const Frame&);
Outcome<wire::AccountResponse> account_destinations(Host&, const Frame&);
Outcome<Nothing> account_sign_out(Host&, const Frame&);

}  // namespace quillet::commands
