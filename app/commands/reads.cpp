#include "commands.hpp"

namespace quillet::commands {

Outcome<corv::db::RowsPage> read_rows(Host&, const Frame& frame) {
  auto args = frame.args(arg::text("id"), arg::text("object"), arg::integer("offset"),
                         arg::integer("limit"), arg::optional_text("order"),
                         arg::optional_boolean("descending"));
  if (!args) return std::unexpected(args.error());
  return not_built(frame);
}

Outcome<std::int64_t> count_rows(Host&, const Frame& frame) {
  auto args = frame.args(arg::text("id"), arg::text("object"));
  if (!args) return std::unexpected(args.error());
  return not_built(frame);
}

Outcome<std::vector<corv::db::DatabaseObject>> list_objects(Host&, const Frame& frame) {
  auto args = frame.args(arg::text("id"));
  if (!args) return std::unexpected(args.error());
  return not_built(frame);
}

Outcome<wire::FileFacts> file_facts(Host&, const Frame& frame) {
  auto args = frame.args(arg::text("id"));
  if (!args) return std::unexpected(args.error());
  return not_built(frame);
}

Outcome<std::vector<corv::db::ForeignKey>> foreign_keys(Host&, const Frame& frame) {
  auto args = frame.args(arg::text("id"), arg::text("table"));
  if (!args) return std::unexpected(args.error());
  return not_built(frame);
}

Outcome<corv::db::RowsPage> follow_key(Host&, const Frame& frame) {
  auto args = frame.args(arg::text("id"), arg::text("table"), arg::text("column"),
                         arg::literal("value"), arg::integer("limit"));
  if (!args) return std::unexpected(args.error());
  return not_built(frame);
}

Outcome<corv::db::QueryResult> run_query(Host&, const Frame& frame) {
  auto args = frame.args(arg::text("id"), arg::text("sql"), arg::integer("limit"));
  if (!args) return std::unexpected(args.error());
  return not_built(frame);
}

}  // namespace quillet::commands
