#include <sys/stat.h>

#include "commands.hpp"
#include "corv/db/before_edit.hpp"
#include "corv/db/geopackage.hpp"
#include "corv/db/open_db.hpp"
#include "corv/db/project.hpp"
#include "corv/db/recovery.hpp"
#include "corv/db/schema.hpp"
#include "corv/signin/recent.hpp"
#include "quillet/paths.hpp"

namespace quillet::commands {
namespace {

// A GeoPackage read that fails leaves its list empty; the open goes on.
template <class T>
std::vector<T> or_empty(std::expected<std::vector<T>, corv::db::DbError> list) {
  return list ? std::move(*list) : std::vector<T>();
}

}  // namespace

Outcome<wire::DatabaseInfo> open_database(Host& host, const Frame& frame) {
  auto args = frame.args(arg::text("id"), arg::boolean("editing"));
  if (!args) return std::unexpected(args.error());
  const auto& [id, editing] = *args;

  auto chosen = chosen_path(host, id);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  const std::filesystem::path& path = *chosen;
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(display_name(path) + " is not there");

  // All file and database work happens with no map held.
  auto db =
      corv::db::open_file(path, editing ? corv::db::OpenMode::Edit : corv::db::OpenMode::Browse);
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
  // Waits only for a task that uses this file; its own lane's reads were stopped when
  // the close arrived.
  const auto work = host.files.hold(id);
  std::optional<corv::db::OpenDb> closed;  // closed once the map is let go
  auto open = host.maps.open.lock();
  if (open.poisoned()) return std::unexpected(std::string(kNotOpen));
  closed = open.remove(id);  // an id that is not open is no error
  return Nothing{};
}

Outcome<std::optional<std::string>> enable_editing(Host& host, const Frame& frame) {
  auto args = frame.args(arg::text("id"), arg::boolean("force"));
  if (!args) return std::unexpected(args.error());
  const auto& [id, force] = *args;

  auto chosen = chosen_path(host, id);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  const std::filesystem::path& path = *chosen;
  // Held through the copy and the reopen, so nothing uses the database meanwhile.
  const auto work = host.files.hold(id);
  if (auto found = find_open(host, id, kOpenUnknown); !found)
    return std::unexpected(std::move(found.error()));
  if (auto copy = corv::db::keep_before_edit_copy(path); !copy) {
    return std::unexpected("could not copy the file first: " + copy.error());
  }
  // The old connection closes before the new one opens.
  std::optional<corv::db::OpenDb> old = host.maps.open.lock().remove(id);
  old.reset();
  auto db =
      corv::db::open_file(path, force ? corv::db::OpenMode::ForceEdit : corv::db::OpenMode::Edit);
  if (!db) return std::unexpected(corv::db::db_error_text(db.error()));
  std::optional<std::string> still_read_only;
  if (db->read_only) {
    still_read_only = std::string(corv::db::read_only_reason_text(*db->read_only));
  }
  host.maps.open.lock().insert(id, std::move(*db));
  return still_read_only;
}

}  // namespace quillet::commands
