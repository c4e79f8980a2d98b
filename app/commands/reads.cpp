/*
 * Serves the read commands: row pages, row counts, the schema list, file facts, foreign keys,
 * following a key, and console queries. Each one parses its frame's arguments and then runs a
 * lambda against the database open under the id. Most run through with_open_read; the schema list
 * and file facts go through with_open_database. Row limits are clamped to fixed ranges before any
 * query runs. One exact console request rebuilds a writable file in place, and every other request
 * goes to run_console_query.
 */
#include <algorithm>

#include "commands.hpp"
#include "corv/db/console.hpp"
#include "corv/db/rows.hpp"
#include "corv/db/schema.hpp"
#include "corv/db/vacuum.hpp"

namespace quillet::commands {
namespace {

// The largest page that read_rows and follow_key will ask for; see page_limit.
constexpr std::int64_t kMostRows = 1000;
// The largest number of rows a console query may return, whatever limit the page sends.
constexpr std::int64_t kMostConsoleRows = 5000;

// The Vacuum tile's own request. Only this exact form rebuilds the file, and only
// on a file open for writing; the console itself never writes.
constexpr std::string_view kVacuumTile = "VACUUM";
// The text alone is not enough: the limit must also be exactly 1. A VACUUM typed with any other
// limit runs as an ordinary console query.
constexpr std::int64_t kVacuumTileLimit = 1;

// Keeps a page between 1 and kMostRows: a limit of 0 or less reads one row, and a limit of 5000
// reads 1000.
std::int64_t page_limit(std::int64_t limit) {
  return std::clamp<std::int64_t>(limit, 1, kMostRows);
}

}  // namespace

Outcome<corv::db::RowsPage> read_rows(Host& host, const Frame& frame) {
  auto args = frame.args(arg::text("id"), arg::text("object"), arg::integer("offset"),
                         arg::integer("limit"), arg::optional_text("order"),
                         arg::optional_boolean("descending"));
  if (!args) return std::unexpected(args.error());
  const auto& [id, object, offset, limit, order, descending] = *args;
  // An order is used only when the page names a column. Descending on its own is ignored, and a
  // missing descending means ascending.
  std::optional<corv::db::RowOrder> by;
  if (order) by = corv::db::RowOrder{*order, descending.value_or(false)};
  return with_open_read(host, id, [&](corv::db::OpenDb& db) {
    // A negative offset is read as 0, so the page starts at the first row.
    return answer(corv::db::read_page(db.connection.get(), object, by, page_limit(limit),
                                      std::max<std::int64_t>(offset, 0)));
  });
}

Outcome<std::int64_t> count_rows(Host& host, const Frame& frame) {
  auto args = frame.args(arg::text("id"), arg::text("object"));
  if (!args) return std::unexpected(args.error());
  const auto& [id, object] = *args;
  return with_open_read(host, id, [&](corv::db::OpenDb& db) {
    return answer(corv::db::row_count(db.connection.get(), object));
  });
}

Outcome<std::vector<corv::db::DatabaseObject>> list_objects(Host& host, const Frame& frame) {
  auto args = frame.args(arg::text("id"));
  if (!args) return std::unexpected(args.error());
  const auto& [id] = *args;
  // The schema list passes kOpenUnknown as its error, where the other calls keep
  // with_open_database's own.
  return with_open_database(
      host, id,
      [&](corv::db::OpenDb& db) {
        return answer(corv::db::list_schema_objects(db.connection.get()));
      },
      kOpenUnknown);
}

Outcome<wire::FileFacts> file_facts(Host& host, const Frame& frame) {
  auto args = frame.args(arg::text("id"));
  if (!args) return std::unexpected(args.error());
  const auto& [id] = *args;
  return with_open_database(host, id, [&](corv::db::OpenDb& db) -> Outcome<wire::FileFacts> {
    // If any of the three reads fails, the call ends with that read's error text; no partial facts
    // are returned.
    auto facts = corv::db::read_file_facts(db);
    if (!facts) return std::unexpected(corv::db::db_error_text(facts.error()));
    auto indexes = corv::db::list_indexes(db.connection.get());
    if (!indexes) return std::unexpected(corv::db::db_error_text(indexes.error()));
    auto triggers = corv::db::list_triggers(db.connection.get());
    if (!triggers) return std::unexpected(corv::db::db_error_text(triggers.error()));
    return wire::FileFacts{std::move(*indexes), std::move(*triggers), std::move(facts->sqlite),
                           std::move(facts->geopackage), facts->bytes};
  });
}

Outcome<std::vector<corv::db::ForeignKey>> foreign_keys(Host& host, const Frame& frame) {
  auto args = frame.args(arg::text("id"), arg::text("table"));
  if (!args) return std::unexpected(args.error());
  const auto& [id, table] = *args;
  return with_open_read(host, id, [&](corv::db::OpenDb& db) {
    return answer(corv::db::table_foreign_keys(db.connection.get(), table));
  });
}

Outcome<corv::db::RowsPage> follow_key(Host& host, const Frame& frame) {
  auto args = frame.args(arg::text("id"), arg::text("table"), arg::text("column"),
                         arg::literal("value"), arg::integer("limit"));
  if (!args) return std::unexpected(args.error());
  const auto& [id, table, column, value, limit] = *args;
  return with_open_read(host, id, [&](corv::db::OpenDb& db) {
    return answer(
        corv::db::rows_by_key(db.connection.get(), table, column, value, page_limit(limit)));
  });
}

Outcome<corv::db::QueryResult> run_query(Host& host, const Frame& frame) {
  auto args = frame.args(arg::text("id"), arg::text("sql"), arg::integer("limit"));
  if (!args) return std::unexpected(args.error());
  const auto& [id, sql, limit] = *args;
  // The console limit is clamped to 1 through kMostConsoleRows before the read, while the tile
  // check below compares the limit as it was sent.
  const auto rows =
      static_cast<std::uint64_t>(std::clamp<std::int64_t>(limit, 1, kMostConsoleRows));
  return with_open_read(host, id, [&](corv::db::OpenDb& db) -> Outcome<corv::db::QueryResult> {
    // On a read-only file the exact tile request falls through to run_console_query like any other
    // text.
    if (sql == kVacuumTile && limit == kVacuumTileLimit && !db.read_only) {
      if (auto done = write_in_place(db, [&] { return corv::db::vacuum_in_place(db); }); !done) {
        return std::unexpected(std::move(done.error()));
      }
      // A finished vacuum answers with an empty result.
      return corv::db::QueryResult{};
    }
    return answer(corv::db::run_console_query(db.connection.get(), sql, rows));
  });
}

}  // namespace quillet::commands
