/*
 * Tests the GeoPackage side of the database layer: whether a file counts as a GeoPackage, listing
 * its layers with their geometry columns and coordinate systems, reporting bookkeeping faults, and
 * naming the format's own tables. Each test writes a fresh SQLite file into a temporary directory
 * with exec, opens it with browse, and then calls list_layers, geopackage_findings or
 * list_format_tables on the open connection. Most files come from the fixture's make, which starts
 * every script with the id and the shared kGeoPackageTables schema, so a test adds only the rows
 * and tables it is about. Tests that need a partial or broken schema write the whole script
 * themselves.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corv/db/geopackage.hpp"
#include "corv/db/open_db.hpp"
#include "db_test_support.hpp"

namespace corv::db {
namespace {

using namespace corv::db::testing;
namespace fs = std::filesystem;

// The application id that, by the first case of IsGeoPackage, marks a file as a GeoPackage on its
// own. It is put in front of most scripts here.
constexpr const char* kGpkgId = "PRAGMA application_id=1196444487;";

// Detection accepts either of the two listed ids, or gpkg_contents and gpkg_spatial_ref_sys both
// present as real tables. One table alone, a view standing in for a table, or another id is not
// enough, and a foreign id does not stop the two tables from counting.
TEST(IsGeoPackage, ByIdOrByBothTables) {
  TempDir dir;
  const std::pair<std::string, bool> cases[] = {
      {"PRAGMA application_id=1196444487;", true},
      {"PRAGMA application_id=1196437808;", true},
      {"CREATE TABLE gpkg_contents(a); CREATE TABLE gpkg_spatial_ref_sys(b);", true},
      {"CREATE TABLE gpkg_contents(a);", false},
      {"CREATE TABLE gpkg_contents(a); CREATE VIEW gpkg_spatial_ref_sys AS SELECT 1;", false},
      {"PRAGMA application_id=42; CREATE TABLE gpkg_contents(a); CREATE TABLE "
       "gpkg_spatial_ref_sys(b);",
       true},
      {"PRAGMA application_id=1364543820;", false},
      {"CREATE TABLE t(a);", false},
  };
  // Each case gets its own file (f0.db, f1.db, ...), so no schema from one case leaks into the
  // next.
  int n = 0;
  for (const auto& [sql, expected] : cases) {
    const fs::path file = dir / ("f" + std::to_string(n++) + ".db");
    exec(file, sql);
    // Streaming the script names the failing case in the test output.
    EXPECT_EQ(browse(file).geopackage, expected) << sql;
  }
}

// Owns the temporary directory for one test and numbers the files it makes, so several GeoPackages
// in one test never share a path.
class GeoPackage : public ::testing::Test {
 protected:
  fs::path make(const std::string& sql) {
    const fs::path file = dir_ / ("g" + std::to_string(n_++) + ".gpkg");
    // The id comes first, then the shared tables, then the test's script, so the script can insert
    // into gpkg_contents and the other shared tables.
    exec(file, std::string(kGpkgId) + std::string(kGeoPackageTables) + sql);
    return file;
  }
  TempDir dir_;
  int n_ = 0;
};

// The expected list is sorted by table name, with one entry per registered geometry column: two
// has columns a and b and yields two entries, while notes and tiles, with none, yield one each. A
// NULL identifier or description reads as empty text. A layer whose srs_id is not in
// gpkg_spatial_ref_sys (odd, 77) keeps the number but gets no organisation, code or name. The
// organisation code comes back as an integer, so '4326' gives 4326 and 'abc' gives 0.
TEST_F(GeoPackage, LayersWithTheirColumnsAndCoordinateSystems) {
  OpenDb db = browse(make(R"(
    CREATE TABLE roads(fid INTEGER PRIMARY KEY, geom BLOB, name TEXT);
    CREATE TABLE two(fid INTEGER PRIMARY KEY, a BLOB, b BLOB);
    CREATE TABLE notes(id INTEGER PRIMARY KEY, text TEXT);
    CREATE TABLE odd(fid INTEGER PRIMARY KEY, geom BLOB);
    INSERT INTO gpkg_spatial_ref_sys VALUES ('text code', 900, 'LOCAL', '4326', 'x', NULL);
    INSERT INTO gpkg_spatial_ref_sys VALUES ('word code', 901, 'LOCAL', 'abc', 'x', NULL);
    INSERT INTO gpkg_contents(table_name, data_type, identifier, description, srs_id)
      VALUES ('roads', 'features', 'Roads', 'all roads', 4326),
             ('two', 'features', NULL, NULL, 900),
             ('notes', 'attributes', NULL, NULL, NULL),
             ('odd', 'features', 'odd', '', 77),
             ('tiles', 'tiles', 't', 'd', 901);
    INSERT INTO gpkg_geometry_columns VALUES ('roads', 'geom', 'LINESTRING', 4326, 0, 0),
      ('two', 'a', 'POINT', 900, 0, 0), ('two', 'b', 'POLYGON', 900, 0, 0);
  )"));
  auto layers = list_layers(db.connection.get());
  // On failure the error is turned into text, so the assertion message names the column that could
  // not be read.
  ASSERT_TRUE(layers.has_value()) << db_error_text(layers.error());
  const std::vector<Layer> expected = {
      {"notes", "attributes", "", "", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
       std::nullopt, std::nullopt},
      {"odd", "features", "odd", "", 77, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
       std::nullopt},
      {"roads", "features", "Roads", "all roads", 4326, "geom", "LINESTRING", "EPSG", 4326,
       "WGS 84 geodetic"},
      {"tiles", "tiles", "t", "d", 901, std::nullopt, std::nullopt, "LOCAL", 0, "word code"},
      {"two", "features", "", "", 900, "a", "POINT", "LOCAL", 4326, "text code"},
      {"two", "features", "", "", 900, "b", "POLYGON", "LOCAL", 4326, "text code"},
  };
  EXPECT_EQ(*layers, expected);
}

// Without gpkg_spatial_ref_sys the layers are still listed, and only the three coordinate-system
// fields stay empty. gpkg_geometry_columns here has only three columns, which is enough for the
// list.
TEST_F(GeoPackage, WithoutACoordinateSystemTableTheLayersHaveNoneOfIt) {
  const fs::path file = dir_ / "nosrs.gpkg";
  exec(file, std::string(kGpkgId) + R"(
    CREATE TABLE gpkg_contents (table_name TEXT, data_type TEXT, identifier TEXT,
                                description TEXT, srs_id INTEGER);
    CREATE TABLE gpkg_geometry_columns (table_name TEXT, column_name TEXT, geometry_type_name TEXT);
    INSERT INTO gpkg_contents VALUES ('p', 'features', 'p', 'd', 4326);
    INSERT INTO gpkg_geometry_columns VALUES ('p', 'geom', 'POINT');
  )");
  OpenDb db = browse(file);
  auto layers = list_layers(db.connection.get());
  ASSERT_TRUE(layers.has_value());
  EXPECT_EQ(*layers, (std::vector<Layer>{{"p", "features", "p", "d", 4326, "geom", "POINT",
                                          std::nullopt, std::nullopt, std::nullopt}}));
}

// A single row that cannot be read as the expected type makes list_layers fail as a whole rather
// than skip that row. The error text gives the zero-based column of the result row (table_name 0,
// data_type 1, srs_id 4) and what it held.
TEST_F(GeoPackage, OneUnreadableEntryFailsTheList) {
  const std::pair<const char*, const char*> cases[] = {
      {"INSERT INTO gpkg_contents(table_name, data_type, srs_id) VALUES ('a', 'features', 4326);"
       "UPDATE gpkg_contents SET data_type = NULL;",
       "column 1 holds NULL where text was expected"},
      {"INSERT INTO gpkg_contents(table_name, data_type, srs_id) VALUES ('a', 'features', 4.5);",
       "column 4 holds a real where an integer was expected"},
      {"INSERT INTO gpkg_contents(table_name, data_type) VALUES (CAST(x'61FF' AS TEXT), 'x');",
       "column 0 holds text that is not valid UTF-8"},
  };
  for (const auto& [sql, text] : cases) {
    // NOT NULL on data_type is part of the fixture's table; drop it for the broken row.
    const fs::path file = dir_ / ("broken" + std::to_string(n_++) + ".gpkg");
    // The columns are declared without types, so a NULL data_type, a real srs_id and non-UTF-8
    // text are all stored as written.
    exec(file,
         std::string(kGpkgId) +
             "CREATE TABLE gpkg_spatial_ref_sys(srs_id INTEGER, organization TEXT,"
             " organization_coordsys_id, srs_name TEXT);"
             "CREATE TABLE gpkg_contents(table_name, data_type, identifier, description, "
             "srs_id);"
             "CREATE TABLE gpkg_geometry_columns(table_name, column_name, geometry_type_name);" +
             sql);
    OpenDb db = browse(file);
    auto layers = list_layers(db.connection.get());
    ASSERT_FALSE(layers.has_value()) << sql;
    EXPECT_EQ(db_error_text(layers.error()), text);
  }
  // A file that claims the id without the tables has no list at all.
  const fs::path bare = dir_ / "bare.gpkg";
  exec(bare, kGpkgId);
  OpenDb db = browse(bare);
  // Detection goes by the id alone here, so this file counts as a GeoPackage even though the next
  // call fails for want of the tables it reads.
  EXPECT_TRUE(db.geopackage);
  ASSERT_FALSE(list_layers(db.connection.get()).has_value());
}

// Findings come from three checks run in a fixed order: gpkg_contents rows whose table is gone,
// registered geometry columns that do not exist, and srs_ids that gpkg_spatial_ref_sys lacks.
// 'roads' does not find the table Roads and 'geom' does not find Geom, so names are matched by
// exact case. The view shown counts as present, but the index an_index does not. No srs finding
// comes from shown's NULL or from gone's -1.
TEST_F(GeoPackage, BookkeepingFaultsInCheckOrder) {
  OpenDb db = browse(make(R"(
    CREATE TABLE Roads(fid INTEGER PRIMARY KEY, geom BLOB);
    CREATE TABLE points(fid INTEGER PRIMARY KEY, Geom BLOB);
    CREATE TABLE base(a);
    CREATE VIEW shown AS SELECT * FROM base;
    CREATE INDEX an_index ON base(a);
    INSERT INTO gpkg_contents(table_name, data_type, srs_id) VALUES
      ('roads', 'features', 4326), ('points', 'features', 3857), ('shown', 'attributes', NULL),
      ('an_index', 'attributes', 3857), ('gone', 'features', -1);
    INSERT INTO gpkg_geometry_columns VALUES ('points', 'geom', 'POINT', 3857, 0, 0),
      ('gone', 'geom', 'POINT', -1, 0, 0), ('Roads', 'geom', 'LINESTRING', 4326, 0, 0);
  )"));
  auto findings = geopackage_findings(db.connection.get());
  ASSERT_TRUE(findings.has_value()) << db_error_text(findings.error());
  const std::vector<Finding> expected = {
      {"an_index", "listed in gpkg_contents but the table itself is gone"},
      {"gone", "listed in gpkg_contents but the table itself is gone"},
      {"roads", "listed in gpkg_contents but the table itself is gone"},
      {"points.geom", "registered as the geometry column but that column does not exist"},
      {"gone.geom", "registered as the geometry column but that column does not exist"},
      {"an_index", "uses srs_id 3857, which is not in gpkg_spatial_ref_sys"},
      {"points", "uses srs_id 3857, which is not in gpkg_spatial_ref_sys"},
  };
  // Within one check the rows come as SQLite returns them; compare check by check.
  ASSERT_EQ(findings->size(), expected.size());
  // Takes the vector by value, so sorting a slice leaves both findings and expected untouched.
  // Sorting by subject alone is enough because no two findings of one check share a subject.
  auto sorted_slice = [](std::vector<Finding> v, std::size_t from, std::size_t to) {
    std::vector<Finding> part(v.begin() + from, v.begin() + to);
    std::sort(part.begin(), part.end(),
              [](const Finding& a, const Finding& b) { return a.subject < b.subject; });
    return part;
  };
  // The bounds 0–3, 3–5 and 5–7 are the runs of the three checks in the expected list.
  for (auto [from, to] : {std::pair{0, 3}, std::pair{3, 5}, std::pair{5, 7}}) {
    EXPECT_EQ(sorted_slice(*findings, from, to), sorted_slice(expected, from, to));
  }
}

// There is no gpkg_spatial_ref_sys here. Instead of returning the checks it could still run,
// geopackage_findings returns no value at all.
TEST_F(GeoPackage, NoFindingsWithoutTheTablesTheChecksRead) {
  const fs::path file = dir_ / "nosrs.gpkg";
  exec(file, std::string(kGpkgId) +
                 "CREATE TABLE gpkg_contents(table_name TEXT, data_type TEXT, srs_id INTEGER);"
                 "CREATE TABLE gpkg_geometry_columns(table_name TEXT, column_name TEXT);"
                 "INSERT INTO gpkg_contents VALUES ('gone', 'features', 1);");
  OpenDb db = browse(file);
  EXPECT_FALSE(geopackage_findings(db.connection.get()).has_value());
}

// The result follows schema order and holds the three shared tables, the rtree table for the
// registered pts.geom together with its three shadow tables, and gpkg_extensions. These are left
// out: rtree_other_shape, whose column is not registered; gpkg_contents_old; a view named
// gpkg_metadata; and GPKG_TILE_MATRIX.
TEST_F(GeoPackage, FormatTablesInSchemaOrder) {
  OpenDb db = browse(make(R"(
    CREATE TABLE pts(fid INTEGER PRIMARY KEY, geom BLOB);
    CREATE TABLE other(fid INTEGER PRIMARY KEY, shape BLOB);
    INSERT INTO gpkg_geometry_columns VALUES ('pts', 'geom', 'POINT', 4326, 0, 0);
    CREATE VIRTUAL TABLE rtree_pts_geom USING rtree(id, minx, maxx, miny, maxy);
    CREATE VIRTUAL TABLE rtree_other_shape USING rtree(id, minx, maxx, miny, maxy);
    CREATE TABLE gpkg_extensions(table_name TEXT, column_name TEXT, extension_name TEXT,
                                 definition TEXT, scope TEXT);
    CREATE TABLE gpkg_contents_old(a);
    CREATE VIEW gpkg_metadata AS SELECT 1;
    CREATE TABLE GPKG_TILE_MATRIX(a);
  )"));
  auto tables = list_format_tables(db.connection.get());
  ASSERT_TRUE(tables.has_value());
  EXPECT_EQ(*tables, (std::vector<std::string>{"gpkg_spatial_ref_sys", "gpkg_contents",
                                               "gpkg_geometry_columns", "rtree_pts_geom",
                                               "rtree_pts_geom_rowid", "rtree_pts_geom_node",
                                               "rtree_pts_geom_parent", "gpkg_extensions"}));
}

// With no gpkg_geometry_columns, rtree_data_b is left out even though data has a column b. The two
// gpkg_ tables keep their creation order.
TEST_F(GeoPackage, FormatTablesWithoutRegisteredColumns) {
  const fs::path file = dir_ / "plain.gpkg";
  exec(file, std::string(kGpkgId) +
                 "CREATE TABLE gpkg_contents(a); CREATE TABLE data(b);"
                 "CREATE TABLE gpkg_spatial_ref_sys(c); CREATE TABLE rtree_data_b(x);");
  OpenDb db = browse(file);
  auto tables = list_format_tables(db.connection.get());
  ASSERT_TRUE(tables.has_value());
  EXPECT_EQ(*tables, (std::vector<std::string>{"gpkg_contents", "gpkg_spatial_ref_sys"}));
}

}  // namespace
}  // namespace corv::db
