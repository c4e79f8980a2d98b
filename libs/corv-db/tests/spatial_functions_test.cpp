/*
 * Checks how GeoPackage geometry blobs yield bounding boxes, and how the ST_MinX, ST_MaxX,
 * ST_MinY, ST_MaxY and ST_IsEmpty SQL functions built on them answer. It then edits GeoPackage
 * files whose spatial-index triggers call those functions. Helpers build blobs with gp and the wkb
 * builders, run SQL through the raw SQLite API, and turn results into short strings, so each case
 * compares one text. Before any edit succeeds, the file needs its R-tree table and triggers, the
 * connection needs the functions, and the schema must be trusted.
 */
#include "corv/db/spatial_functions.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "corv/db/connection.hpp"
#include "corv/db/layer_read.hpp"
#include "corv/db/open_db.hpp"
#include "db_test_support.hpp"
#include "layer_test_support.hpp"
#include "test_support/programs.hpp"

namespace corv::db {
namespace {

using namespace corv::db::testing;
using test_support::ogr2ogr_csv_layer;
using test_support::on_path;
namespace fs = std::filesystem;

// A quiet NaN, used both as a coordinate and as an envelope bound, to show that such values are
// passed over rather than taken as bounds.
constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();

// Turns each alternative of the envelope variant into one comparable string: the two failure kinds
// by name, and a box through box_text.
std::string envelope_text(const GeometryEnvelope& e) {
  if (std::holds_alternative<UnreadableGeometry>(e)) return "unreadable";
  if (std::holds_alternative<EmptyGeometry>(e)) return "empty";
  return testing::box_text(std::get<Box>(e));
}

// A big-endian GeoPackage header (flags 0x02: envelope code 1, byte order 0) with
// the envelope 1, 2, 3, 4, around a little-endian point.
Blob big_endian_header() {
  Blob out = {'G', 'P', 0, 0x02, 0, 0, 0x10, 0xE6};
  // GeoPackage stores the envelope as minx, maxx, miny, maxy, so 1, 2, 3, 4 comes back as the Box
  // text [1 3 2 4]: minx 1, miny 3, maxx 2, maxy 4.
  for (const double v : {1.0, 2.0, 3.0, 4.0}) {
    // Each double is written most significant byte first, while the point after it stays
    // little-endian, so header and geometry must each be read in their own byte order.
    const auto bits = std::bit_cast<std::uint64_t>(v);
    for (int i = 7; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  }
  const Blob point = wkb_point(1.5, 3.5);
  out.insert(out.end(), point.begin(), point.end());
  return out;
}

TEST(GeometryEnvelope, FromTheHeaderElseFromThePoints) {
  // 39 bytes is one short of the 8-byte header plus four 8-byte envelope doubles, so the envelope
  // itself is cut off.
  Blob short_envelope = gp(wkb_point(1, 2), Box{0, 0, 5, 5});
  short_envelope.resize(39);
  // Byte 3 is the flags byte; the case names call the result envelope code 7.
  Blob code_seven = gp(wkb_point(1, 2));
  code_seven[3] = 0x0F;
  // Setting the empty bit as well turns the expected answer from unreadable into empty, so the
  // empty bit is honoured before the bad envelope code is.
  Blob code_seven_empty = code_seven;
  code_seven_empty[3] = 0x1F;
  // A good envelope does not rescue a blob whose geometry bytes cannot be parsed; the whole result
  // is unreadable.
  Blob garbage_after_envelope = gp(Blob{1, 99, 0, 0, 0}, Box{0, 0, 1, 1});
  struct Case {
    const char* name;
    Blob bytes;
    const char* envelope;
  };
  // A usable header envelope is taken as written, even when it is larger than the shape. NaN
  // bounds, or a minimum above its maximum, fall back to the box of the points. Plain WKB without
  // a header is measured from its points, NaN points are skipped, and no usable point gives empty.
  const Case cases[] = {
      {"point without envelope", gp(wkb_point(1, 2)), "[1 2 1 2]"},
      {"polygon with envelope", gp(wkb_polygon({square(0, 0, 1)}), Box{-1, -2, 3, 4}),
       "[-1 -2 3 4]"},
      {"envelope of NaN",
       gp(wkb_polygon({square(0, 0, 1)}), Box{kNotANumber, kNotANumber, kNotANumber, kNotANumber}),
       "[0 0 1 1]"},
      {"envelope min above max", gp(wkb_line({{0, 0}, {2, 3}}), Box{5, 0, 1, 1}), "[0 0 2 3]"},
      {"big-endian envelope", big_endian_header(), "[1 3 2 4]"},
      {"plain WKB line", wkb_line({{3, -1}, {-2, 4}, {0, 0}}), "[-2 -1 3 4]"},
      {"line with a NaN point", wkb_line({{kNotANumber, 0}, {1, 1}, {2, 5}}), "[1 1 2 5]"},
      {"empty bit", gp(wkb_point(1, 2), std::nullopt, true), "empty"},
      {"empty bit and envelope code 7", code_seven_empty, "empty"},
      {"NaN point", gp(wkb_point(kNotANumber, kNotANumber)), "empty"},
      {"line of no points", gp(wkb_line({})), "empty"},
      {"line of NaN points", wkb_line({{kNotANumber, kNotANumber}, {kNotANumber, 1}}), "empty"},
      {"envelope code 7", code_seven, "unreadable"},
      {"shorter than its header", short_envelope, "unreadable"},
      {"unreadable geometry after an envelope", garbage_after_envelope, "unreadable"},
      {"a PNG", Blob{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0}, "unreadable"},
      {"no bytes", Blob{}, "unreadable"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(envelope_text(geometry_envelope(c.bytes)), c.envelope) << c.name;
  }
}

// Evaluates one expression and returns it as quote() renders it, so reals keep their decimal point
// (1.0) and NULL shows as the word NULL. A failure to prepare or step comes back as text beginning
// with "error: ".
std::string single_value(sqlite3* db, const std::string& expression) {
  sqlite3_stmt* raw = nullptr;
  const std::string sql = "SELECT quote(" + expression + ")";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
    return std::string("error: ") + sqlite3_errmsg(db);
  }
  std::string out = sqlite3_step(raw) == SQLITE_ROW
                        ? reinterpret_cast<const char*>(sqlite3_column_text(raw, 0))
                        : std::string("error: ") + sqlite3_errmsg(db);
  sqlite3_finalize(raw);
  return out;
}

TEST(SpatialFunctions, AnswerOnEveryConnection) {
  // A bare in-memory connection from open_connection, with no GeoPackage tables behind it, already
  // has the functions.
  auto connection = open_connection(":memory:", SQLITE_OPEN_READWRITE);
  ASSERT_TRUE(connection.has_value());
  sqlite3* db = connection->get();
  // The expected bounds are this header envelope, read in Box order minx, miny, maxx, maxy.
  const std::string polygon = sql_blob(gp(wkb_polygon({square(2, 3, 4)}), Box{1, 2, 7, 8}));
  const std::string point = sql_blob(gp(wkb_point(-1.5, 2.25)));
  // The empty point answers IsEmpty 1 with NULL bounds; the broken header answers NULL to
  // everything.
  const std::string empty = sql_blob(gp(wkb_point(kNotANumber, kNotANumber), std::nullopt, true));
  const std::string broken = sql_blob(Blob{'G', 'P', 0, 0x0F, 0, 0, 0, 0});
  struct Case {
    std::string expression;
    const char* value;
  };
  // Names match in any letter case (st_maxy). NULL, text, integers and unreadable blobs give NULL
  // rather than an error; only a wrong argument count fails.
  const Case cases[] = {
      {"ST_MinX(" + polygon + ")", "1.0"},
      {"ST_MinY(" + polygon + ")", "2.0"},
      {"ST_MaxX(" + polygon + ")", "7.0"},
      {"ST_MaxY(" + polygon + ")", "8.0"},
      {"ST_IsEmpty(" + polygon + ")", "0"},
      {"ST_MinX(" + point + ")", "-1.5"},
      {"st_maxy(" + point + ")", "2.25"},
      {"ST_IsEmpty(" + empty + ")", "1"},
      {"ST_MinX(" + empty + ")", "NULL"},
      {"ST_IsEmpty(" + broken + ")", "NULL"},
      {"ST_MaxX(" + broken + ")", "NULL"},
      {"ST_IsEmpty(NULL)", "NULL"},
      {"ST_MinY(NULL)", "NULL"},
      {"ST_IsEmpty('POINT (1 2)')", "NULL"},
      {"ST_MaxX(12)", "NULL"},
      {"ST_MinX()", "error: wrong number of arguments to function ST_MinX()"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(single_value(db, c.expression), c.value) << c.expression;
  }
}

// The spatial-index triggers a conforming writer leaves in a GeoPackage.
std::string index_triggers(const std::string& t) {
  // The quoted name of the R-tree table the triggers write to; each trigger's name is this prefix
  // plus insert, update1 to update4, or delete.
  const std::string r = "\"rtree_" + t + "_geom\"";
  // The row id and the four bounds, in the R-tree's column order minx, maxx, miny, maxy.
  const std::string values =
      "VALUES (NEW.\"fid\",ST_MinX(NEW.\"geom\"), ST_MaxX(NEW.\"geom\"),ST_MinY(NEW.\"geom\"), "
      "ST_MaxY(NEW.\"geom\"))";
  const std::string p = "CREATE TRIGGER \"rtree_" + t + "_geom_";
  // insert adds an entry only for a geometry that is neither NULL nor empty. update1 and update2
  // replace or delete the entry when the fid stays the same, update3 and update4 move or drop it
  // when the fid changes, and delete removes it.
  return p + "insert\" AFTER INSERT ON \"" + t +
         "\" WHEN (new.\"geom\" NOT NULL AND NOT ST_IsEmpty(NEW.\"geom\")) BEGIN INSERT OR "
         "REPLACE INTO " +
         r + " " + values + "; END;" + p + "update1\" AFTER UPDATE OF \"geom\" ON \"" + t +
         "\" WHEN OLD.\"fid\" = NEW.\"fid\" AND (NEW.\"geom\" NOTNULL AND NOT "
         "ST_IsEmpty(NEW.\"geom\")) BEGIN INSERT OR REPLACE INTO " +
         r + " " + values + "; END;" + p + "update2\" AFTER UPDATE OF \"geom\" ON \"" + t +
         "\" WHEN OLD.\"fid\" = NEW.\"fid\" AND (NEW.\"geom\" ISNULL OR ST_IsEmpty(NEW.\"geom\")) "
         "BEGIN DELETE FROM " +
         r + " WHERE id = OLD.\"fid\"; END;" + p + "update3\" AFTER UPDATE ON \"" + t +
         "\" WHEN OLD.\"fid\" != NEW.\"fid\" AND (NEW.\"geom\" NOTNULL AND NOT "
         "ST_IsEmpty(NEW.\"geom\")) BEGIN DELETE FROM " +
         r +
         " WHERE id = OLD.\"fid\"; INSERT OR "
         "REPLACE INTO " +
         r + " " + values + "; END;" + p + "update4\" AFTER UPDATE ON \"" + t +
         "\" WHEN OLD.\"fid\" != NEW.\"fid\" AND (NEW.\"geom\" ISNULL OR "
         "ST_IsEmpty(NEW.\"geom\")) BEGIN DELETE FROM " +
         r +
         " WHERE id IN (OLD.\"fid\", "
         "NEW.\"fid\"); END;" +
         p + "delete\" AFTER DELETE ON \"" + t +
         "\" WHEN old.\"geom\" NOT NULL BEGIN DELETE FROM " + r + " WHERE id = OLD.\"fid\"; END;";
}

// The index's entries as "id:minx,maxx,miny,maxy" in id order.
std::string entries(sqlite3* db, const std::string& table) {
  sqlite3_stmt* raw = nullptr;
  const std::string sql =
      "SELECT id, minx, maxx, miny, maxy FROM \"rtree_" + table + "_geom\" ORDER BY id";
  // If prepare fails, SQLite's message is returned in place of the list, so a missing R-tree table
  // shows up in the comparison.
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
    return sqlite3_errmsg(db);
  std::string out;
  while (sqlite3_step(raw) == SQLITE_ROW) {
    if (!out.empty()) out += ' ';
    out += std::to_string(sqlite3_column_int64(raw, 0)) + ':';
    for (int i = 1; i <= 4; ++i) {
      // Bounds are printed by testing::number, so 1.0 appears as 1 in the expected strings.
      out += testing::number(sqlite3_column_double(raw, i)) + (i < 4 ? "," : "");
    }
  }
  sqlite3_finalize(raw);
  return out;
}

// Returns "ok", or SQLite's error message, or "?" if there is none; sqlite3_free accepts the null
// pointer left on success.
std::string run_sql(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  std::string out = rc == SQLITE_OK ? "ok" : std::string(error ? error : "?");
  sqlite3_free(error);
  return out;
}

// Each edit, then the index as it must be after it.
struct Edit {
  std::string sql;
  const char* index;
};

std::vector<Edit> edits_of(const std::string& t) {
  // The index is cumulative. fids 12 (NULL) and 13 (empty) get no entry on insert. A point for 12
  // adds it through update1, moving 11 to 20 goes through update3, setting 12 to NULL removes it
  // through update2, and deleting 10 goes through the delete trigger.
  return {
      {"INSERT INTO \"" + t + "\" (fid, geom) VALUES (10, " + sql_blob(gp(wkb_point(1, 2))) + ")",
       "10:1,1,2,2"},
      {"INSERT INTO \"" + t + "\" (fid, geom) VALUES (11, " +
           sql_blob(gp(wkb_polygon({square(-4, -3, 2)}), Box{-4, -3, -2, -1})) + ")",
       "10:1,1,2,2 11:-4,-2,-3,-1"},
      {"INSERT INTO \"" + t + "\" (fid, geom) VALUES (12, NULL), (13, " +
           sql_blob(gp(wkb_point(kNotANumber, kNotANumber), std::nullopt, true)) + ")",
       "10:1,1,2,2 11:-4,-2,-3,-1"},
      {"UPDATE \"" + t + "\" SET geom = " + sql_blob(gp(wkb_line({{5, 6}, {7, 9}}))) +
           " WHERE fid = 10",
       "10:5,7,6,9 11:-4,-2,-3,-1"},
      {"UPDATE \"" + t + "\" SET geom = " + sql_blob(gp(wkb_point(0, 0))) + " WHERE fid = 12",
       "10:5,7,6,9 11:-4,-2,-3,-1 12:0,0,0,0"},
      {"UPDATE \"" + t + "\" SET fid = 20 WHERE fid = 11", "10:5,7,6,9 12:0,0,0,0 20:-4,-2,-3,-1"},
      {"UPDATE \"" + t + "\" SET geom = NULL WHERE fid = 12", "10:5,7,6,9 20:-4,-2,-3,-1"},
      {"DELETE FROM \"" + t + "\" WHERE fid = 10", "20:-4,-2,-3,-1"},
  };
}

// The program's connections leave the schema untrusted, and the R-tree module of
// this SQLite does not declare itself safe for triggers: the functions are found,
// and the index write is what is refused.
constexpr const char* kUntrustedIndexWrite = "unsafe use of virtual table \"rtree_roads_geom\"";

// Opens the file for editing, with the schema trusted so that the index triggers may
// write to the R-tree.
OpenDb edit_trusted(const fs::path& file) {
  auto db = open_file(file, OpenMode::Edit);
  EXPECT_TRUE(db.has_value()) << db_error_text(db.error());
  EXPECT_FALSE(db->read_only.has_value());
  // Trust is switched on after opening, and for this connection only.
  sqlite3_db_config(db->connection.get(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 1,
                    static_cast<int*>(nullptr));
  return std::move(*db);
}

TEST(SpatialFunctions, EditsOfAGeoPackageKeepItsIndexRight) {
  TempDir dir;
  const fs::path file = dir / "edit.gpkg";
  // The layer tables, a roads layer, the R-tree under the name the triggers write to, and the
  // triggers; the first expected index shows the R-tree starts empty.
  testing::exec(file, std::string(testing::kLayerTables) + testing::layer_sql("roads") +
                          "CREATE VIRTUAL TABLE \"rtree_roads_geom\" USING rtree(id, minx, maxx, "
                          "miny, maxy);" +
                          index_triggers("roads"));
  const std::string first_edit = edits_of("roads")[0].sql;

  // A connection without the functions cannot edit the file at all.
  sqlite3* plain = nullptr;
  // A raw SQLite connection lacks the functions, so the insert trigger's ST_IsEmpty call fails the
  // very first edit.
  ASSERT_EQ(sqlite3_open_v2(file.c_str(), &plain, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  EXPECT_EQ(run_sql(plain, first_edit), "no such function: ST_IsEmpty");
  sqlite3_close(plain);
  {
    // The program's own edit connection has the functions but refuses the R-tree write; the block
    // closes it before the trusted one opens.
    auto db = open_file(file, OpenMode::Edit);
    ASSERT_TRUE(db.has_value()) << db_error_text(db.error());
    EXPECT_EQ(run_sql(db->connection.get(), first_edit), kUntrustedIndexWrite);
  }

  OpenDb db = edit_trusted(file);
  // The whole index is compared after every edit, so a stale entry left by any earlier step also
  // fails.
  for (const auto& edit : edits_of("roads")) {
    ASSERT_EQ(run_sql(db.connection.get(), edit.sql), "ok") << edit.sql;
    EXPECT_EQ(entries(db.connection.get(), "roads"), edit.index) << edit.sql;
  }
  // The layer reads through the index it keeps.
  auto layer = read_layer_geometry(db.connection.get(), "roads", 10, 10, Box{-10, -10, 0, 0});
  ASSERT_TRUE(layer.has_value());
  EXPECT_EQ(
      testing::render(*layer),
      "fids 20; empty 0; unreadable 0; truncated no; extent [-4 -3 -2 -1]; layer [-4 -3 -2 -1]");
}

TEST(SpatialFunctions, EditsOfAFileWrittenByAnotherTool) {
  // The file must be written by ogr2ogr, so the test is skipped where that program is absent.
  if (!on_path("ogr2ogr")) GTEST_SKIP() << "ogr2ogr is not installed";
  TempDir dir;
  const fs::path csv = dir / "roads.csv";
  testing::write_file(csv, "id,WKT\n1,\"POINT (100 200)\"\n");
  const fs::path file = dir / "roads.gpkg";
  // The one CSV row becomes fid 1 at (100, 200), indexed by the tool itself, so every expected
  // index below starts with that entry.
  ASSERT_EQ(ogr2ogr_csv_layer(file, csv, "roads", {"-a_srs", "EPSG:4326"}), 0);
  {
    auto db = open_file(file, OpenMode::Edit);
    ASSERT_TRUE(db.has_value()) << db_error_text(db.error());
    // The tool's own triggers meet the same refusal, naming the same R-tree table.
    EXPECT_EQ(run_sql(db->connection.get(), edits_of("roads")[0].sql), kUntrustedIndexWrite);
  }
  OpenDb db = edit_trusted(file);
  const std::string index = "1:100,100,200,200";
  for (const auto& edit : edits_of("roads")) {
    ASSERT_EQ(run_sql(db.connection.get(), edit.sql), "ok") << edit.sql;
    EXPECT_EQ(entries(db.connection.get(), "roads"), index + " " + edit.index) << edit.sql;
  }
}

}  // namespace
}  // namespace corv::db
