/*
 * Checks that to_json writes each wire record (browsing, staging, import, export, workspace,
 * layer, about, titlebar and account records) as one exact JSON string with keys in a fixed order.
 * It also checks that LayerAnswer, fed features one at a time, produces the same text to_json
 * gives for the finished record. Finally it checks that saved_queries_from_json reads objects or
 * two-item arrays and reports typed errors. Each test builds a record in memory and compares the
 * whole output string, so any change to key order, spelling, null handling or number formatting
 * shows up here. Integers past what a double holds exactly are expected as digit strings, and
 * non-finite reals as null.
 */
#include "quillet/wire/records.hpp"
#include "quillet/wire/layer_answer.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quillet::wire {
namespace {

namespace db = corv::db;

// Non-finite values show that reals JSON cannot carry come out as null, one field at a time.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPositiveInfinity = std::numeric_limits<double>::infinity();

// Parses test input. A parse failure is reported with its text, and a default Json is returned so
// the caller still reaches its own comparison; the account cases show a default Json writes as
// null.
Json parsed_record(std::string_view text) {
  auto v = parse_json(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v.value_or(Json());
}

// Shared column fixtures and their expected JSON, spliced into larger expected strings. The four
// fields map, in order, to name, declared_type, not_null and primary_key. The untyped column shows
// that an empty declared type is written as an empty string, not null.
const db::ColumnInfo kIdColumn{"id", "INTEGER", true, true};
const db::ColumnInfo kUntypedColumn{"note", "", false, false};
constexpr const char* kIdColumnJson =
    R"({"name":"id","declared_type":"INTEGER","not_null":true,"primary_key":true})";
constexpr const char* kUntypedColumnJson =
    R"({"name":"note","declared_type":"","not_null":false,"primary_key":false})";

TEST(BrowsingRecords, WriteKeysInFieldOrder) {
  // The quotes inside the file name must come out escaped as \".
  EXPECT_EQ(to_json(ChosenFile{"0123456789abcdef0123456789abcdef", "a \"b\".db"}),
            R"({"id":"0123456789abcdef0123456789abcdef","name":"a \"b\".db"})");

  // With no unreadable reason the key is left out entirely, unlike DatabaseInfo's read_only, which
  // writes null.
  EXPECT_EQ(to_json(db::DatabaseObject{
                "v", db::ObjectKind::View, {kIdColumn, kUntypedColumn}, std::nullopt}),
            std::string(R"({"name":"v","kind":"View","columns":[)") + kIdColumnJson + "," +
                kUntypedColumnJson + "]}");
  // A present reason adds an unreadable key after columns, and an empty column list still writes
  // as [].
  EXPECT_EQ(
      to_json(db::DatabaseObject{
          "rtree_t_geom", db::ObjectKind::Table, {}, "no such table: main.rtree_t_geom_node"}),
      R"({"name":"rtree_t_geom","kind":"Table","columns":[],)"
      R"("unreadable":"no such table: main.rtree_t_geom_node"})");

  // Foreign key ids can be negative and stay plain numbers.
  EXPECT_EQ(
      to_json(std::vector{db::ForeignKey{-3, "owner", "people", "id", true}}),
      R"([{"id":-3,"from_column":"owner","to_table":"people","to_column":"id","composite":true}])");

  // A tab inside a problem string is escaped as \t.
  EXPECT_EQ(
      to_json(
          std::vector<db::Finding>{{"page 4", "btree page has a bad cell"}, {"file", "tab\there"}}),
      R"([{"subject":"page 4","problem":"btree page has a bad cell"},{"subject":"file","problem":"tab\there"}])");
}

// Lists left at their defaults write [] and flags write false, so a reader can count on every key
// being present.
TEST(BrowsingRecords, DatabaseInfoWritesEveryKeyEvenWhenEmpty) {
  DatabaseInfo plain;
  plain.id = "ab";
  plain.name = "plain.db";
  plain.read_only = "opened for browsing";
  EXPECT_EQ(
      to_json(plain),
      R"({"id":"ab","name":"plain.db","read_only":"opened for browsing","geopackage":false,"objects":[],"layers":[],"findings":[],"format_tables":[],"project_tables":[],"project":false})");

  DatabaseInfo geo;
  geo.id = "cd";
  geo.name = "map.gpkg";
  geo.geopackage = true;
  geo.objects = {{"roads", db::ObjectKind::Table, {kIdColumn}, std::nullopt}};
  // The ten layer fields map, in order, to table_name through srs_name, and srs_id and srs_code
  // are written as numbers.
  geo.layers = {{"roads", "features", "", "", 4326, "geom", "LINESTRING", "EPSG", 4326, "WGS 84"}};
  geo.findings = {{"gpkg_contents", "lists a missing table"}};
  geo.format_tables = {"gpkg_contents"};
  geo.project_tables = {"quillet_queries"};
  geo.project = true;
  // An unset read_only becomes null, while a set one is a string, as in the plain case above.
  EXPECT_EQ(
      to_json(geo),
      std::string(
          R"({"id":"cd","name":"map.gpkg","read_only":null,"geopackage":true,"objects":[{"name":"roads","kind":"Table","columns":[)") +
          kIdColumnJson +
          R"(]}],"layers":[{"table_name":"roads","data_type":"features","identifier":"","description":"","srs_id":4326,"geometry_column":"geom","geometry_type":"LINESTRING","srs_organization":"EPSG","srs_code":4326,"srs_name":"WGS 84"}],"findings":[{"subject":"gpkg_contents","problem":"lists a missing table"}],"format_tables":["gpkg_contents"],"project_tables":["quillet_queries"],"project":true})");
}

// The version key is null until set and a string after, and indexes and triggers share one shape
// with a unique flag.
TEST(BrowsingRecords, FileFactsWritesGeoPackageVersionOrNull) {
  FileFacts facts;
  facts.indexes = {{"by_name", "people", true}};
  facts.sqlite = "3.40.1";
  facts.bytes = 8192;
  EXPECT_EQ(
      to_json(facts),
      R"({"indexes":[{"name":"by_name","table":"people","unique":true}],"triggers":[],"sqlite":"3.40.1","geopackage":null,"bytes":8192})");
  // Clearing indexes and filling triggers shows that each list is written from its own field.
  facts.indexes.clear();
  facts.triggers = {{"touch", "people", false}};
  facts.geopackage = "1.3.0";
  EXPECT_EQ(
      to_json(facts),
      R"({"indexes":[],"triggers":[{"name":"touch","table":"people","unique":false}],"sqlite":"3.40.1","geopackage":"1.3.0","bytes":8192})");
}

TEST(BrowsingRecords, RowsAreListsOfCellValues) {
  // An empty page still writes its columns and an empty rows array, and offset follows rows.
  db::RowsPage empty{{kIdColumn, kUntypedColumn}, {}, 0};
  EXPECT_EQ(to_json(empty), std::string(R"({"columns":[)") + kIdColumnJson + "," +
                                kUntypedColumnJson + R"(],"rows":[],"offset":0})");

  // Each row is a list of tagged cells. 9007199254740993 is past 2^53, so its value becomes a
  // digit string. Null carries no value key. A blob writes its byte count and summary, never its
  // bytes.
  db::RowsPage page{
      {kIdColumn},
      {{std::int64_t{9007199254740993}}, {db::Null{}}, {db::BlobSummary{3, "3 bytes"}}},
      200};
  EXPECT_EQ(
      to_json(page),
      std::string(R"({"columns":[)") + kIdColumnJson +
          R"(],"rows":[[{"type":"Integer","value":"9007199254740993"}],[{"type":"Null"}],[{"type":"Blob","value":{"bytes":3,"summary":"3 bytes"}}]],"offset":200})");
}

TEST(BrowsingRecords, QueryResultWritesMillisecondsBeyondSixtyFourBits) {
  db::QueryResult result;
  result.columns = {"n", "x"};
  // Infinity in a Real cell becomes null, 2.0 keeps its decimal point, and integer 1 stays a
  // number.
  result.rows = {{std::int64_t{1}, kPositiveInfinity}, {std::string("two"), 2.0}};
  result.truncated = true;
  // elapsed_ms here is 2^64, past any 64-bit value, yet it is expected as a bare 20-digit number,
  // not as the digit string that cell integers use.
  result.elapsed_ms = static_cast<unsigned __int128>(1) << 64;
  EXPECT_EQ(
      to_json(result),
      R"({"columns":["n","x"],"rows":[[{"type":"Integer","value":1},{"type":"Real","value":null}],[{"type":"Text","value":"two"},{"type":"Real","value":2.0}]],"truncated":true,"elapsed_ms":18446744073709551616})");
}

TEST(StagingRecords, PreviewAndUnstageResult) {
  const StagingPreview nothing;
  // A default preview has count 0, empty lists and refused false.
  EXPECT_EQ(to_json(nothing), R"({"count":0,"preview":[],"sql":[],"cautions":[],"refused":false})");
  // An absent undone change writes as null inside the result.
  EXPECT_EQ(
      to_json(UnstageResult{nothing, std::nullopt}),
      R"({"staging":{"count":0,"preview":[],"sql":[],"cautions":[],"refused":false},"undone":null})");

  StagingPreview staged;
  staged.count = 2;
  staged.preview = {"Delete row 7 of t.", "Set c."};
  staged.sql = {"DELETE FROM \"t\" WHERE \"id\" = 7;", "UPDATE \"t\" SET \"c\" = 1;"};
  // Caution levels are written by their names, and each caution holds level, subject and because.
  staged.cautions = {{db::CautionLevel::Refused, "gpkg_contents", "No."},
                     {db::CautionLevel::Caution, "t.c", "Maybe."}};
  staged.refused = true;
  // The undone change is written keyed by its variant name, Delete, and the key's value uses the
  // same typed-cell form as row cells.
  const UnstageResult undone{staged, db::Change{db::Delete{"t", {"id", std::int64_t{7}}}}};
  EXPECT_EQ(
      to_json(undone),
      R"({"staging":{"count":2,"preview":["Delete row 7 of t.","Set c."],"sql":["DELETE FROM \"t\" WHERE \"id\" = 7;","UPDATE \"t\" SET \"c\" = 1;"],"cautions":[{"level":"Refused","subject":"gpkg_contents","because":"No."},{"level":"Caution","subject":"t.c","because":"Maybe."}],"refused":true},"undone":{"Delete":{"table":"t","key":{"column":"id","value":{"type":"Integer","value":7}}}}})");
}

