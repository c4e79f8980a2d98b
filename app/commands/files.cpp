#include <sys/stat.h>

#include "commands.hpp"
#include "corv/db/file_shape.hpp"
#include "corv/db/file_writes.hpp"
#include "corv/db/geopackage.hpp"
#include "corv/db/integrity.hpp"
#include "corv/db/open_db.hpp"
#include "corv/db/project.hpp"
#include "corv/db/recovery.hpp"
#include "corv/db/schema.hpp"
#include "corv/platform/reveal.hpp"
#include "corv/signin/recent.hpp"
#include "corv/text/utf8.hpp"
#include "quillet/dialogs.hpp"
#include "quillet/ids.hpp"
#include "quillet/paths.hpp"

namespace quillet::commands {
namespace {

// A GeoPackage read that fails leaves its list empty; the open goes on.
template <class T>
std::vector<T> or_empty(std::expected<std::vector<T>, corv::db::DbError> list) {
  return list ? std::move(*list) : std::vector<T>();
}

// The part of the last component after its last "." (none for a name whose only
// "." leads it), ASCII lower-cased; none when it is not UTF-8.
std::optional<std::string> extension_of(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  std::string ext = name.substr(dot + 1);
  if (!corv::text::is_valid_utf8(ext)) return std::nullopt;
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext;
}

// A project or workspace by its extension, or a database file that says it is one.
bool launchable(const std::filesystem::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const auto ext = extension_of(path);
  if (!ext) return false;
  if (*ext == "quil") return true;
  if (*ext == "db" || *ext == "gpkg" || *ext == "sqlite" || *ext == "sqlite3") {
    return corv::db::file_shape_of(path) == corv::db::FileShape::Database;
  }
  return false;
}

}  // namespace

Outcome<std::optional<wire::ChosenFile>> pick_database(Host& host, const Frame&, TaskTurn& turn) {
  auto choice = ask_for_file(host, turn, dialog_request(DialogCommand::PickDatabase));
  if (!choice) return std::unexpected(std::move(choice.error()));
  if (!*choice) return std::nullopt;
  if (auto turned = turn.take(); !turned) return std::unexpected(std::move(turned.error()));
  const std::filesystem::path& path = **choice;
  wire::ChosenFile chosen{new_id(), display_name(path)};
  auto paths = host.maps.paths.lock();
  if (paths.poisoned()) return std::unexpected(std::string(kPathsUnknown));
  paths.insert(chosen.id, path);
  return chosen;
}

Outcome<std::optional<wire::ChosenFile>> launch_workspace(Host& host, const Frame&) {
  for (const std::string& argument : host.arguments) {
    const std::filesystem::path path(argument);
    if (!launchable(path)) continue;
    wire::ChosenFile chosen{new_id(), display_name(path)};
    auto paths = host.maps.paths.lock();
    // A poisoned map leaves the file unfiled; its id then answers as not open.
    if (!paths.poisoned()) paths.insert(chosen.id, path);
    return std::optional<wire::ChosenFile>(std::move(chosen));
  }
  return std::optional<wire::ChosenFile>();
}

Outcome<std::string> file_shape(Host& host, const Frame& frame) {
  auto args = frame.args(arg::text("id"));
  if (!args) return std::unexpected(args.error());
  const auto& [id] = *args;
  auto path = chosen_path(host, id);
  if (!path) return std::unexpected(std::move(path.error()));
  return std::string(corv::db::file_shape_text(corv::db::file_shape_of(*path)));
}

Outcome<wire::DatabaseInfo> open_database(Host& host, const Frame& frame) {
  auto args = frame.args(arg::text("id"), arg::boolean("editing"));
  if (!args) return std::unexpected(args.error());
  const auto& [id, editing] = *args;

  auto chosen = chosen_path(host, id);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  const std::filesystem::path& path = *chosen;
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(display_name(path) + " is not there");
  // The file the id names, taken when its first open arrived (its lane is that file's):
  // that one is opened, or none. None was there then.
  const auto file = host.maps.identities.copy(id);
  if (!file) return std::unexpected(display_name(path) + " is not there");

  // All file and database work happens with no map held.
  auto db = corv::db::open_file(
      path, editing ? corv::db::OpenMode::Edit : corv::db::OpenMode::Browse, file);
  if (!db) return std::unexpected(corv::db::db_error_text(db.error()));
  sqlite3* connection = db->connection.get();
  auto objects = corv::db::list_schema_objects(connection);
  if (!objects) return std::unexpected(corv::db::db_error_text(objects.error()));

  wire::DatabaseInfo info;
  info.id = id;
  info.name = display_name(path);
  if (db->read_only) info.read_only = std::string(corv::db::read_only_reason_text(*db->read_only));
  info.geopackage = db->geopackage;
  info.objects = std::move(*objects);
  if (db->geopackage) {
    info.layers = or_empty(corv::db::list_layers(connection));
    info.findings = or_empty(corv::db::geopackage_findings(connection));
    info.format_tables = or_empty(corv::db::list_format_tables(connection));
  }
  info.project_tables = corv::db::project_tables(connection);
  info.project = corv::db::is_project(connection);
  if (db->recovered_copy) {
    info.recovered = corv::db::recovery_sentence(path, corv::db::Recovery{*db->recovered_copy});
  }

  // A failure to remember the file is no failure of the open.
  (void)corv::signin::record_recent("quillet", path, info.name);

  // Whatever was open under the id is closed once the map is let go, and no task is
  // using it meanwhile.
  const auto work = host.files.hold(id);
  std::optional<corv::db::OpenDb> replaced;
  auto open = host.maps.open.lock();
  if (open.poisoned()) return std::unexpected(std::string(kOpenUnknown));
  replaced = open.remove(id);
  open.insert(id, std::move(*db));
  return info;
}

Outcome<Nothing> close_database(Host& host, const Frame& frame) {
  auto args = frame.args(arg::text("id"));
  if (!args) return std::unexpected(args.error());
  const auto& [id] = *args;
  // Waits only for a task that uses this file; its own lane's reads, and its integrity
  // check, were stopped when the close arrived.
  const auto work = host.files.hold(id);
  std::optional<corv::db::OpenDb> closed;  // closed once the map is let go
  auto open = host.maps.open.lock();
  if (open.poisoned()) return std::unexpected(std::string(kNotOpen));
  closed = open.remove(id);  // an id that is not open is no error
  return Nothing{};
}

Outcome<std::optional<std::string>> save_as_sqlite(Host& host, const Frame& frame, TaskTurn& turn) {
  auto args = frame.args(arg::text("id"), arg::text("suggested"));
  if (!args) return std::unexpected(args.error());
  const auto& [id, suggested] = *args;
  auto choice = ask_for_file(host, turn, dialog_request(DialogCommand::SaveAsSqlite, suggested));
  if (!choice) return std::unexpected(std::move(choice.error()));
  if (!*choice) return std::nullopt;
  if (auto turned = turn.take(); !turned) return std::unexpected(std::move(turned.error()));
  const std::filesystem::path& path = **choice;
  // Held for the whole copy: the source's connection serves this copy alone.
  const auto work = host.files.hold(id);
  corv::db::OpenDb* source = nullptr;
  std::vector<corv::posix::HeldName> held;
  {
    auto open = host.maps.open.lock();
    if (open.poisoned()) return std::unexpected(std::string(kNotOpen));
    source = open.find(id);
    if (!source) return std::unexpected(std::string(kNotOpen));
    held = held_by(open.entries());
  }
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
  if (auto turned = turn.take(); !turned) return std::unexpected(std::move(turned.error()));
  // The file's work lock is held for the whole check: its own lane waits, no other. A
  // close of the file or a newer page stops it; the findings of a check cut short
  // would only say it could not finish, so a stopped check answers that it was stopped.
  return with_open_read(
      host, id,
      [](corv::db::OpenDb& db) -> Outcome<std::vector<corv::db::Finding>> {
        return corv::db::integrity_findings(db.connection.get());
      },
      kNotOpen, WhenStopped::Always);
}

Outcome<Nothing> reveal_in_folder(Host& host, const Frame& frame) {
  auto args = frame.args(arg::text("id"));
  if (!args) return std::unexpected(args.error());
  const auto& [id] = *args;
  // Copied out first: the file manager is started with no map held.
  auto path = chosen_path(host, id);
  if (!path) return std::unexpected(std::move(path.error()));
  if (auto shown = corv::platform::reveal_path(*path); !shown)
    return std::unexpected(std::move(shown.error()));
  return Nothing{};
}

}  // namespace quillet::commands
