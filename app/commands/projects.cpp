#include "commands.hpp"
#include "corv/db/saved_queries.hpp"
#include "corv/db/timestamps.hpp"
#include "quillet/project_writes.hpp"

namespace quillet::commands {

Outcome<std::vector<corv::db::SavedQuery>> save_query(Host& host, const Frame& frame) {
  auto args = frame.args(arg::text("id"), arg::text("name"), arg::text("sql"));
  if (!args) return std::unexpected(args.error());
  const auto& [id, name, sql] = *args;
  return with_open_database(host, id, [&](corv::db::OpenDb& db) -> Outcome<std::vector<corv::db::SavedQuery>> {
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

Outcome<std::optional<wire::ChosenFile>> launch_workspace(Host&, const Frame& frame) {
  return not_built(frame);
}

Outcome<wire::OpenedWorkspace> read_workspace(Host&, const Frame& frame) {
  auto args = frame.args(arg::text("id"));
  if (!args) return std::unexpected(args.error());
  return not_built(frame);
}

Outcome<std::string> file_shape(Host&, const Frame& frame) {
  auto args = frame.args(arg::text("id"));
  if (!args) return std::unexpected(args.error());
  return not_built(frame);
}

}  // namespace quillet::commands
