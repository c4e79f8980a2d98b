#include <sys/stat.h>

#include "commands.hpp"
#include "corv/db/file_shape.hpp"
#include "corv/db/saved_queries.hpp"
#include "corv/db/timestamps.hpp"
#include "corv/text/utf8.hpp"
#include "quillet/ids.hpp"
#include "quillet/paths.hpp"
#include "quillet/project_writes.hpp"

namespace quillet::commands {
namespace {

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

Outcome<std::vector<corv::db::SavedQuery>> save_query(Host& host, const Frame& frame) {
  auto args = frame.args(arg::text("id"), arg::text("name"), arg::text("sql"));
  if (!args) return std::unexpected(args.error());
  const auto& [id, name, sql] = *args;
  return with_open_database(
      host, id, [&](corv::db::OpenDb& db) -> Outcome<std::vector<corv::db::SavedQuery>> {
        // Stored exactly as sent: the page trims the name and sends no empty one.
        if (auto stored = corv::db::store_saved_query(db, name, sql, corv::db::unix_seconds_now());
            !stored) {
          return std::unexpected(corv::db::db_error_text(stored.error()));
        }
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

Outcome<wire::OpenedWorkspace> register_workspace(Host& host, corv::db::ReadWorkspace read,
                                                  std::string_view poisoned) {
  wire::OpenedWorkspace opened;
  opened.queries = std::move(read.workspace.queries);
  opened.problem = std::move(read.problem);
  auto paths = host.maps.paths.lock();
  if (paths.poisoned()) return std::unexpected(std::string(poisoned));
  for (const std::string& text : read.workspace.databases) {
    const std::filesystem::path path(text);
    struct stat st{};
    // A folder, a FIFO or a device under a listed name is no database to open.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      ++opened.missing;
      continue;
    }
    wire::ChosenFile chosen{new_id(), display_name(path)};
    paths.insert(chosen.id, path);
    opened.databases.push_back(std::move(chosen));
  }
  return opened;
}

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

Outcome<std::string> file_shape(Host& host, const Frame& frame) {
  auto args = frame.args(arg::text("id"));
  if (!args) return std::unexpected(args.error());
  const auto& [id] = *args;
  auto path = chosen_path(host, id);
  if (!path) return std::unexpected(std::move(path.error()));
  return std::string(corv::db::file_shape_text(corv::db::file_shape_of(*path)));
}

}  // namespace quillet::commands
