#pragma once

// Geometry cells written into the layer tests' SQL, and layer answers rendered to one
// comparable line. The blobs themselves are built by the shared test support.

#include <gtest/gtest.h>

#include <charconv>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "corv/db/connection.hpp"
#include "corv/db/layer_records.hpp"
#include "test_support/geometry_blobs.hpp"
#include "test_support/geopackage_sql.hpp"

namespace corv::db::testing {

using test_support::Blob;
using test_support::gp;
using test_support::rtree_sql;
using test_support::sql_blob;
using test_support::sql_ident;
using test_support::square;
using test_support::wkb_line;
using test_support::wkb_point;
using test_support::wkb_polygon;

inline std::string number(double v) {
  char buffer[32];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
  return std::string(buffer, r.ptr);
}

inline std::string box_text(const std::optional<Box>& box) {
  if (!box) return "null";
  return "[" + number((*box)[0]) + " " + number((*box)[1]) + " " + number((*box)[2]) + " " +
         number((*box)[3]) + "]";
}

// "fids 1 2 3; empty 0; unreadable 0; truncated no; extent [..]; layer [..]", with
// every point of every feature when `points` is set.
inline std::string render(const LayerGeometry& g, bool points = false) {
  std::string out = "fids";
  for (const Feature& f : g.features) {
    out += ' ' + std::to_string(f.fid);
    if (!points) continue;
    out += '(';
    for (const Shape& s : f.shapes) {
      out += s.kind == ShapeKind::Point ? 'P' : s.kind == ShapeKind::Line ? 'L' : 'A';
      for (const auto& part : s.parts) {
        out += '[';
        for (const auto& p : part) out += number(p[0]) + ',' + number(p[1]) + ';';
        out += ']';
      }
    }
    out += ')';
  }
  out += "; empty " + std::to_string(g.empty) + "; unreadable " + std::to_string(g.unreadable) +
         "; truncated " + (g.truncated ? "yes" : "no") + "; extent " + box_text(g.extent) +
         "; layer " + box_text(g.layer_extent);
  return out;
}

// The GeoPackage tables the layer tests need, without NOT NULL on the columns that
// some cases leave empty.
inline constexpr std::string_view kLayerTables = R"(
PRAGMA application_id=1196444487;
CREATE TABLE gpkg_spatial_ref_sys (srs_name TEXT, srs_id INTEGER PRIMARY KEY,
  organization TEXT, organization_coordsys_id INTEGER, definition TEXT, description TEXT);
INSERT INTO gpkg_spatial_ref_sys VALUES ('WGS 84 geodetic', 4326, 'EPSG', 4326,
  'GEOGCS["WGS 84",DATUM["WGS_1984"],UNIT["degree",0.0174532925199433]]', NULL);
INSERT INTO gpkg_spatial_ref_sys VALUES ('WGS 84 / Pseudo-Mercator', 3857, 'EPSG', 3857,
  'PROJCS["WGS 84 / Pseudo-Mercator",GEOGCS["WGS 84",UNIT["degree",0.0174532925199433]],UNIT["Meter",1]]', NULL);
INSERT INTO gpkg_spatial_ref_sys VALUES ('no definition', 7, 'X', 7, NULL, NULL);
INSERT INTO gpkg_spatial_ref_sys VALUES (X'4142', 8, 'X', 8, 'GEOGCS["odd"]', NULL);
CREATE TABLE gpkg_contents (table_name TEXT NOT NULL PRIMARY KEY, data_type TEXT NOT NULL,
  identifier TEXT, description TEXT, srs_id INTEGER);
CREATE TABLE gpkg_geometry_columns (table_name TEXT, column_name TEXT,
  geometry_type_name TEXT, srs_id INTEGER, z TINYINT, m TINYINT);
)";

// A name as an SQL text literal.
inline std::string text(const std::string& name) {
  std::string out = "'";
  for (char c : name) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// A layer table with its contents entry and registration (srs 4326 unless given).
inline std::string layer_sql(const std::string& table, const std::string& srs = "4326") {
  return "CREATE TABLE " + sql_ident(table) +
         " (fid INTEGER PRIMARY KEY, geom BLOB, name TEXT);"
         "INSERT INTO gpkg_contents VALUES (" +
         text(table) + ", 'features', NULL, NULL, " + srs +
         ");"
         "INSERT INTO gpkg_geometry_columns VALUES (" +
         text(table) + ", 'geom', 'GEOMETRY', " + srs + ", 0, 0);";
}

// Runs SQL on a file through a connection of the program's own, which has the ST_
// functions, creating the file.
inline void exec_ours(const std::filesystem::path& file, const std::string& sql) {
  auto connection = open_connection(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  ASSERT_TRUE(connection.has_value()) << db_error_text(connection.error());
  char* error = nullptr;
  if (sqlite3_exec(connection->get(), sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    ADD_FAILURE() << "fixture SQL failed: " << (error ? error : "?") << "\n" << sql;
  }
  sqlite3_free(error);
}

}  // namespace corv::db::testing
