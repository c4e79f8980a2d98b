/*
 * Builds small GeoPackages with SQLite from a shared minimal schema plus per-case rows. Each file
 * is chosen and opened through the DbCommands fixture, and the whole JSON answer of the open is
 * compared with an expected one. That answer covers the object listing, the layers, the findings
 * about inconsistent metadata, and the format tables. A second test opens a file written by
 * ogr2ogr and checks only the layer text and a few fields, because that tool adds tables of its
 * own.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "db_fixtures.hpp"

namespace quillet {
namespace {

using namespace quillet::testing;
using test_support::on_path;
namespace fs = std::filesystem;

// The three tables a GeoPackage needs here, cut to the columns that are read.
constexpr const char* kGeoPackage = R"(
  PRAGMA application_id=1196444487;
  PRAGMA user_version=10300;
  CREATE TABLE gpkg_spatial_ref_sys(srs_name TEXT NOT NULL, srs_id INTEGER PRIMARY KEY,
    organization TEXT NOT NULL, organization_coordsys_id INTEGER NOT NULL);
  INSERT INTO gpkg_spatial_ref_sys VALUES ('WGS 84', 4326, 'EPSG', 4326);
  CREATE TABLE gpkg_contents(table_name TEXT NOT NULL PRIMARY KEY, data_type TEXT NOT NULL,
    identifier TEXT, description TEXT, srs_id INTEGER);
  CREATE TABLE gpkg_geometry_columns(table_name TEXT NOT NULL, column_name TEXT NOT NULL,
    geometry_type_name TEXT NOT NULL, srs_id INTEGER NOT NULL);
  CREATE TABLE roads(fid INTEGER PRIMARY KEY, geom BLOB, name TEXT);
  CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT);
)";

// The expected objects part of the open answer, built with the fixture's column helper. Objects
// are listed in name order, not in the order of the CREATE statements, and each column's flags
// must match the schema above.
const std::string kObjects =
    R"([{"name":"gpkg_contents","kind":"Table","columns":[)" +
    column("table_name", "TEXT", true, true) + "," + column("data_type", "TEXT", true) + "," +
    column("identifier", "TEXT") + "," + column("description", "TEXT") + "," +
    column("srs_id", "INTEGER") +
    R"(]},{"name":"gpkg_geometry_columns","kind":"Table","columns":[)" +
    column("table_name", "TEXT", true) + "," + column("column_name", "TEXT", true) + "," +
    column("geometry_type_name", "TEXT", true) + "," + column("srs_id", "INTEGER", true) +
    R"(]},{"name":"gpkg_spatial_ref_sys","kind":"Table","columns":[)" +
    column("srs_name", "TEXT", true) + "," + column("srs_id", "INTEGER", false, true) + "," +
    column("organization", "TEXT", true) + "," +
    column("organization_coordsys_id", "INTEGER", true) +
    R"(]},{"name":"notes","kind":"Table","columns":[)" + column("id", "INTEGER", false, true) +
    "," + column("body", "TEXT") + R"(]},{"name":"roads","kind":"Table","columns":[)" +
    column("fid", "INTEGER", false, true) + "," + column("geom", "BLOB") + "," +
    column("name", "TEXT") + "]}]";

// The full expected open answer for a GeoPackage made from kGeoPackage. Only the id, the file
// name, the layers and the findings vary; the read-only sentence, the objects and the three format
// tables stay fixed.
std::string info(std::string_view id, std::string_view name, std::string_view layers,
                 std::string_view findings) {
  return R"({"id":")" + std::string(id) + R"(","name":")" + std::string(name) +
         R"(","read_only":"opened for browsing","geopackage":true,"objects":)" + kObjects +
         R"(,"layers":)" + std::string(layers) + R"(,"findings":)" + std::string(findings) +
         R"(,"format_tables":["gpkg_spatial_ref_sys","gpkg_contents","gpkg_geometry_columns"])"
         R"(,"project_tables":[],"project":false})";
}

// A NULL identifier and description come back as empty strings, but a NULL srs_id and the missing
// geometry column come back as null. notes comes first in the expected list, even though roads is
// inserted first.
constexpr const char* kNotesLayer =
    R"({"table_name":"notes","data_type":"attributes","identifier":"","description":"","srs_id":null,)"
    R"("geometry_column":null,"geometry_type":null,"srs_organization":null,"srs_code":null,"srs_name":null})";
// Its srs_organization, srs_code and srs_name are filled from the gpkg_spatial_ref_sys row whose
// srs_id matches 4326.
constexpr const char* kRoadsLayer =
    R"({"table_name":"roads","data_type":"features","identifier":"Roads","description":"all roads",)"
    R"("srs_id":4326,"geometry_column":"geom","geometry_type":"LINESTRING","srs_organization":"EPSG",)"
    R"("srs_code":4326,"srs_name":"WGS 84"})";

class GeoPackageCommands : public DbCommands {};

TEST_F(GeoPackageCommands, LayersFindingsAndFormatTablesComeWithTheOpen) {
  struct Case {
    const char* id;
    std::string sql;
    std::string answer;
  };
  // In faults, 'gone' is still listed as a layer with its srs filled in, yet it yields a finding
  // because it has no table. roads points to a column named shape that does not exist and to srs
  // 3857, which has no row. Because of that, its srs fields stay null and it produces two more
  // findings.
  const Case cases[] = {
      {"layers",
       "INSERT INTO gpkg_contents VALUES ('roads', 'features', 'Roads', 'all roads', 4326),"
       " ('notes', 'attributes', NULL, NULL, NULL);"
       "INSERT INTO gpkg_geometry_columns VALUES ('roads', 'geom', 'LINESTRING', 4326);",
       info("layers", "layers.gpkg", std::string("[") + kNotesLayer + "," + kRoadsLayer + "]",
            "[]")},
      {"faults",
       "INSERT INTO gpkg_contents VALUES ('gone', 'features', 'g', NULL, 4326),"
       " ('roads', 'features', 'Roads', 'all roads', 3857);"
       "INSERT INTO gpkg_geometry_columns VALUES ('roads', 'shape', 'POINT', 3857);",
       info(
           "faults", "faults.gpkg",
           R"([{"table_name":"gone","data_type":"features","identifier":"g","description":"",)"
           R"("srs_id":4326,"geometry_column":null,"geometry_type":null,"srs_organization":"EPSG",)"
           R"("srs_code":4326,"srs_name":"WGS 84"},)"
           R"({"table_name":"roads","data_type":"features","identifier":"Roads","description":"all roads",)"
           R"("srs_id":3857,"geometry_column":"shape","geometry_type":"POINT","srs_organization":null,)"
           R"("srs_code":null,"srs_name":null}])",
           R"([{"subject":"gone","problem":"listed in gpkg_contents but the table itself is gone"},)"
           R"({"subject":"roads.shape","problem":"registered as the geometry column but that column does not exist"},)"
           R"({"subject":"roads","problem":"uses srs_id 3857, which is not in gpkg_spatial_ref_sys"}])")},
      {"unreadable",
       // A layer list that cannot be read is an empty one; the file opens all the same.
       "INSERT INTO gpkg_contents VALUES ('roads', 'features', 'Roads', 'all roads', 4.5);",
       info("unreadable", "unreadable.gpkg", "[]", "[]")},
  };
  for (const auto& c : cases) {
    const fs::path file = dir / (std::string(c.id) + ".gpkg");
    // The schema goes first in the same script, so every case starts from identical format tables
    // before its own rows.
    exec(file, std::string(kGeoPackage) + c.sql);
    choose(c.id, file);
    EXPECT_EQ(open(c.id), c.answer) << c.id;
  }
  // file_facts on a GeoPackage reports a version string. It is checked only on the first file,
  // which is still chosen after the loop.
  EXPECT_NE(result_of("file_facts", R"({"id":"layers"})").find(R"("geopackage":"1.3.0")"),
            std::string::npos);
}

TEST_F(GeoPackageCommands, AGeoPackageWrittenByAnotherTool) {
  if (!on_path("ogr2ogr")) GTEST_SKIP() << "ogr2ogr is not installed";
  const fs::path gpkg = dir / "places.gpkg";
  ASSERT_EQ(ogr2ogr_places(gpkg), 0);
  choose("g", gpkg);
  const std::string text = open("g");
  // 9 is the length of "layers": with its quotes and colon. The slice runs up to the findings key,
  // so key order and number text are compared exactly.
  const auto layers_at = text.find(R"("layers":)") + 9;
  EXPECT_EQ(
      text.substr(layers_at, text.find(R"(,"findings":)") - layers_at),
      R"([{"table_name":"places","data_type":"features","identifier":"places","description":"",)"
      R"("srs_id":4326,"geometry_column":"geom","geometry_type":"POINT","srs_organization":"EPSG",)"
      R"("srs_code":4326,"srs_name":"WGS 84 geodetic"}])");
  const auto answer = nlohmann::json::parse(text);
  EXPECT_EQ(answer["geopackage"], true);
  EXPECT_EQ(answer["findings"].dump(), "[]");
  const auto& format = answer["format_tables"];
  // Membership is checked rather than the whole list, since ogr2ogr's spatial index tables join
  // the three gpkg tables there in an order this test does not fix.
  for (const char* table : {"gpkg_spatial_ref_sys", "gpkg_contents", "gpkg_geometry_columns",
                            "rtree_places_geom", "rtree_places_geom_node"}) {
    EXPECT_NE(std::find(format.begin(), format.end(), table), format.end()) << table;
  }
  // ogr2ogr_places writes two rows into places.
  EXPECT_EQ(result_of("count_rows", R"({"id":"g","object":"places"})"), "2");
}

}  // namespace
}  // namespace quillet