TEST(ImportRecords, MatchingKeyOnlyWhenThereIsAQuestion) {
  // With no ColumnMatching the matching key is left out, not written as null.
  const ImportPlan plan{"Import 3 rows into t.", 3, {"id"}, std::nullopt};
  EXPECT_EQ(to_json(plan), R"({"sentence":"Import 3 rows into t.","rows":3,"unfilled":["id"]})");

  // When matching is present it follows unfilled. Here suggested holds one entry per CSV header,
  // with null where no column is suggested.
  const ImportPlan question{
      "",
      0,
      {},
      ColumnMatching{"t", "in.csv", {"A", "b c"}, {"a", "bc", "d"}, {"a", std::nullopt}}};
  EXPECT_EQ(
      to_json(question),
      R"({"sentence":"","rows":0,"unfilled":[],"matching":{"table":"t","file":"in.csv","csv":["A","b c"],"columns":["a","bc","d"],"suggested":["a",null]}})");

  const ColumnMatching unmatched{
      "t", "f.csv", {"x", "y", "z"}, {"a"}, {std::nullopt, std::nullopt, std::nullopt}};
  EXPECT_EQ(
      to_json(unmatched),
      R"({"table":"t","file":"f.csv","csv":["x","y","z"],"columns":["a"],"suggested":[null,null,null]})");

  // An empty optional plan writes as the bare literal null.
  EXPECT_EQ(to_json(std::optional<ImportPlan>()), "null");
}

