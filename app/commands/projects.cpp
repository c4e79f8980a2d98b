/*
 * Handles the project and workspace commands: creating a project file, storing and listing saved
 * queries, and opening, reading and saving workspace packages. The dialog commands ask for a file
 * through the task's turn and answer an empty optional when the dialog is dismissed. They call
 * turn.take() before any file work. Databases read from a package pass through register_workspace,
 * which files each regular file under a fresh id in the chosen-paths map and counts the rest as
 * missing. Saving copies what it needs from the open map and lets that map go before it locks the
 * paths map for the write.
 */
#include <sys/stat.h>

#include <cstdio>
#include <set>

#include "commands.hpp"
#include "corv/db/file_writes.hpp"
#include "corv/db/project_properties.hpp"
#include "corv/db/saved_queries.hpp"
#include "corv/db/timestamps.hpp"
#include "corv/db/workspace.hpp"
#include "corv/signin/save_stamp.hpp"
#include "corv/text/shown.hpp"
#include "corv/text/utf8.hpp"
#include "quillet/context/config.hpp"
#include "quillet/dialogs.hpp"
#include "quillet/ids.hpp"
#include "quillet/paths.hpp"
#include "quillet/project_writes.hpp"

namespace quillet::commands {
namespace {

// Files each listed database that is there (a regular file) under a fresh id and
// counts the others; a poisoned chosen-paths map answers `poisoned`.
Outcome<wire::OpenedWorkspace> register_workspace(Host& host, corv::db::ReadWorkspace read,
                                                  std::string_view poisoned) {
  // The package's queries and its read problem pass through as they came; the loop below fills in
  // the databases and the missing count.
  wire::OpenedWorkspace opened;
  opened.queries = std::move(read.workspace.queries);
  opened.problem = std::move(read.problem);
  // The paths lock is taken before the loop and held until the return, so every listed file is
  // filed under one lock. A poisoned map fails the whole call before any path is checked.
  auto paths = host.maps.paths.lock();
  if (paths.poisoned()) return std::unexpected(std::string(poisoned));
  for (const std::string& text : read.workspace.databases) {
    const std::filesystem::path path(text);
    struct stat st{};
    // A folder, a FIFO or a device under a listed name is no database to open.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      // For example, a package listing three names, where one is a folder, one is gone and one is
      // a regular file, gives two missing and one database.
      ++opened.missing;
      continue;
    }
    // Each regular file gets the id from new_id() whether or not its path is already in the map,
    // so one path can end up under two ids.
    wire::ChosenFile chosen{new_id(), display_name(path)};
    paths.insert(chosen.id, path);
    opened.databases.push_back(std::move(chosen));
  }
  return opened;
}

}  // namespace

Outcome<std::optional<wire::ChosenFile>> new_project(Host& host, const Frame&, TaskTurn& turn) {
  auto choice = ask_for_file(host, turn, dialog_request(DialogCommand::NewProject));
  if (!choice) return std::unexpected(std::move(choice.error()));
  // A dismissed dialog is no error: the answer is an empty optional.
  if (!*choice) return std::nullopt;
  // The turn is taken only once a path was chosen; if taking it fails, nothing has been created
  // yet.
  if (auto turned = turn.take(); !turned) return std::unexpected(std::move(turned.error()));
  const std::filesystem::path& path = **choice;
  // A failed create stops here, before any properties are set or any id is filed.
  if (auto made = corv::db::create_project_file(path, held_files(host)); !made) {
    return std::unexpected(corv::db::db_error_text(made.error()));
  }
  const auto stamp =
      corv::signin::save_stamp({context::kAppIdentifier, context::kVersion}, context::kProductName);
  std::optional<std::string_view> saver;
  if (stamp.saver) saver = *stamp.saver;
  // A failure to set the properties is only logged to stderr. The file already exists, so the
  // command still answers with it.
  if (auto set =
          corv::db::set_project_properties(path, stamp.generator, saver, corv::db::timestamp_now());
      !set) {
    const std::string line = "quillet: the new project's properties were not set: " +
                             corv::db::db_error_text(set.error()) + "\n";
    std::fputs(line.c_str(), stderr);
  }
  wire::ChosenFile chosen{new_id(), display_name(path)};
  auto paths = host.maps.paths.lock();
  // The file is filed only after it was made; a poisoned paths map answers kPathsUnknown with the
  // file already on disk.
  if (paths.poisoned()) return std::unexpected(std::string(kPathsUnknown));
  paths.insert(chosen.id, path);
  return chosen;
}

