// Files shaped by other programs that must open and draw here: an R-tree left over
// from a deleted layer, a view over a dropped table, layers defined by a view, curved
// geometries, malformed ones, and a virtual table of a module we lack. Each fixture is written by
// ogr2ogr and changed with the sqlite3 shell, as a person with those tools would.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "corv/db/csv_export.hpp"
#include "corv/db/geometry.hpp"
#include "db_fixtures.hpp"
#include "ogr_output.hpp"

namespace quillet {
namespace {

using namespace quillet::testing;
using nlohmann::json;
using test_support::ogr2ogr_csv_layer;
using test_support::on_path;
using test_support::run_program;
namespace fs = std::filesystem;

bool have_tools() { return on_path("ogr2ogr") && on_path("ogrinfo") && on_path("sqlite3"); }

// Runs SQL through the sqlite3 shell; its exit status.
int sqlite3_shell(const fs::path& file, const std::string& sql) {
  return run_program({"sqlite3", file.string(), sql});
}

const json* object_named(const json& objects, const std::string& name) {
  for (const auto& object : objects) {
    if (object["name"] == name) return &object;
  }
  return nullptr;
}

std::vector<std::int64_t> fids_of(const json& layer) {
  std::vector<std::int64_t> fids;
  for (const auto& feature : layer["features"]) fids.push_back(feature[0].get<std::int64_t>());
  return fids;
}

// The fids ogrinfo lists for a layer, in its order.
std::vector<std::int64_t> ogrinfo_fids(const fs::path& gpkg, const std::string& layer,
                                       const fs::path& scratch) {
  EXPECT_EQ(run_program({"ogrinfo", "-q", gpkg.string(), layer}, &scratch), 0);
  const std::string listing = read_file(scratch);
  const std::string marker = "OGRFeature(" + layer + "):";
  std::vector<std::int64_t> fids;
  for (auto at = listing.find(marker); at != std::string::npos; at = listing.find(marker, at + 1)) {
    fids.push_back(std::stoll(listing.substr(at + marker.size())));
  }
  return fids;
}

constexpr const char* kFivePlaces =
    "id,name,WKT\n1,Harbour,\"POINT (10.5 59.9)\"\n2,Station,\"POINT (10.75 59.91)\"\n"
    "3,Tower,\"POINT (11 60)\"\n4,Mill,\"POINT (20 20)\"\n5,Quay,\"POINT (10.6 59.95)\"\n";

class OtherToolsFiles : public DbCommands {
 protected:
  // The layers "places" and "buildings" of five points each, changed by `sql` in the
  // sqlite3 shell, then opened under `id`; the open's answer.
  json open_two_layers(const std::string& id, const std::string& sql) {
    const fs::path gpkg = dir / (id + ".gpkg");
    write_file(dir / "places.csv", kFivePlaces);
    for (const char* layer : {"places", "buildings"}) {
      EXPECT_EQ(ogr2ogr_csv_layer(gpkg, dir / "places.csv", layer,
                                  {"-a_srs", "EPSG:4326", "-nlt", "POINT"},
                                  std::string(layer) != "places"),
                0);
    }
    EXPECT_EQ(sqlite3_shell(gpkg, sql), 0);
    choose(id, gpkg);
    return json::parse(open(id));
  }

