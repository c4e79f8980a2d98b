/*
 * Reads a SQLite file as a GeoPackage: it tells whether the file is one, lists its layers, reports
 * registry rows that point at nothing, and names the tables that belong to the format rather than
 * to the data. is_geopackage trusts the application id first and otherwise looks for the two core
 * tables. list_layers builds one query over gpkg_contents and joins the geometry and spatial
 * reference tables where they exist. geopackage_findings and list_format_tables both read
 * gpkg_geometry_columns through the same query and row reader. All row reading goes through
 * collect_rows with a small per-row reader that passes on the first column error.
 */
#include "corv/db/geopackage.hpp"

#include <set>
#include <utility>

#include "corv/db/sql.hpp"

namespace corv::db {
namespace {

// Fixed format table names; list_format_tables matches them exactly and case-sensitively against
// sqlite_master names.
constexpr std::string_view kFormatTables[] = {
    "gpkg_spatial_ref_sys",
    "gpkg_contents",
    "gpkg_geometry_columns",
    "gpkg_tile_matrix_set",
    "gpkg_tile_matrix",
    "gpkg_extensions",
    "gpkg_data_columns",
    "gpkg_data_column_constraints",
    "gpkg_metadata",
    "gpkg_metadata_reference",
    "gpkg_2d_gridded_coverage_ancillary",
    "gpkg_2d_gridded_tile_ancillary",
    "gpkgext_relations",
    "gpkg_ogr_contents",
};

// Shared by geopackage_findings and list_format_tables, which both read its rows with
// read_registered.
constexpr std::string_view kRegisteredColumns =
    "SELECT table_name, column_name FROM gpkg_geometry_columns";

struct Registered {
  std::string table;
  std::string column;
};

// Row reader for kRegisteredColumns; the first column that fails to read ends it with that
// column's error.
std::expected<Registered, DbError> read_registered(sqlite3_stmt* s) {
  auto table = column_utf8(s, 0);
  if (!table) return std::unexpected(std::move(table.error()));
  auto column = column_utf8(s, 1);
  if (!column) return std::unexpected(std::move(column.error()));
  return Registered{std::move(*table), std::move(*column)};
}

// Reads one row in the column order of the list_layers query. Identifier and description are
// coalesced to '' in the SQL; srs_id and columns 5 to 9 may be NULL, either because a LEFT JOIN
// found nothing or because the spatial reference table is absent and the query selects literal
// NULLs.
std::expected<Layer, DbError> read_layer_row(sqlite3_stmt* s) {
  Layer layer;
  auto table_name = column_utf8(s, 0);
  if (!table_name) return std::unexpected(std::move(table_name.error()));
  auto data_type = column_utf8(s, 1);
  if (!data_type) return std::unexpected(std::move(data_type.error()));
  auto identifier = column_utf8(s, 2);
  if (!identifier) return std::unexpected(std::move(identifier.error()));
  auto description = column_utf8(s, 3);
  if (!description) return std::unexpected(std::move(description.error()));
  auto srs_id = column_optional_integer(s, 4);
  if (!srs_id) return std::unexpected(std::move(srs_id.error()));
  auto geometry_column = column_optional_utf8(s, 5);
  if (!geometry_column) return std::unexpected(std::move(geometry_column.error()));
  auto geometry_type = column_optional_utf8(s, 6);
  if (!geometry_type) return std::unexpected(std::move(geometry_type.error()));
  auto organization = column_optional_utf8(s, 7);
  if (!organization) return std::unexpected(std::move(organization.error()));
  auto code = column_optional_integer(s, 8);
  if (!code) return std::unexpected(std::move(code.error()));
  auto srs_name = column_optional_utf8(s, 9);
  if (!srs_name) return std::unexpected(std::move(srs_name.error()));
  return Layer{std::move(*table_name),
               std::move(*data_type),
               std::move(*identifier),
               std::move(*description),
               *srs_id,
               std::move(*geometry_column),
               std::move(*geometry_type),
               std::move(*organization),
               *code,
               std::move(*srs_name)};
}

std::expected<std::string, DbError> read_name(sqlite3_stmt* s) { return column_utf8(s, 0); }

}  // namespace

bool is_geopackage(sqlite3* db) {
  const std::int64_t id = query_integer(db, "PRAGMA application_id").value_or(0);
  if (id == kGeoPackageId || id == kGeoPackage10Id) return true;
  const auto both = query_integer(db,
                                  "SELECT count(*) FROM sqlite_master\n"
                                  "       WHERE type='table' AND name IN "
                                  "('gpkg_contents','gpkg_spatial_ref_sys')");
  // A failed count query means "not a GeoPackage".
  return both && *both == 2;
}

std::expected<std::vector<Layer>, DbError> list_layers(sqlite3* db) {
  const auto srs_tables = query_integer(
      db, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name='gpkg_spatial_ref_sys'");
  // Without gpkg_spatial_ref_sys the layers are still listed, with three NULLs in place of the
  // coordinate system columns and no join to a missing table.
  const bool with_srs = srs_tables && *srs_tables > 0;
  std::string sql =
      "SELECT c.table_name, c.data_type, coalesce(c.identifier,''),\n"
      "       coalesce(c.description,''), c.srs_id,\n"
      "       g.column_name, g.geometry_type_name, ";
  // The CAST lets column_optional_integer read the code even when the file stores it as text.
  sql += with_srs ? "s.organization, CAST(s.organization_coordsys_id AS INTEGER), s.srs_name"
                  : "NULL, NULL, NULL";
  // LEFT JOIN keeps contents rows with no registered geometry column, such as attribute tables; a
  // table with several registered columns gives one row per column.
  sql +=
      "\n"
      "  FROM gpkg_contents c\n"
      "  LEFT JOIN gpkg_geometry_columns g ON g.table_name = c.table_name\n";
  if (with_srs) sql += "  LEFT JOIN gpkg_spatial_ref_sys s ON s.srs_id = c.srs_id";
  sql +=
      "\n"
      "  ORDER BY c.table_name";
  return collect_rows(db, sql, {}, read_layer_row);
}

// Three checks run in order and their findings keep that order. A query error in any check drops
// everything found so far and returns only that error.
std::expected<std::vector<Finding>, DbError> geopackage_findings(sqlite3* db) {
  std::vector<Finding> findings;

  // Contents rows whose table name matches neither a table nor a view.
  auto gone = collect_rows(db,
                           "SELECT c.table_name FROM gpkg_contents c\n"
                           "       WHERE NOT EXISTS (SELECT 1 FROM sqlite_master m\n"
                           "       WHERE m.type IN ('table','view') AND m.name = c.table_name)",
                           {}, read_name);
  if (!gone) return std::unexpected(std::move(gone.error()));
  for (auto& table : *gone) {
    findings.push_back({std::move(table), "listed in gpkg_contents but the table itself is gone"});
  }

  auto registered = collect_rows(db, kRegisteredColumns, {}, read_registered);
  if (!registered) return std::unexpected(std::move(registered.error()));
  for (const auto& r : *registered) {
    const std::string_view params[] = {r.table, r.column};
    const auto count =
        query_integer(db, "SELECT count(*) FROM pragma_table_info(?1) WHERE name = ?2", params);
    // A test that cannot run counts as a column that is not there.
    if (!count || *count == 0) {
      findings.push_back({r.table + "." + r.column,
                          "registered as the geometry column but that column does not exist"});
    }
  }

  // NULL srs_id rows are skipped, and DISTINCT reports each table and id pair once.
  auto undefined = collect_rows(
      db,
      "SELECT DISTINCT c.table_name, c.srs_id FROM gpkg_contents c\n"
      "       WHERE c.srs_id IS NOT NULL\n"
      "       AND NOT EXISTS (SELECT 1 FROM gpkg_spatial_ref_sys s WHERE s.srs_id = c.srs_id)",
      {}, [](sqlite3_stmt* s) -> std::expected<Finding, DbError> {
        auto table = column_utf8(s, 0);
        if (!table) return std::unexpected(std::move(table.error()));
        auto srs_id = column_integer(s, 1);
        if (!srs_id) return std::unexpected(std::move(srs_id.error()));
        // Example: a row with srs_id 99 gives "uses srs_id 99, which is not in
        // gpkg_spatial_ref_sys".
        return Finding{std::move(*table), "uses srs_id " + std::to_string(*srs_id) +
                                              ", which is not in gpkg_spatial_ref_sys"};
      });
  if (!undefined) return std::unexpected(std::move(undefined.error()));
  findings.insert(findings.end(), std::make_move_iterator(undefined->begin()),
                  std::make_move_iterator(undefined->end()));
  return findings;
}

std::expected<std::vector<std::string>, DbError> list_format_tables(sqlite3* db) {
  // Seeded with the fixed names; std::less<> lets contains take the names read back without
  // building a new key.
  std::set<std::string, std::less<>> format(std::begin(kFormatTables), std::end(kFormatTables));
  // A file without registered geometry columns simply has no spatial indexes to add.
  if (auto statement = prepare(db, kRegisteredColumns)) {
    auto registered = collect_rows(statement->get(), read_registered);
    if (!registered) return std::unexpected(std::move(registered.error()));
    for (const auto& r : *registered) {
      // Example: table roads and column geom add rtree_roads_geom, rtree_roads_geom_node,
      // rtree_roads_geom_parent and rtree_roads_geom_rowid.
      const std::string base = "rtree_" + r.table + "_" + r.column;
      for (const char* suffix : {"", "_node", "_parent", "_rowid"}) format.insert(base + suffix);
    }
  }
  auto names = collect_rows(
      db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid", {}, read_name);
  if (!names) return std::unexpected(std::move(names.error()));
  std::vector<std::string> tables;
  for (auto& name : *names) {
    if (format.contains(name)) tables.push_back(std::move(name));
  }
  return tables;
}

}  // namespace corv::db
