#pragma once

// GeoPackages the layer command tests build: geometry blobs, rows written through a
// prepared statement (some fixtures are large), and an R-tree filled by the program's
// own ST_ functions.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "corv/db/connection.hpp"
#include "db_fixtures.hpp"
#include "test_support/geometry_blobs.hpp"
#include "test_support/geopackage_sql.hpp"

namespace quillet::testing {

using test_support::Blob;

// A point as a GeoPackage blob: little-endian, srs 4326, no envelope.
inline Blob gp_point(double x, double y) { return test_support::gp(test_support::wkb_point(x, y)); }
// A line of n points, all at the origin: large cells cheaply.
inline Blob gp_zero_line(std::uint32_t n) {
  Blob out = test_support::gp(Blob{});  // the header alone
  out.push_back(1);
  test_support::put_u32(out, 2);
  test_support::put_u32(out, n);
  out.resize(out.size() + std::size_t{16} * n, 0);
  return out;
}

inline constexpr const char* kGeoPackageSchema = R"(
  PRAGMA application_id=1196444487;
  CREATE TABLE gpkg_spatial_ref_sys(srs_name TEXT NOT NULL, srs_id INTEGER PRIMARY KEY,
    organization TEXT NOT NULL, organization_coordsys_id INTEGER NOT NULL, definition TEXT NOT NULL);
  INSERT INTO gpkg_spatial_ref_sys VALUES ('WGS 84 geodetic', 4326, 'EPSG', 4326,
    'GEOGCS["WGS 84",UNIT["degree",0.0174532925199433]]');
  CREATE TABLE gpkg_contents(table_name TEXT NOT NULL PRIMARY KEY, data_type TEXT NOT NULL,
    identifier TEXT, description TEXT, srs_id INTEGER);
  CREATE TABLE gpkg_geometry_columns(table_name TEXT NOT NULL, column_name TEXT NOT NULL,
    geometry_type_name TEXT NOT NULL, srs_id INTEGER NOT NULL, z TINYINT NOT NULL, m TINYINT NOT NULL);
)";

// A layer table "{name}"(fid, geom, label) with its registration.
inline std::string layer_schema(const std::string& name) {
  return "CREATE TABLE \"" + name +
         "\"(fid INTEGER PRIMARY KEY, geom BLOB, label TEXT);"
         "INSERT INTO gpkg_contents VALUES ('" +
         name + "', 'features', '" + name +
         "', NULL, 4326);"
         "INSERT INTO gpkg_geometry_columns VALUES ('" +
         name + "', 'geom', 'GEOMETRY', 4326, 0, 0);";
}

// A file written through one of the program's own connections.
class GeoPackageWriter {
 public:
  explicit GeoPackageWriter(const fs::path& file) {
    auto c = corv::db::open_connection(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!c) {
      ADD_FAILURE() << "cannot create " << file;
      return;
    }
    db_ = std::move(*c);
    run(kGeoPackageSchema);
  }

  void run(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      ADD_FAILURE() << "fixture SQL failed: " << (error ? error : "?") << "\n" << sql;
    }
    sqlite3_free(error);
  }

  // Rows (fid, geometry, label); an empty blob stands for NULL geometry.
  void rows(const std::string& table, const std::vector<std::pair<std::int64_t, Blob>>& rows) {
    run("BEGIN");
    sqlite3_stmt* s = nullptr;
    const std::string sql = "INSERT INTO \"" + table + "\"(fid, geom, label) VALUES (?1, ?2, ?3)";
    ASSERT_EQ(sqlite3_prepare_v2(db_.get(), sql.c_str(), -1, &s, nullptr), SQLITE_OK);
    for (const auto& [fid, blob] : rows) {
      sqlite3_bind_int64(s, 1, fid);
      if (blob.empty()) {
        sqlite3_bind_null(s, 2);
      } else {
        sqlite3_bind_blob(s, 2, blob.data(), static_cast<int>(blob.size()), SQLITE_STATIC);
      }
      const std::string label = "f" + std::to_string(fid);
      sqlite3_bind_text(s, 3, label.c_str(), -1, SQLITE_TRANSIENT);
      EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
      sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    run("COMMIT");
  }

  // The layer's R-tree, filled from the geometries as a writer does.
  void index(const std::string& table) { run(test_support::rtree_sql(table)); }

 private:
  corv::db::Connection db_;
};

// How many times the text occurs in the answer.
inline std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) {
    ++n;
  }
  return n;
}

}  // namespace quillet::testing
