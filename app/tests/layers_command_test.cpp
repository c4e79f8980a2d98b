/*
 * Tests the read_layer and read_layer_values commands through the DbCommands fixture, comparing
 * whole JSON answers or counting markers in them. The LayerCommands fixture writes a small
 * GeoPackage with GeoPackageWriter, then chooses and opens it as "small", and chooses and opens a
 * file with no GeoPackage tables as "plain". Each test then calls result_of or error_of with one
 * of those ids, so an id must be chosen and opened before a command can read it. Tests that need
 * other files write, choose and open them themselves. Refusals are checked against exact
 * sentences, including argument errors that come before any id is looked up.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db_fixtures.hpp"
#include "layer_fixtures.hpp"

namespace quillet {
namespace {

using namespace quillet::testing;
namespace fs = std::filesystem;

// Both commands answer this sentence for an id that was never opened.
constexpr const char* kNotOpenText =
    "that database is not open, or was not chosen in a file dialog";
// Appended to a table name, so "roads" gives "roads is not a layer: ...".
constexpr const char* kNotALayer =
    " is not a layer: it has no geometry column registered in gpkg_geometry_columns";

class LayerCommands : public DbCommands {
 protected:
  // "small": three rows, the second without geometry, with an R-tree; "notes": an
  // attribute table; "plain": a file that is no GeoPackage.
  void SetUp() override {
    // The braces below end the writer's lifetime before this file is chosen and opened.
    const fs::path file = dir / "small.gpkg";
    {
      GeoPackageWriter w(file);
      // "notes" is registered in gpkg_contents as 'attributes' but has no row in
      // gpkg_geometry_columns, and the refusal cases expect that to make it "not a layer".
      w.run(layer_schema("roads") +
            "CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT);"
            "INSERT INTO gpkg_contents VALUES ('notes', 'attributes', 'notes', NULL, NULL);");
      // The empty blob for fid 2 is bound as NULL, and read_layer counts it as "empty":1 rather
      // than as a feature. Fids 3 and 4 are skipped, so answers must be keyed by fid, not by
      // position.
      w.rows("roads", {{1, gp_point(1, 2)}, {2, {}}, {5, gp_point(-3, 4.5)}});
      // The R-tree is what yields the "layer_extent" of [-3,2,1,4.5], which stays the same
      // whatever area or limit is asked for.
      w.index("roads");
    }
    choose("small", file);
    open("small");
    const fs::path plain = dir / "plain.db";
    // This table has the same columns as "roads" but no gpkg_ tables. read_layer therefore refuses
    // it as not a GeoPackage, while read_layer_values refuses it as "roads is not a layer".
    testing::exec(plain, "CREATE TABLE roads(fid INTEGER PRIMARY KEY, geom BLOB, label TEXT);");
    choose("plain", plain);
    open("plain");
  }
};

TEST_F(LayerCommands, ReadLayerAnswersTheLayersGeometry) {
  // Every read_layer answer for "roads" starts with this prefix, and the cases append from
  // "features" onward.
  const std::string head =
      R"({"table":"roads","geometry_column":"geom","srs_id":4326,"srs_name":"WGS 84 geodetic",)"
      R"("srs_units":"degree","features":)";
  struct Case {
    const char* args;
    std::string answer;
  };
  // An explicit null in the second case answers the same as an omitted key. The box [0,0,10,10]
  // drops fid 5 because its x of -3 lies below 0, so "extent" shrinks to the point (1,2). In the
  // area and limit cases "empty" is 0 because the NULL-geometry row is not counted.
  const Case cases[] = {
      {R"({"id":"small","layer":"roads"})",
       head +
           R"([[1,[{"kind":"point","parts":[[[1.0,2.0]]]}]],[5,[{"kind":"point","parts":[[[-3.0,4.5]]]}]]],)"
           R"("extent":[-3.0,2.0,1.0,4.5],"unreadable":0,"empty":1,"truncated":false,"area":null,)"
           R"("layer_extent":[-3.0,2.0,1.0,4.5]})"},
      {R"({"id":"small","layer":"roads","area":null,"limit":null,"maxVertices":null})",
       head +
           R"([[1,[{"kind":"point","parts":[[[1.0,2.0]]]}]],[5,[{"kind":"point","parts":[[[-3.0,4.5]]]}]]],)"
           R"("extent":[-3.0,2.0,1.0,4.5],"unreadable":0,"empty":1,"truncated":false,"area":null,)"
           R"("layer_extent":[-3.0,2.0,1.0,4.5]})"},
      {R"({"id":"small","layer":"roads","area":[0.0,0.0,10.0,10.0]})",
       head +
           R"([[1,[{"kind":"point","parts":[[[1.0,2.0]]]}]]],"extent":[1.0,2.0,1.0,2.0],"unreadable":0,)"
           R"("empty":0,"truncated":false,"area":[0.0,0.0,10.0,10.0],"layer_extent":[-3.0,2.0,1.0,4.5]})"},
      // A point-sized box is a box.
      {R"({"id":"small","layer":"roads","area":[-3.0,4.5,-3.0,4.5]})",
       head + R"([[5,[{"kind":"point","parts":[[[-3.0,4.5]]]}]]],"extent":[-3.0,4.5,-3.0,4.5],)"
              R"("unreadable":0,"empty":0,"truncated":false,"area":[-3.0,4.5,-3.0,4.5],)"
              R"("layer_extent":[-3.0,2.0,1.0,4.5]})"},
      {R"({"id":"small","layer":"roads","limit":1})",
       head +
           R"([[1,[{"kind":"point","parts":[[[1.0,2.0]]]}]]],"extent":[1.0,2.0,1.0,2.0],"unreadable":0,)"
           R"("empty":0,"truncated":true,"area":null,"layer_extent":[-3.0,2.0,1.0,4.5]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(result_of("read_layer", c.args), c.answer) << c.args;
}

// The labels "f1", "f2" and "f5" come from GeoPackageWriter::rows. fid 2 appears here even though
// its geometry is NULL, because values cover every row.
TEST_F(LayerCommands, ReadLayerValuesAnswersByFeatureId) {
  EXPECT_EQ(result_of("read_layer_values", R"({"id":"small","layer":"roads","column":"label"})"),
            R"([[1,{"type":"Text","value":"f1"}],[2,{"type":"Text","value":"f2"}],)"
            R"([5,{"type":"Text","value":"f5"}]])");
  // 29 bytes is the 8-byte GeoPackage header with no envelope plus a 21-byte WKB point: 1 order
  // byte, a 4-byte type and two 8-byte doubles. With limit 2 the answer stops after fid 2, whose
  // NULL cell answers {"type":"Null"}.
  EXPECT_EQ(
      result_of("read_layer_values", R"({"id":"small","layer":"roads","column":"geom","limit":2})"),
      R"([[1,{"type":"Blob","value":{"bytes":29,"summary":"Point, 1 vertex, srs 4326"}}],)"
      R"([2,{"type":"Null"}]])");
  // The grid shows the same summaries.
  const std::string rows =
      result_of("read_rows", R"({"id":"small","object":"roads","offset":0,"limit":10})");
  // Only fids 1 and 5 hold points, so the read_rows answer for the grid contains the summary
  // exactly twice.
  EXPECT_EQ(
      occurrences(rows,
                  R"({"type":"Blob","value":{"bytes":29,"summary":"Point, 1 vertex, srs 4326"}})"),
      2u)
      << rows;
}

// A table with two registered geometry columns is two layers: the column argument
// picks which one is read. Rowids beyond 2^53 travel as digits.
TEST_F(LayerCommands, ReadLayerReadsTheGeometryColumnAskedFor) {
  const fs::path file = dir / "twice.gpkg";
  {
    GeoPackageWriter w(file);
    // This adds "outline" as a second registered geometry column, so gpkg_geometry_columns holds
    // two rows for "sites".
    w.run(layer_schema("sites") +
          "ALTER TABLE sites ADD COLUMN outline BLOB;"
          "INSERT INTO gpkg_geometry_columns VALUES ('sites', 'outline', 'POINT', 4326, 0, 0);");
    // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly.
    w.rows("sites", {{9007199254740993, gp_point(1, 2)}});
    // After this update the large fid has a NULL "geom" and its point in "outline". The next
    // insert sets only "geom", so fid 3 is the only feature of the "geom" layer.
    w.run("UPDATE sites SET outline = geom, geom = NULL");
    w.rows("sites", {{3, gp_point(7, 8)}});
  }
  choose("twice", file);
  open("twice");
  // With no column argument, the answer is expected to read "geom".
  const auto first = result_of("read_layer", R"({"id":"twice","layer":"sites"})");
  EXPECT_NE(first.find(R"("geometry_column":"geom")"), std::string::npos) << first;
  EXPECT_NE(first.find(R"("features":[[3,[)"), std::string::npos) << first;
  const auto second =
      result_of("read_layer", R"({"id":"twice","layer":"sites","column":"outline"})");
  EXPECT_NE(second.find(R"("geometry_column":"outline")"), std::string::npos) << second;
  // The large fid arrives as a JSON string, which keeps all of its digits.
  EXPECT_NE(
      second.find(R"("features":[["9007199254740993",[{"kind":"point","parts":[[[1.0,2.0]]]}]]])"),
      std::string::npos)
      << second;
  // A column that is not registered is refused with the table's name, the same as a table with no
  // layer.
  EXPECT_EQ(error_of("read_layer", R"({"id":"twice","layer":"sites","column":"nothing"})"),
            std::string("sites") + kNotALayer);
}

TEST_F(LayerCommands, RefusalsAnswerTheirSentences) {
  struct Case {
    const char* command;
    const char* args;
    std::string error;
  };
  // The "nowhere" id with a three-number area gets the argument error, not the not-open sentence.
  // For "nothing", the reversed area [10,0,0,10] is refused as not a layer, while the same area on
  // "roads" is refused as not a box. Column names are matched case-sensitively, so "Label" is
  // refused.
  const Case cases[] = {
      {"read_layer", R"({"id":"nowhere","layer":"roads"})", kNotOpenText},
      {"read_layer_values", R"({"id":"nowhere","layer":"roads","column":"label"})", kNotOpenText},
      // Arguments are read before anything else.
      {"read_layer", R"({"id":"nowhere","layer":"roads","area":[0,0,10]})",
       "invalid args `area` for command `read_layer`: invalid length 3, expected an array of "
       "length 4"},
      {"read_layer", R"({"id":"small","layer":"roads","limit":-1})",
       "invalid args `limit` for command `read_layer`: invalid value: integer `-1`, expected "
       "usize"},
      {"read_layer", R"({"id":"plain","layer":"roads"})",
       "this file is not a GeoPackage, so it has no layers to draw"},
      {"read_layer_values", R"({"id":"plain","layer":"roads","column":"label"})",
       std::string("roads") + kNotALayer},
      {"read_layer", R"({"id":"small","layer":"notes"})", std::string("notes") + kNotALayer},
      {"read_layer_values", R"({"id":"small","layer":"notes","column":"body"})",
       std::string("notes") + kNotALayer},
      {"read_layer", R"({"id":"small","layer":"nothing","area":[10,0,0,10]})",
       std::string("nothing") + kNotALayer},
      {"read_layer", R"({"id":"small","layer":"roads","area":[10,0,0,10]})",
       "the area to read is not a box: it needs min x, min y, max x and max y in order"},
      {"read_layer_values", R"({"id":"small","layer":"roads","column":"Label"})",
       "roads has no column named Label"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.command, c.args), c.error) << c.args;
}

TEST_F(LayerCommands, LimitsAreClamped) {
  const fs::path file = dir / "large.gpkg";
  {
    GeoPackageWriter w(file);
    w.run(layer_schema("points") + layer_schema("lines"));
    std::vector<std::pair<std::int64_t, Blob>> points;
    // Each point is placed at x = fid % 1000 and y = fid / 1000, so fid 1234 lies at (234, 1).
    // GeoPackageWriter::rows inserts all of them in one transaction.
    for (std::int64_t fid = 1; fid <= 200001; ++fid) {
      points.emplace_back(
          fid, gp_point(static_cast<double>(fid % 1000), static_cast<double>(fid / 1000)));
    }
    w.rows("points", points);
    // One vertex, then two million more: one over the ceiling of the vertex cap.
    w.rows("lines", {{1, gp_point(0, 0)}, {2, gp_zero_line(2000000)}});
  }
  choose("large", file);
  open("large");
  struct Case {
    const char* command;
    std::string args;
    std::size_t items;
    bool truncated;
  };
  const std::string points = R"({"id":"large","layer":"points")";
  const std::string lines = R"({"id":"large","layer":"lines")";
  const std::string values = R"({"id":"large","layer":"points","column":"label")";
  // Limits below 1 are raised to 1, and requests above the 200000 ceiling are cut to it. The file
  // holds 200001 points, so "truncated" stays true even at the ceiling. maxVertices counts one
  // vertex per point here. The line layer keeps only its first point, even with maxVertices
  // 3000000.
  const Case cases[] = {
      {"read_layer", points + "}", 50000, true},
      {"read_layer", points + R"(,"limit":0})", 1, true},
      {"read_layer", points + R"(,"limit":7})", 7, true},
      {"read_layer", points + R"(,"limit":250000})", 200000, true},
      {"read_layer", points + R"(,"maxVertices":0})", 1, true},
      {"read_layer", points + R"(,"maxVertices":3})", 3, true},
      {"read_layer", lines + "}", 1, true},
      {"read_layer", lines + R"(,"maxVertices":3000000})", 1, true},
      {"read_layer_values", values + "}", 50000, false},
      {"read_layer_values", values + R"(,"limit":0})", 1, false},
      {"read_layer_values", values + R"(,"limit":250000})", 200000, false},
  };
  for (const auto& c : cases) {
    const std::string answer = result_of(c.command, c.args);
    const bool features = std::string(c.command) == "read_layer";
    // Each feature here has one shape, so counting {"kind": counts features, and each value
    // carries one {"type":. The truncated flag is checked only for read_layer.
    EXPECT_EQ(occurrences(answer, features ? R"({"kind":)" : R"({"type":)"), c.items) << c.args;
    if (features) {
      EXPECT_NE(answer.find(c.truncated ? R"("truncated":true)" : R"("truncated":false)"),
                std::string::npos)
          << c.args;
    }
  }
}

}  // namespace
}  // namespace quillet