  // The layer "places" of five points in `file`, changed by `sql` in the sqlite3 shell,
  // then opened under "v".
  void open_places(const fs::path& file, const std::string& sql) {
    write_file(dir / "places.csv", kFivePlaces);
    ASSERT_EQ(ogr2ogr_csv_layer(file, dir / "places.csv", "places",
                                {"-a_srs", "EPSG:4326", "-nlt", "POINT"}),
              0);
    ASSERT_EQ(sqlite3_shell(file, sql), 0);
    choose("v", file);
    open("v");
  }
};

// Registers the view `view` as a point layer with its geometry in "geom".
std::string register_view(const std::string& view) {
  return "INSERT INTO gpkg_contents (table_name, data_type, identifier, srs_id) VALUES ('" + view +
         "', 'features', '" + view + "', 4326);" + "INSERT INTO gpkg_geometry_columns VALUES ('" +
         view + "', 'geom', 'POINT', 4326, 0, 0);";
}

TEST_F(OtherToolsFiles, AnObjectWhoseColumnsCannotBeReadIsListedAndTheRestOpens) {
  if (!have_tools()) GTEST_SKIP() << "GDAL's tools or the sqlite3 shell are not installed";
  struct Case {
    const char* name;
    const char* sql;         // run on a file of two layers
    const char* unreadable;  // the object that cannot be read
    const char* sentence;    // SQLite's sentence for it
  };
  const Case cases[] = {
      {"an R-tree left from a deleted layer",
       "DROP TABLE rtree_buildings_geom_node; DROP TABLE buildings;"
       "DELETE FROM gpkg_geometry_columns WHERE table_name = 'buildings';"
       "DELETE FROM gpkg_extensions WHERE table_name = 'buildings';"
       "DELETE FROM gpkg_contents WHERE table_name = 'buildings';",
       "rtree_buildings_geom", "no such table: main.rtree_buildings_geom_node"},
      {"a view over a dropped table",
       "CREATE TABLE gone(a INTEGER, b TEXT); CREATE VIEW stale AS SELECT b FROM gone;"
       "DROP TABLE gone;",
       "stale", "no such table: main.gone"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "f" + std::to_string(n++);
    const json info = open_two_layers(id, c.sql);

    const json* broken = object_named(info["objects"], c.unreadable);
    ASSERT_NE(broken, nullptr) << info["objects"].dump();
    EXPECT_EQ((*broken)["columns"], json::array());
    EXPECT_EQ((*broken)["unreadable"], c.sentence);
    std::size_t broken_count = 0;
    for (const auto& object : info["objects"]) {
      if (object.contains("unreadable")) {
        ++broken_count;
      } else {
        EXPECT_FALSE(object["columns"].empty()) << object.dump();
      }
    }
    EXPECT_EQ(broken_count, 1u);
    EXPECT_NE(object_named(info["objects"], "places"), nullptr);

    // Chosen, it answers the same sentence; the rest reads as usual.
    EXPECT_EQ(error_of("read_rows", R"({"id":")" + id + R"(","object":")" + c.unreadable +
                                        R"(","offset":0,"limit":10})"),
              c.sentence);
    EXPECT_EQ(json::parse(result_of(
                  "read_rows",
                  R"({"id":")" + id + R"(","object":"places","offset":0,"limit":10})"))["rows"]
                  .size(),
              5u);
    const json layer =
        json::parse(result_of("read_layer", R"({"id":")" + id + R"(","layer":"places"})"));
    EXPECT_EQ(fids_of(layer), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));

    // The check names it.
    const json findings = json::parse(result_of("check_integrity", R"({"id":")" + id + R"("})"));
    EXPECT_EQ(findings, json::parse(R"([{"subject":")" + std::string(c.unreadable) +
                                    R"(","problem":"its columns could not be read: )" + c.sentence +
                                    R"("}])"));
  }
}