Outcome<std::vector<corv::db::SavedQuery>> save_query(Host& host, const Frame& frame) {
  auto args = frame.args(arg::text("id"), arg::text("name"), arg::text("sql"));
  if (!args) return std::unexpected(args.error());
  const auto& [id, name, sql] = *args;
  // The store runs through write_in_place on the open database. Afterwards the whole saved list is
  // read back, so the page gets every query and not just the new one.
  return with_open_database(
      host, id, [&](corv::db::OpenDb& db) -> Outcome<std::vector<corv::db::SavedQuery>> {
        // Stored exactly as sent: the page trims the name and sends no empty one.
        if (auto stored = write_in_place(db,
                                         [&] {
                                           return corv::db::store_saved_query(
                                               db, name, sql, corv::db::unix_seconds_now());
                                         });
            !stored) {
          return std::unexpected(std::move(stored.error()));
        }
        // Reached only after the store succeeded; a failed store returns above without recording a
        // write.
        record_project_write(host, db);
        return answer(corv::db::list_saved_queries(db.connection.get()));
      });
}

Outcome<std::vector<corv::db::SavedQuery>> list_queries(Host& host, const Frame& frame) {
  auto args = frame.args(arg::text("id"));
  if (!args) return std::unexpected(args.error());
  const auto& [id] = *args;
  return with_open_database(host, id, [&](corv::db::OpenDb& db) {
    return answer(corv::db::list_saved_queries(db.connection.get()));
  });
}

// Unlike read_workspace, the package path comes from a dialog, and a poisoned paths map answers
// kUnknownState rather than kNotOpen.
Outcome<std::optional<wire::OpenedWorkspace>> open_workspace(Host& host, const Frame&,
                                                             TaskTurn& turn) {
  auto choice = ask_for_file(host, turn, dialog_request(DialogCommand::OpenWorkspace));
  if (!choice) return std::unexpected(std::move(choice.error()));
  if (!*choice) return std::nullopt;
  if (auto turned = turn.take(); !turned) return std::unexpected(std::move(turned.error()));
  auto read = corv::db::read_workspace_file((*choice)->native());
  if (!read) return std::unexpected(std::move(read.error()));
  auto opened = register_workspace(host, std::move(*read), kUnknownState);
  if (!opened) return std::unexpected(std::move(opened.error()));
  return std::optional<wire::OpenedWorkspace>(std::move(*opened));
}

// Reads a package already filed under an id and files the databases it lists under fresh ids. The
// chosen path is copied out before the read.
Outcome<wire::OpenedWorkspace> read_workspace(Host& host, const Frame& frame) {
  auto args = frame.args(arg::text("id"));
  if (!args) return std::unexpected(args.error());
  const auto& [id] = *args;
  auto path = chosen_path(host, id);
  if (!path) return std::unexpected(std::move(path.error()));
  // The package is read with no map held, by the path's own bytes.
  auto read = corv::db::read_workspace_file(path->native());
  if (!read) return std::unexpected(std::move(read.error()));
  return register_workspace(host, std::move(*read), kNotOpen);
}

Outcome<std::optional<wire::SavedWorkspace>> save_workspace(Host& host, const Frame& frame,
                                                            TaskTurn& turn) {
  auto args = frame.args(arg::saved_queries("queries"));
  if (!args) return std::unexpected(args.error());
  const auto& [queries] = *args;
  auto choice = ask_for_file(host, turn, dialog_request(DialogCommand::SaveWorkspace));
  if (!choice) return std::unexpected(std::move(choice.error()));
  if (!*choice) return std::nullopt;
  if (auto turned = turn.take(); !turned) return std::unexpected(std::move(turned.error()));
  std::vector<std::string> ids;
  std::vector<corv::posix::HeldName> held;
  {
    // This block copies the ids and held names and then releases the open map before the paths
    // lock is taken, so this function never holds both maps at once.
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
  // Ids are walked in the open map's order, and an id with no chosen path is skipped.
  for (const auto& id : ids) {
    const auto* path = paths.find(id);
    if (path == nullptr) continue;
    std::error_code error;
    // If absolute fails, the lexical path is used; if weakly_canonical fails, the absolute path is
    // used. The canonical form only decides duplicates, while the absolute path is what gets
    // listed. For example, db/a.sqlite and ./db/a.sqlite opened from the same folder normalise to
    // one path, so only the first is listed.
    std::filesystem::path absolute = std::filesystem::absolute(*path, error).lexically_normal();
    if (error) absolute = path->lexically_normal();
    std::filesystem::path same = std::filesystem::weakly_canonical(absolute, error);
    if (error) same = absolute;
    // The first id whose path resolves to a given file decides the text that is listed; later ids
    // for the same file add nothing.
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
  // The answer shows the written path through shown_name and passes on the writer's database list
  // and dropped paths unchanged.
  return std::optional<wire::SavedWorkspace>(wire::SavedWorkspace{
      corv::text::shown_name(written->path), written->databases, written->dropped_paths});
}

}  // namespace quillet::commands