TEST(ExportAndWorkspaceRecords, WriteKeysInFieldOrder) {
  EXPECT_EQ(to_json(ExportSummary{"/tmp/out.csv", 10, 2, 0}),
            R"({"path":"/tmp/out.csv","rows":10,"described_blobs":2,"wkt_geometries":0})");

  // An empty query title stays an empty string, and an absent problem becomes null.
  const OpenedWorkspace opened{
      {{"aa", "one.db"}}, {{"all", "SELECT * FROM t"}, {"", "SELECT 1"}}, std::nullopt, 1};
  EXPECT_EQ(
      to_json(opened),
      R"({"databases":[{"id":"aa","name":"one.db"}],"queries":[{"title":"all","sql":"SELECT * FROM t"},{"title":"","sql":"SELECT 1"}],"problem":null,"missing":1})");
  // A problem string sits beside empty lists, and missing still writes 0.
  EXPECT_EQ(
      to_json(OpenedWorkspace{{}, {}, "that file holds no workspace", 0}),
      R"({"databases":[],"queries":[],"problem":"that file holds no workspace","missing":0})");

  EXPECT_EQ(to_json(SavedWorkspace{"/tmp/w.zip", 3, 1}),
            R"({"path":"/tmp/w.zip","databases":3,"dropped_paths":1})");

  // Recent entries keep empty opened and place as empty strings, and the opened stamp passes
  // through as text.
  EXPECT_EQ(
      to_json(std::vector<RecentDatabase>{{"k1", "a.db", "2024-05-01T10:00:00Z", "/data"},
                                          {"k2", "b.db", "", ""}}),
      R"([{"key":"k1","name":"a.db","opened":"2024-05-01T10:00:00Z","place":"/data"},{"key":"k2","name":"b.db","opened":"","place":""}])");
}

