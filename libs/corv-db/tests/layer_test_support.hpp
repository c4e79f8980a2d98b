#pragma once

// Geometry cells built in the tests (little-endian WKB, GeoPackage headers), written
// into SQL as blob literals, and layer answers rendered to one comparable line.

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "corv/db/connection.hpp"
#include "corv/db/layer_records.hpp"

namespace corv::db::testing {

using Blob = std::vector<std::uint8_t>;

inline void put_u32(Blob& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void put_f64(Blob& out, double v) {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}
inline void put_points(Blob& out, const std::vector<Point2>& points) {
  put_u32(out, static_cast<std::uint32_t>(points.size()));
  for (const auto& p : points) {
    put_f64(out, p[0]);
    put_f64(out, p[1]);
  }
}

inline Blob wkb_point(double x, double y) {
  Blob out{1};
  put_u32(out, 1);
  put_f64(out, x);
  put_f64(out, y);
  return out;
}
inline Blob wkb_line(const std::vector<Point2>& points) {
  Blob out{1};
  put_u32(out, 2);
  put_points(out, points);
  return out;
}
inline Blob wkb_polygon(const std::vector<std::vector<Point2>>& rings) {
  Blob out{1};
  put_u32(out, 3);
  put_u32(out, static_cast<std::uint32_t>(rings.size()));
  for (const auto& ring : rings) put_points(out, ring);
  return out;
}
// A closed square ring from (x, y) with side d.
inline std::vector<Point2> square(double x, double y, double d) {
  return {{x, y}, {x + d, y}, {x + d, y + d}, {x, y + d}, {x, y}};
}

// A GeoPackage blob around the WKB: little-endian header, srs 4326, with an x/y
// envelope (stored min x, max x, min y, max y) when one is given.
inline Blob gp(const Blob& wkb, std::optional<Box> envelope = std::nullopt, bool empty = false) {
  Blob out{'G', 'P', 0,
           static_cast<std::uint8_t>(0x01 | (envelope ? 0x02 : 0) | (empty ? 0x10 : 0))};
  put_u32(out, 4326);
  if (envelope) {
    put_f64(out, (*envelope)[0]);
    put_f64(out, (*envelope)[2]);
    put_f64(out, (*envelope)[1]);
    put_f64(out, (*envelope)[3]);
  }
  out.insert(out.end(), wkb.begin(), wkb.end());
  return out;
}

// The blob as an SQL literal: X'...'.
inline std::string sql_blob(const Blob& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out = "X'";
  for (const auto b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out + "'";
}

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

// A name as an SQL identifier and as an SQL text literal.
inline std::string ident(const std::string& name) {
  std::string out = "\"";
  for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}
inline std::string text(const std::string& name) {
  std::string out = "'";
  for (char c : name) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// A layer table with its contents entry and registration (srs 4326 unless given).
inline std::string layer_sql(const std::string& table, const std::string& srs = "4326") {
  return "CREATE TABLE " + ident(table) +
         " (fid INTEGER PRIMARY KEY, geom BLOB, name TEXT);"
         "INSERT INTO gpkg_contents VALUES (" +
         text(table) + ", 'features', NULL, NULL, " + srs +
         ");"
         "INSERT INTO gpkg_geometry_columns VALUES (" +
         text(table) + ", 'geom', 'GEOMETRY', " + srs + ", 0, 0);";
}

// The layer's R-tree, filled from its geometries by the ST_ functions, as a writer does.
inline std::string rtree_sql(const std::string& table) {
  const std::string r = ident("rtree_" + table + "_geom");
  return "CREATE VIRTUAL TABLE " + r +
         " USING rtree(id, minx, maxx, miny, maxy);"
         "INSERT INTO " +
         r +
         " SELECT fid, ST_MinX(geom), ST_MaxX(geom), ST_MinY(geom), "
         "ST_MaxY(geom) FROM " +
         ident(table) + " WHERE geom NOT NULL AND NOT ST_IsEmpty(geom);";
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
