/*
 * Reads one column of a layer, each value paired with its feature's id. It first confirms the
 * table is registered in gpkg_geometry_columns, then that the column is one of the table's own,
 * and only then puts the column name into a query. That query orders by the same id expression the
 * feature reader uses, and stops after `limit` rows.
 */
#include "corv/db/layer_values.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "corv/db/quote.hpp"
#include "corv/db/rows.hpp"
#include "corv/db/sql.hpp"
#include "feature_id.hpp"

namespace corv::db {

// Under SQLite's LIMIT rules, a negative `limit` returns every row, and zero returns none.
std::expected<std::vector<LayerValue>, DbError> read_layer_column_values(sqlite3* db,
                                                                         std::string_view layer,
                                                                         std::string_view column,
                                                                         std::int64_t limit) {
  const std::string_view layer_param[] = {layer};
  // A lookup that cannot run (no gpkg_geometry_columns) refuses the same way.
  const auto registered = query_integer(
      db, "SELECT count(*) FROM gpkg_geometry_columns WHERE table_name = ?1", layer_param);
  if (!registered || *registered <= 0) {
    return std::unexpected(message_error(
        std::string(layer) +
        " is not a layer: it has no geometry column registered in gpkg_geometry_columns"));
  }

  auto names = collect_rows(db, "PRAGMA table_info(" + quote_identifier(layer) + ")", {},
                            [](sqlite3_stmt* s) { return column_utf8(s, 1); });
  if (!names) return std::unexpected(std::move(names.error()));
  // The name must match a listed column exactly, so a name that differs only in case is refused.
  if (std::find(names->begin(), names->end(), column) == names->end()) {
    return std::unexpected(
        message_error(std::string(layer) + " has no column named " + std::string(column)));
  }

  // The same ids as the layer's features, so values land on the features they belong to.
  const auto id = feature_id(db, layer);
  if (!id) return std::unexpected(id.error());
  // The rows are ordered by the same id expression as the whole-layer feature read, so both reads
  // walk the rows in the same order.
  auto values = prepare(db, "SELECT " + id->sql + ", " + quote_identifier(column) + " FROM " +
                                quote_identifier(layer) + " ORDER BY " + id->sql + " LIMIT ?1");
  if (!values) return std::unexpected(std::move(values.error()));
  if (auto bound = bind_integer(values->get(), 1, limit); !bound) {
    return std::unexpected(std::move(bound.error()));
  }
  return collect_rows(values->get(), [](sqlite3_stmt* s) -> std::expected<LayerValue, DbError> {
    auto fid = column_integer(s, 0);
    if (!fid) return std::unexpected(std::move(fid.error()));
    return LayerValue{*fid, value_from_sql(s, 1)};
  });
}

}  // namespace corv::db