TEST_F(OtherToolsFiles, ALayerWithAnUnusableRtreeIsReadWithoutIt) {
  if (!have_tools()) GTEST_SKIP() << "GDAL's tools or the sqlite3 shell are not installed";
  struct Case {
    const char* name;
    const char* sql;
  };
  const Case cases[] = {
      {"its node table dropped", "DROP TABLE rtree_places_geom_node;"},
      {"its nodes deleted", "DELETE FROM rtree_places_geom_node;"},
      {"its rowid table dropped", "DROP TABLE rtree_places_geom_rowid;"},
      // It opens, but its root points to a node that is not there: searches fail.
      {"its root pointing nowhere",
       "UPDATE rtree_places_geom_node SET data = CAST(X'00010001' || "
       "X'0000000000000063C47A0000447A0000C47A0000447A0000' || zeroblob(length(data) - 28) "
       "AS BLOB) WHERE nodeno = 1;"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "r" + std::to_string(n++);
    const json info = open_two_layers(id, c.sql);
    EXPECT_EQ(info["layers"].size(), 2u);

    const json whole =
        json::parse(result_of("read_layer", R"({"id":")" + id + R"(","layer":"places"})"));
    EXPECT_EQ(fids_of(whole), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(whole["layer_extent"].is_null());
    const json area = json::parse(
        result_of("read_layer", R"({"id":")" + id + R"(","layer":"places","area":[10,59,11,60]})"));
    EXPECT_EQ(fids_of(area), (std::vector<std::int64_t>{1, 2, 3, 5}));
    EXPECT_EQ(area["truncated"], false);
  }
}

TEST_F(OtherToolsFiles, AViewLayerIsNumberedByItsFirstIntegerColumn) {
  if (!have_tools()) GTEST_SKIP() << "GDAL's tools or the sqlite3 shell are not installed";
  const fs::path gpkg = dir / "views.gpkg";
  // Ids that are not the order the rows are stored in; "late" has its INTEGER column
  // after a text one.
  ASSERT_NO_FATAL_FAILURE(open_places(
      gpkg,
      "CREATE TABLE codes (place INTEGER, code INTEGER);"
      "INSERT INTO codes VALUES (1, 40), (2, 30), (3, 10), (5, 20);"
      "CREATE VIEW north AS SELECT c.code, p.name, p.geom FROM places AS p "
      "JOIN codes AS c ON c.place = p.fid;" +
          register_view("north") +
          "CREATE VIEW late AS SELECT p.name, c.code, p.geom FROM places AS p "
          "JOIN codes AS c ON c.place = p.fid;" +
          register_view("late") + "CREATE VIEW unnumbered AS SELECT name, geom FROM places;" +
          register_view("unnumbered")));
  const fs::path scratch = dir / "ogrinfo.txt";

  for (const char* view : {"north", "late"}) {
    SCOPED_TRACE(view);
    const std::string args = R"({"id":"v","layer":")" + std::string(view) + "\"";
    const json layer = json::parse(result_of("read_layer", args + "}"));
    EXPECT_EQ(fids_of(layer), (std::vector<std::int64_t>{10, 20, 30, 40}));
    EXPECT_EQ(layer["unreadable"], 0);
    // An area read finds the same ids, tested here since a view has no index.
    const json area = json::parse(result_of("read_layer", args + R"(,"area":[10.55,59,12,61]})"));
    EXPECT_EQ(fids_of(area), (std::vector<std::int64_t>{10, 20, 30}));

    // Labels and categories land on the same ids.
    const json names = json::parse(result_of("read_layer_values", args + R"(,"column":"name"})"));
    EXPECT_EQ(names, json::parse(R"([[10,{"type":"Text","value":"Tower"}],)"
                                 R"([20,{"type":"Text","value":"Quay"}],)"
                                 R"([30,{"type":"Text","value":"Station"}],)"
                                 R"([40,{"type":"Text","value":"Harbour"}]])"));
  }
  // ogrinfo numbers a view by its first column when that is an INTEGER one.
  auto theirs = ogrinfo_fids(gpkg, "north", scratch);
  std::sort(theirs.begin(), theirs.end());
  EXPECT_EQ(theirs, (std::vector<std::int64_t>{10, 20, 30, 40}));

  // A view with no integer column says so instead of failing on a missing rowid.
  const std::string plain =
      "unnumbered is a view with no INTEGER column to number its features by, so it is not drawn";
  EXPECT_EQ(error_of("read_layer", R"({"id":"v","layer":"unnumbered"})"), plain);
  EXPECT_EQ(error_of("read_layer_values", R"({"id":"v","layer":"unnumbered","column":"name"})"),
            plain);
}

TEST_F(OtherToolsFiles, AViewRowWithANullIdIsCountedAndNotDrawn) {
  if (!have_tools()) GTEST_SKIP() << "GDAL's tools or the sqlite3 shell are not installed";
  // Mill (place 4, at 20 20) has no code, so the LEFT JOIN gives it a NULL id.
  ASSERT_NO_FATAL_FAILURE(
      open_places(dir / "left_join.gpkg",
                  "CREATE TABLE codes (place INTEGER, code INTEGER);"
                  "INSERT INTO codes VALUES (1, 40), (2, 30), (3, 10), (5, 20);"
                  "CREATE VIEW coded AS SELECT c.code, p.name, p.geom FROM places AS p "
                  "LEFT JOIN codes AS c ON c.place = p.fid;" +
                      register_view("coded")));

  struct Case {
    const char* extra;  // arguments after id and layer
    std::vector<std::int64_t> fids;
    int no_id;  // 0: the field is left out
    bool truncated;
  };
  const Case cases[] = {
      {"", {10, 20, 30, 40}, 1, false},
      {R"(,"area":[19,19,21,21])", {}, 1, false},
      // Rows outside the area are not counted, as they are not read.
      {R"(,"area":[10.55,59,12,61])", {10, 20, 30}, 0, false},
      // The row with no id is no feature: it takes no place under the limit.
      {R"(,"limit":1)", {10}, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    const json layer = json::parse(
        result_of("read_layer", std::string(R"({"id":"v","layer":"coded")") + c.extra + "}"));
    EXPECT_EQ(fids_of(layer), c.fids);
    if (c.no_id > 0) {
      EXPECT_EQ(layer.value("no_id", -1), c.no_id);
    } else {
      EXPECT_FALSE(layer.contains("no_id"));
    }
    EXPECT_EQ(layer["truncated"], c.truncated);
    EXPECT_EQ(layer["unreadable"], 0);
    EXPECT_EQ(layer["empty"], 0);
  }

  // Labels and categories pass over the row with no id too.
  const json names =
      json::parse(result_of("read_layer_values", R"({"id":"v","layer":"coded","column":"name"})"));
  EXPECT_EQ(names, json::parse(R"([[10,{"type":"Text","value":"Tower"}],)"
                               R"([20,{"type":"Text","value":"Quay"}],)"
                               R"([30,{"type":"Text","value":"Station"}],)"
                               R"([40,{"type":"Text","value":"Harbour"}]])"));
}

TEST_F(OtherToolsFiles, ViewRowsWithNullIdsTakeNoPlaceUnderTheLimit) {
  if (!have_tools()) GTEST_SKIP() << "GDAL's tools or the sqlite3 shell are not installed";
  // Mill and Quay (places 4 and 5) have no code: two rows with a NULL id, which
  // sort before every other.
  const fs::path gpkg = dir / "two_null_ids.gpkg";
  ASSERT_NO_FATAL_FAILURE(
      open_places(gpkg,
                  "CREATE TABLE codes (place INTEGER, code INTEGER);"
                  "INSERT INTO codes VALUES (1, 40), (2, 30), (3, 10);"
                  "CREATE VIEW coded AS SELECT c.code, p.name, p.geom FROM places AS p "
                  "LEFT JOIN codes AS c ON c.place = p.fid;" +
                      register_view("coded")));

  struct Case {
    int limit;
    std::vector<std::int64_t> fids;
    bool truncated;
  };
  const Case cases[] = {
      {1, {10}, true},
      {2, {10, 30}, true},
      {3, {10, 30, 40}, false},
      {4, {10, 30, 40}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    const json layer = json::parse(result_of(
        "read_layer", R"({"id":"v","layer":"coded","limit":)" + std::to_string(c.limit) + "}"));
    EXPECT_EQ(fids_of(layer), c.fids);
    EXPECT_EQ(layer["truncated"], c.truncated);
    EXPECT_EQ(layer.value("no_id", -1), 2);
  }

  // ogrinfo finds the same five rows: three with their codes as ids and two it numbers 0.
  const fs::path scratch = dir / "ogrinfo.txt";
  auto theirs = ogrinfo_fids(gpkg, "coded", scratch);
  std::sort(theirs.begin(), theirs.end());
  EXPECT_EQ(theirs, (std::vector<std::int64_t>{0, 0, 10, 30, 40}));
}

// Collects what the CSV export writes.
struct TextWriter : corv::db::ByteWriter {
  std::expected<void, corv::db::DbError> write(std::string_view bytes) override {
    text += bytes;
    return {};
  }
  std::string text;
};

// A GeoPackage blob of srs 4326 around the WKB given in hex.
std::string gpkg_blob(const std::string& wkb) { return "X'47500001E6100000" + wkb + "'"; }

TEST_F(OtherToolsFiles, AStraightCollectionHoldingAnArcIsUnreadableAsOgrFindsIt) {
  if (!have_tools()) GTEST_SKIP() << "GDAL's tools or the sqlite3 shell are not installed";
  write_file(dir / "lines.csv", "id,WKT\n1,\"MULTILINESTRING ((0 0,0 1))\"\n");
  const fs::path gpkg = dir / "arcs.gpkg";
  ASSERT_EQ(
      ogr2ogr_csv_layer(gpkg, dir / "lines.csv", "lines",
                        {"-a_srs", "EPSG:4326", "-nlt", "GEOMETRY", "-lco", "SPATIAL_INDEX=NO"}),
      0);
  // Written by hand, as a writer that did not check its members would: an arc of
  // three points inside a MultiLineString, after a straight member, and a curve
  // polygon inside a MultiPolygon.
  const std::string line =
      "010200000002000000"
      "00000000000000000000000000000000"
      "0000000000000000000000000000F03F";
  const std::string arc =
      "010800000003000000"
      "00000000000000000000000000000000"
      "000000000000F03F000000000000F03F"
      "00000000000000400000000000000000";
  const std::string arc_ring =
      "010800000003000000"
      "00000000000000000000000000000000"
      "000000000000F03F000000000000F03F"
      "00000000000000000000000000000000";
  ASSERT_EQ(sqlite3_shell(gpkg, "INSERT INTO lines (geom) VALUES (" +
                                    gpkg_blob("010500000002000000" + line + arc) + "), (" +
                                    gpkg_blob("01060000000100000001" + std::string("0A000000") +
                                              "01000000" + arc_ring) +
                                    ");"),
            0);
  choose("a", gpkg);
  open("a");

  // The straight row reads as it always did; the two others are unreadable in every
  // reader: the grid's summary, the WKT and the map.
  const json page =
      json::parse(result_of("read_rows", R"({"id":"a","object":"lines","offset":0,"limit":10})"));
  std::size_t geom = 0;
  while (geom < page["columns"].size() && page["columns"][geom]["name"] != "geom") ++geom;
  ASSERT_LT(geom, page["columns"].size());
  ASSERT_EQ(page["rows"].size(), 3u);
  EXPECT_EQ(page["rows"][0][geom]["value"]["summary"], "MultiLineString, 2 vertices, srs 4326");
  EXPECT_EQ(page["rows"][1][geom]["value"]["summary"], "115 bytes, unreadable geometry");
  EXPECT_EQ(page["rows"][2][geom]["value"]["summary"], "83 bytes, unreadable geometry");

  const json layer = json::parse(result_of("read_layer", R"({"id":"a","layer":"lines"})"));
  EXPECT_EQ(fids_of(layer), (std::vector<std::int64_t>{1}));
  EXPECT_EQ(layer["unreadable"], 2);
  EXPECT_EQ(layer.value("curved", 0), 0);

  // ogr2ogr refuses both too ("Unable to read geometry") and writes no WKT for them.
  const fs::path scratch = dir / "tool-output.txt";
  EXPECT_EQ(csv_wkt(gpkg, "lines", scratch),
            (std::vector<std::string>{"MULTILINESTRING ((0 0,0 1))", "", ""}));
  // Our CSV export with WKT writes the straight row as WKT and, having none for the
  // others, their summaries.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(gpkg.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  TextWriter csv;
  const auto counts = corv::db::query_to_csv(db, "SELECT geom FROM lines ORDER BY fid", csv, true);
  sqlite3_close(db);
  ASSERT_TRUE(counts.has_value());
  EXPECT_EQ(counts->wkt_geometries, 1u);
  EXPECT_EQ(csv.text,
            "geom\n\"MULTILINESTRING ((0 0, 0 1))\"\n\"115 bytes, unreadable geometry\"\n"
            "\"83 bytes, unreadable geometry\"\n");
}

TEST_F(OtherToolsFiles, AVirtualTableOfAModuleWeLackIsListedButIsNoFinding) {
  if (!have_tools()) GTEST_SKIP() << "GDAL's tools or the sqlite3 shell are not installed";
  // Made as the writer of such files leaves it: a virtual table over a layer, of a
  // module only that writer registers.
  const std::string virtual_table_sql =
      "PRAGMA writable_schema=ON;"
      "INSERT INTO sqlite_master (type, name, tbl_name, rootpage, sql) VALUES "
      "('table', 'vgpkg_places', 'vgpkg_places', 0, "
      "'CREATE VIRTUAL TABLE vgpkg_places USING VirtualGPKG(places)');";
  const json info = open_two_layers("m", virtual_table_sql);
  const json* virtual_table = object_named(info["objects"], "vgpkg_places");
  ASSERT_NE(virtual_table, nullptr) << info["objects"].dump();
  EXPECT_EQ((*virtual_table)["unreadable"], "no such module: VirtualGPKG");

  // SQLite's own check passes the file, and so does ours.
  const fs::path scratch = dir / "shell.txt";
  EXPECT_EQ(
      run_program({"sqlite3", (dir / "m.gpkg").string(), "PRAGMA integrity_check;"}, &scratch), 0);
  EXPECT_EQ(read_file(scratch), "ok\n");
  EXPECT_EQ(json::parse(result_of("check_integrity", R"({"id":"m"})")), json::array());

  // An object that cannot be read for any other reason still is a finding.
  open_two_layers("b", virtual_table_sql +
                           "CREATE TABLE gone(a INTEGER); CREATE VIEW stale AS SELECT a FROM gone;"
                           "DROP TABLE gone;");
  EXPECT_EQ(json::parse(result_of("check_integrity", R"({"id":"b"})")),
            json::parse(R"([{"subject":"stale","problem":"its columns could not be read: )"
                        R"(no such table: main.gone"}])"));
}

TEST_F(OtherToolsFiles, CurvedShapesAreSummarisedWrittenAsWktAndDrawnStraight) {
  if (!have_tools()) GTEST_SKIP() << "GDAL's tools or the sqlite3 shell are not installed";
  struct Case {
    const char* wkt;      // as written into ogr2ogr's input
    const char* summary;  // as the grid shows it
    std::size_t points;   // drawn, over every part
    const char* kind;     // of the first shape drawn
    std::size_t parts;    // of the first shape
  };
  const Case cases[] = {
      {"CIRCULARSTRING (0 0,1 1,2 0)", "CircularString, 3 vertices, srs 4326", 3, "line", 1},
      {"CIRCULARSTRING Z (0 0 1,1 1 2,2 0 3)", "CircularString, 3 vertices, srs 4326", 3, "line",
       1},
      {"COMPOUNDCURVE ((0 0,1 0),CIRCULARSTRING (1 0,2 1,3 0))",
       "CompoundCurve, 5 vertices, srs 4326", 5, "line", 1},
      {"CURVEPOLYGON (CIRCULARSTRING (0 0,2 0,2 2,0 2,0 0),(0.5 0.5,1 0.5,1 1,0.5 0.5))",
       "CurvePolygon, 9 vertices, srs 4326", 9, "polygon", 2},
      {"CURVEPOLYGON (COMPOUNDCURVE (CIRCULARSTRING (0 0,1 1,2 0),(2 0,0 0)))",
       "CurvePolygon, 5 vertices, srs 4326", 5, "polygon", 1},
      {"MULTICURVE ((0 0,1 1),CIRCULARSTRING (0 0,1 1,2 0))", "MultiCurve, 5 vertices, srs 4326", 5,
       "line", 2},
      {"MULTISURFACE (CURVEPOLYGON (CIRCULARSTRING (0 0,2 0,2 2,0 2,0 0)),((10 10,11 10,11 11,10 "
       "10)))",
       "MultiSurface, 9 vertices, srs 4326", 9, "polygon", 1},
      {"MULTICURVE ZM ((0 0 1 2,1 1 1 2),CIRCULARSTRING ZM (0 0 1 2,1 1 1 2,2 0 1 2))",
       "MultiCurve, 5 vertices, srs 4326", 5, "line", 2},
  };
  std::string csv = "id,WKT\n";
  int row = 0;
  for (const auto& c : cases) csv += std::to_string(++row) + ",\"" + c.wkt + "\"\n";
  write_file(dir / "curves.csv", csv);
  const fs::path gpkg = dir / "curves.gpkg";
  // No index: its triggers call functions only GDAL defines, and the shell adds a row.
  ASSERT_EQ(
      ogr2ogr_csv_layer(gpkg, dir / "curves.csv", "curves",
                        {"-a_srs", "EPSG:4326", "-nlt", "GEOMETRY", "-lco", "SPATIAL_INDEX=NO"}),
      0);
  // A blob that claims an arc of three points but ends after one.
  ASSERT_EQ(sqlite3_shell(gpkg,
                          "INSERT INTO curves (geom) VALUES (X'47500001E6100000"
                          "010800000003000000000000000000F03F000000000000F03F');"),
            0);
  choose("c", gpkg);
  open("c");
  const fs::path scratch = dir / "tool-output.txt";

  const json page =
      json::parse(result_of("read_rows", R"({"id":"c","object":"curves","offset":0,"limit":100})"));
  const json columns = page["columns"];
  std::size_t geom = 0;
  while (geom < columns.size() && columns[geom]["name"] != "geom") ++geom;
  ASSERT_LT(geom, columns.size());
  ASSERT_EQ(page["rows"].size(), std::size(cases) + 1);
  const auto theirs = csv_wkt(gpkg, "curves", scratch);
  ASSERT_EQ(theirs.size(), std::size(cases) + 1);
  const json layer = json::parse(result_of("read_layer", R"({"id":"c","layer":"curves"})"));
  ASSERT_EQ(layer["features"].size(), std::size(cases));

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(gpkg.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT geom FROM curves ORDER BY fid", -1, &s, nullptr),
            SQLITE_OK);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.wkt);
    EXPECT_EQ(page["rows"][i][geom]["value"]["summary"], c.summary);

    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(s, 0));
    const auto ours = corv::db::geometry_wkt(
        corv::db::Bytes(data, static_cast<std::size_t>(sqlite3_column_bytes(s, 0))));
    ASSERT_TRUE(ours.has_value());
    // The same text but for spaces after commas and how ogr2ogr prints some numbers
    // ("1.0" beside "0.5").
    const auto a = wkt_parts(*ours);
    const auto b = wkt_parts(theirs[i]);
    EXPECT_EQ(a.shape, b.shape) << *ours << " against " << theirs[i];
    EXPECT_EQ(a.numbers, b.numbers) << *ours << " against " << theirs[i];

    const json& shapes = layer["features"][i][1];
    std::size_t points = 0;
    for (const auto& shape : shapes) {
      for (const auto& part : shape["parts"]) points += part.size();
    }
    EXPECT_EQ(points, c.points);
    EXPECT_EQ(shapes[0]["kind"], c.kind);
    EXPECT_EQ(shapes[0]["parts"].size(), c.parts);
  }
  // Every case holds an arc.
  EXPECT_EQ(layer["curved"], std::size(cases));
  EXPECT_EQ(layer["unreadable"], 1);

  // The broken blob is still unreadable, and has no WKT to write.
  const std::size_t last = std::size(cases);
  EXPECT_EQ(page["rows"][last][geom]["value"]["summary"], "33 bytes, unreadable geometry");
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(s, 0));
  EXPECT_FALSE(corv::db::geometry_wkt(
                   corv::db::Bytes(data, static_cast<std::size_t>(sqlite3_column_bytes(s, 0))))
                   .has_value());
  sqlite3_finalize(s);
  sqlite3_close(db);
}

}  // namespace
}  // namespace quillet