// An attributes-only table has no SRS or geometry, and each of those six optional fields writes
// null rather than being dropped.
TEST(LayerRecords, LayerWritesAbsentRegistrationsAsNull) {
  const db::Layer attributes{"notes",      "attributes", "",           "",           std::nullopt,
                             std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(
      to_json(attributes),
      R"({"table_name":"notes","data_type":"attributes","identifier":"","description":"","srs_id":null,"geometry_column":null,"geometry_type":null,"srs_organization":null,"srs_code":null,"srs_name":null})");
}

TEST(LayerRecords, FeaturesAndValuesArePairs) {
  using db::ShapeKind;
  // A MultiPoint: one shape, one part per point.
  const db::Shape points{ShapeKind::Point, {{{1.0, 2.0}}, {{3.5, -4.0}}, {{kNaN, 0.0}}}};
  // A polygon with a hole: exterior ring first.
  const db::Shape polygon{ShapeKind::Polygon,
                          {{{0, 0}, {4, 0}, {4, 4}, {0, 0}}, {{1, 1}, {2, 1}, {1, 2}, {1, 1}}}};
  // This line checks number formatting: 1e21 becomes 1e+21, negative zero keeps its sign, and 1e-7
  // stays in exponent form.
  const db::Shape line{ShapeKind::Line, {{{0.5, 1e21}, {-0.0, 1e-7}}}};
  // A feature writes as a two-item array of fid and shapes. The fid 9007199254740993 is past 2^53,
  // so it becomes a string, a NaN coordinate becomes null, and whole coordinates keep .0.
  EXPECT_EQ(
      to_json(db::Feature{9007199254740993, {points}}),
      R"(["9007199254740993",[{"kind":"point","parts":[[[1.0,2.0]],[[3.5,-4.0]],[[null,0.0]]]}]])");
  // 9007199254740991 is 2^53 − 1, the largest value the integer rule still writes as a number, and
  // a feature with no shapes writes [].
  EXPECT_EQ(to_json(db::Feature{9007199254740991, {}}), R"([9007199254740991,[]])");
  // Shape kinds are written in lower case, and a negative fid stays a number.
  EXPECT_EQ(
      to_json(db::Feature{-1, {polygon, line}}),
      R"([-1,[{"kind":"polygon","parts":[[[0.0,0.0],[4.0,0.0],[4.0,4.0],[0.0,0.0]],[[1.0,1.0],[2.0,1.0],[1.0,2.0],[1.0,1.0]]]},{"kind":"line","parts":[[[0.5,1e+21],[-0.0,1e-7]]]}]])");

  // The fid and the value's integer both follow the integer rule: the page reads
  // numbers as doubles.
  EXPECT_EQ(
      to_json(std::vector<db::LayerValue>{{9007199254740993, std::int64_t{9007199254740993}},
                                          {2, db::Null{}}}),
      R"([["9007199254740993",{"type":"Integer","value":"9007199254740993"}],[2,{"type":"Null"}]])");
}

TEST(LayerRecords, LayerGeometryWritesBoxesAsFourRealsOrNull) {
  db::LayerGeometry geometry;
  geometry.table = "roads";
  geometry.geometry_column = "geom";
  geometry.srs_id = 3857;
  geometry.srs_units = "metre";
  geometry.features = {{1, {{db::ShapeKind::Point, {{{1, 2}}}}}}};
  // A Box is four reals written as a flat array in field order.
  geometry.extent = db::Box{1, 2, 1, 2};
  geometry.unreadable = 4;
  geometry.empty = 5;
  // Each non-finite corner becomes null on its own, while the finite 10.25 is kept.
  geometry.layer_extent = db::Box{kNaN, -kPositiveInfinity, 10.25, kPositiveInfinity};
  // An unset srs_name writes null, truncated defaults to false, and area to null.
  EXPECT_EQ(
      to_json(geometry),
      R"({"table":"roads","geometry_column":"geom","srs_id":3857,"srs_name":null,"srs_units":"metre","features":[[1,[{"kind":"point","parts":[[[1.0,2.0]]]}]]],"extent":[1.0,2.0,1.0,2.0],"unreadable":4,"empty":5,"truncated":false,"area":null,"layer_extent":[null,null,10.25,null]})");

  geometry.features.clear();
  // A reset box writes null, not an empty array.
  geometry.extent.reset();
  geometry.truncated = true;
  geometry.area = db::Box{-180, -90, 180, 90};
  geometry.layer_extent.reset();
  EXPECT_EQ(
      to_json(geometry),
      R"({"table":"roads","geometry_column":"geom","srs_id":3857,"srs_name":null,"srs_units":"metre","features":[],"extent":null,"unreadable":4,"empty":5,"truncated":true,"area":[-180.0,-90.0,180.0,90.0],"layer_extent":null})");

  // curved and no_id are written only when nonzero, after layer_extent, with curved before no_id.
  // Setting curved back to 0 removes its key again.
  geometry.curved = 2;
  EXPECT_TRUE(to_json(geometry).ends_with(R"("layer_extent":null,"curved":2})"));
  geometry.no_id = 3;
  EXPECT_TRUE(to_json(geometry).ends_with(R"("layer_extent":null,"curved":2,"no_id":3})"));
  geometry.curved = 0;
  EXPECT_TRUE(to_json(geometry).ends_with(R"("layer_extent":null,"no_id":3})"));
}

// The answer written as the features arrive is the whole record's text; a read that
// starts over leaves nothing of its first try. Many features are written in batches
// on helper threads, and must still come out whole and in order.
TEST(LayerRecords, LayerAnswerWritesTheWholeRecordsTextAndForgetsATryStartedOver) {
  using db::ShapeKind;
  // Only the fields known at the start go into the heading, and start receives it before any
  // feature.
  db::LayerGeometry heading;
  heading.table = "roads";
  heading.geometry_column = "geom";
  heading.srs_id = 3857;
  const db::Feature first{1, {{ShapeKind::Point, {{{1, 2}}}}}};
  const db::Feature second{7, {{ShapeKind::Line, {{{0.5, 1e21}, {-0.0, 1e-7}}}}}};
  // Each case feeds before, optionally restarts, then feeds after. Only the after features may
  // show in the answer.
  struct Case {
    const char* name;
    std::vector<db::Feature> before;  // handed before the restart; none: no restart
    bool restarted;
    std::vector<db::Feature> after;
  };
  // Several batches' worth, of every size from a point to a ring of 400.
  std::vector<db::Feature> many;
  // Makes 3000 polygons whose ring has fid % 400 + 1 points. For example, fid 399 gives 400 points
  // and fid 400 gives one, so sizes vary across batches.
  for (std::int64_t fid = 1; fid <= 3000; ++fid) {
    std::vector<db::Point2> ring;
    for (std::int64_t i = 0; i <= fid % 400; ++i)
      ring.push_back({static_cast<double>(fid) / 7, static_cast<double>(i) * 0.1 - 3});
    many.push_back({fid, {{ShapeKind::Polygon, {ring}}}});
  }
  const Case cases[] = {
      {"none", {}, false, {}},
      {"two", {}, false, {first, second}},
      {"restarted after two", {first, second}, true, {second}},
      {"restarted after one, then none", {first}, true, {}},
      {"restarted before any", {}, true, {first}},
      {"many", {}, false, many},
      {"restarted after many, then two", many, true, {first, second}},
      {"restarted after two, then many", {first, second}, true, many},
  };
  // Every case runs with one helper and with three, and both must match to_json exactly, so
  // ordering across threads is checked.
  for (const unsigned helpers : {1U, 3U}) {
    for (const auto& c : cases) {
      LayerAnswer answer(10, 10, helpers);
      answer.start(heading);
      for (auto f : c.before) answer.feature(std::move(f));
      if (c.restarted) answer.restart();
      for (auto f : c.after) answer.feature(std::move(f));
      // The tallies handed to finish carry an extent unrelated to the features. The match proves
      // finish writes these fields as given rather than working them out from the features.
      db::LayerGeometry tallies = heading;
      tallies.extent = db::Box{0.5, -0.0, 1e21, 2};
      tallies.empty = 3;
      tallies.truncated = true;
      // curved is nonzero only for restarted cases, so its optional key is exercised through the
      // streaming path too.
      tallies.curved = c.restarted ? 1 : 0;
      db::LayerGeometry whole = tallies;
      // The expected record holds only the after features, so anything fed before restart must be
      // gone.
      whole.features = c.after;
      EXPECT_EQ(answer.finish(tallies).json, to_json(whole)) << c.name << ", helpers " << helpers;
    }
  }
}

// Keys here are camelCase, unlike the snake_case of the other records, and modified is a JSON
// boolean, not a string.
TEST(SuiteRecords, AboutInfoUsesCamelCaseAndARealBoolean) {
  AboutInfo about{"Quillet",
                  "0.8.0",
                  "0.8.0",
                  "",
                  "",
                  "0123456789",
                  "",
                  true,
                  "clean",
                  "",
                  "x86_64-unknown-linux-gnu",
                  "debug",
                  "2.1.0"};
  EXPECT_EQ(
      to_json(about),
      R"({"app":"Quillet","version":"0.8.0","suiteVersion":"0.8.0","release":"","build":"","commit":"0123456789","commitDate":"","modified":true,"gitState":"clean","built":"","target":"x86_64-unknown-linux-gnu","profile":"debug","desktop":"2.1.0"})");
  about.modified = false;
  // After flipping modified, only that key is checked, found followed by a comma.
  EXPECT_NE(to_json(about).find(R"("modified":false,)"), std::string::npos);
}

TEST(SuiteRecords, TitlebarWritesIconsInKeyOrderAndRadiusAsNumber) {
  // An empty icon map writes as {}.
  const TitlebarAppearance windows{"windows", "system", ":minimize,maximize,close", {}, 0};
  EXPECT_EQ(
      to_json(windows),
      R"({"platform":"windows","style":"system","layout":":minimize,maximize,close","icons":{},"cornerRadius":0})");

  TitlebarAppearance linux_bar{"linux", "adwaita", "close:", {}, 255};
  linux_bar.icons.emplace("restore", "data:image/png;base64,AA==");
  linux_bar.icons.emplace("close", "data:image/png;base64,BB==");
  linux_bar.icons.emplace("minimise", "data:image/png;base64,CC==");
  // Icons are inserted as restore, close, minimise but come out as close, minimise, restore:
  // sorted by key, not in insertion order.
  EXPECT_EQ(
      to_json(linux_bar),
      R"({"platform":"linux","style":"adwaita","layout":"close:","icons":{"close":"data:image/png;base64,BB==","minimise":"data:image/png;base64,CC==","restore":"data:image/png;base64,AA=="},"cornerRadius":255})");
}

// The body is any Json value written with object keys sorted at every depth. For example, b-then-a
// comes out a-then-b, and the nested z, y as y, z. A default body writes null, and a bare string
// body is kept as a string.
TEST(SuiteRecords, AccountResponseWritesBodyAsReadWithSortedKeys) {
  struct Case {
    AccountResponse response;
    const char* json;
  };
  const Case cases[] = {
      {{0, Json()}, R"({"status":0,"body":null})"},
      {{503, Json()}, R"({"status":503,"body":null})"},
      {{200, parsed_record(R"({"b":1,"a":{"z":[1.5,-2,"x"],"y":true}})")},
       R"({"status":200,"body":{"a":{"y":true,"z":[1.5,-2,"x"]},"b":1}})"},
      {{65535, parsed_record(R"("just text")")}, R"({"status":65535,"body":"just text"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_json(c.response), c.json);
}

// Turns a read into one comparable string: the queries written back as JSON, or "error: " and the
// message.
std::string outcome(const std::expected<std::vector<db::SavedQuery>, std::string>& read) {
  return read ? to_json(*read) : "error: " + read.error();
}

TEST(SavedQueriesReader, ReadsObjectsAndPairs) {
  struct Case {
    const char* json;
    const char* want;
  };
  // Objects need string title and sql in any order and ignore extra keys such as note. Arrays must
  // hold exactly two strings, title then sql. When both fields are missing, title is the one
  // reported. A top-level value that is not an array fails as well.
  const Case cases[] = {
      {"[]", "[]"},
      {R"([{"sql":"SELECT 1","title":"one","note":5},["",""],["two","SELECT 2"]])",
       R"([{"title":"one","sql":"SELECT 1"},{"title":"","sql":""},{"title":"two","sql":"SELECT 2"}])"},
      {R"([{"title":5,"sql":"x"}])", "error: invalid type: integer `5`, expected a string"},
      {R"([{"title":"t","sql":null}])", "error: invalid type: null, expected a string"},
      {R"([{}])", "error: missing field `title`"},
      {R"([{"sql":"x"}])", "error: missing field `title`"},
      {R"([{"title":"x"}])", "error: missing field `sql`"},
      {R"([[]])", "error: invalid length 0, expected struct SavedQuery with 2 elements"},
      {R"([[1]])", "error: invalid type: integer `1`, expected a string"},
      {R"([["t"]])", "error: invalid length 1, expected struct SavedQuery with 2 elements"},
      {R"([["t",false]])", "error: invalid type: boolean `false`, expected a string"},
      {R"([["a","b","c"]])", "error: invalid length 3, expected fewer elements in array"},
      {R"([["a","b"],"q"])", R"(error: invalid type: string "q", expected struct SavedQuery)"},
      {R"([null])", "error: invalid type: null, expected struct SavedQuery"},
      {R"({"title":"t","sql":"s"})", "error: invalid type: map, expected a sequence"},
      {R"(null)", "error: invalid type: null, expected a sequence"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(saved_queries_from_json(parsed_record(c.json))), c.want) << c.json;
  }
}

}  // namespace
}  // namespace quillet::wire
