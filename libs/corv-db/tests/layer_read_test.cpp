/*
 * Tests read_layer_geometry, which reads a GeoPackage layer's features up to a row limit and a
 * vertex cap, optionally only those meeting an area. Its answer carries the fids, counts of empty
 * and unreadable rows, whether it was truncated, the extent of what was read and the layer box
 * taken from the layer's R-tree. A fixture builds every database in its own file from the layer
 * tables plus test SQL and renders each answer as one comparable line. Many tests run every
 * AreaPlan against the plain Statement plan and require identical renders, so the plans may differ
 * only in how SQLite reaches the rows. Others cover errors, coordinate-system lookup, index
 * detection, plan choice, tracing of the SQL run and the connection's transaction state.
 */
#include "corv/db/layer_read.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../src/layer_index.hpp"
#include "corv/db/open_db.hpp"
#include "corv/db/quote.hpp"
#include "db_test_support.hpp"
#include "layer_test_support.hpp"

namespace corv::db {
namespace {

using namespace corv::db::testing;
namespace fs = std::filesystem;

// Used to build boxes that must be rejected as not boxes, and lines whose points draw but give no
// extent.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr const char* kNotABox =
    "the area to read is not a box: it needs min x, min y, max x and max y in order";

// "INSERT INTO t(fid, geom) VALUES (...), ..." for (fid, SQL value) pairs.
std::string insert(const std::string& table,
                   const std::vector<std::pair<std::int64_t, std::string>>& rows) {
  // sql_ident quotes the table name, so names holding quotes, such as odd "name", still form valid
  // SQL.
  std::string sql = "INSERT INTO " + testing::sql_ident(table) + " (fid, geom) VALUES ";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) sql += ", ";
    sql += "(" + std::to_string(rows[i].first) + ", " + rows[i].second + ")";
  }
  return sql + ";";
}

// Point features 1..n at (i, 0).
std::string row_of_points(const std::string& table, int n) {
  // Fid i sits at x = i, so an area from 100.5 to 105.5 on the x axis selects exactly fids 101 to
  // 105.
  std::vector<std::pair<std::int64_t, std::string>> rows;
  for (int i = 1; i <= n; ++i) rows.emplace_back(i, sql_blob(gp(wkb_point(i, 0))));
  return insert(table, rows);
}

class LayerRead : public ::testing::Test {
 protected:
  // Each call writes a fresh file (l0.gpkg, l1.gpkg, ...) in the fixture's directory, so several
  // databases in one test never collide.
  OpenDb make(const std::string& sql) {
    const fs::path file = dir_ / ("l" + std::to_string(n_++) + ".gpkg");
    exec_ours(file, std::string(testing::kLayerTables) + sql);
    auto db = open_file(file, OpenMode::Browse);
    EXPECT_TRUE(db.has_value()) << db_error_text(db.error());
    return std::move(*db);
  }

  // The rendered answer, or "error: " and the sentence.
  static std::string read(OpenDb& db, const std::string& table, std::int64_t limit = 50000,
                          std::int64_t max_vertices = 500000,
                          const std::optional<Box>& area = std::nullopt,
                          AreaPlan plan = AreaPlan::Chosen, bool points = false) {
    // Passes the plan through, so a test can force one plan or leave the choice to the reader with
    // Chosen.
    auto answer = read_layer_geometry(db.connection.get(), table, limit, max_vertices, area, plan);
    if (!answer) return "error: " + db_error_text(answer.error());
    // The answer must echo the table asked for, and it carries an area exactly when one was given.
    EXPECT_EQ(answer->table, table);
    EXPECT_EQ(answer->area.has_value(), area.has_value());
    return render(*answer, points);
  }

  TempDir dir_;
  // Counter behind make()'s file names.
  int n_ = 0;
};

TEST_F(LayerRead, RowLimitAndVertexCap) {
  OpenDb db = make(layer_sql("caps") +
                   insert("caps", {{1, sql_blob(gp(wkb_point(1, 1)))},
                                   {2, sql_blob(gp(wkb_line({{2, 2}, {3, 3}, {4, 2}})))},
                                   {3, sql_blob(gp(wkb_polygon({square(5, 5, 1)})))}}));
  struct Case {
    std::int64_t limit;
    std::int64_t max_vertices;
    const char* answer;
  };
  // Three rows with a limit of 3 is not truncated; a limit of 2 drops the polygon, and the extent
  // shrinks to the point and the line, [1 1 4 3]. Under the cap, a total that reaches it exactly
  // still fits: 4 keeps the line, and only 9 keeps the polygon as well.
  const Case cases[] = {
      {50000, 500000,
       "fids 1 2 3; empty 0; unreadable 0; truncated no; extent [1 1 6 6]; layer null"},
      {3, 500000, "fids 1 2 3; empty 0; unreadable 0; truncated no; extent [1 1 6 6]; layer null"},
      {2, 500000, "fids 1 2; empty 0; unreadable 0; truncated yes; extent [1 1 4 3]; layer null"},
      {1, 500000, "fids 1; empty 0; unreadable 0; truncated yes; extent [1 1 1 1]; layer null"},
      // The cap: 1, then 1 + 3, then 4 + 5 vertices.
      {50000, 1, "fids 1; empty 0; unreadable 0; truncated yes; extent [1 1 1 1]; layer null"},
      {50000, 4, "fids 1 2; empty 0; unreadable 0; truncated yes; extent [1 1 4 3]; layer null"},
      {50000, 8, "fids 1 2; empty 0; unreadable 0; truncated yes; extent [1 1 4 3]; layer null"},
      {50000, 9, "fids 1 2 3; empty 0; unreadable 0; truncated no; extent [1 1 6 6]; layer null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read(db, "caps", c.limit, c.max_vertices), c.answer)
        << "limit " << c.limit << ", vertices " << c.max_vertices;
  }
}

// The ten-vertex line is over a cap of 5 yet is returned, because the first feature is always
// kept.
TEST_F(LayerRead, TheFirstFeatureIsKeptHoweverLarge) {
  std::vector<Point2> long_line;
  for (int i = 0; i < 10; ++i) long_line.push_back({static_cast<double>(i), 0});
  const std::string line = sql_blob(gp(wkb_line(long_line)));
  OpenDb db = make(layer_sql("then_nothing") + layer_sql("then_point") +
                   insert("then_nothing", {{1, line}, {2, "NULL"}, {3, "NULL"}}) +
                   insert("then_point", {{1, line}, {2, sql_blob(gp(wkb_point(0, 0)))}}));
  // Truncated only when another drawable feature follows.
  EXPECT_EQ(read(db, "then_nothing", 50000, 5),
            "fids 1; empty 2; unreadable 0; truncated no; extent [0 0 9 0]; layer null");
  // After the line, the NULL rows of then_nothing are still read and counted as empty.
  EXPECT_EQ(read(db, "then_point", 50000, 5),
            "fids 1; empty 0; unreadable 0; truncated yes; extent [0 0 9 0]; layer null");
}

// Ten rows of every kind: NULL, text, integer, real, a PNG header, an empty geometry, a NaN point,
// and points with and without the gp wrapper.
TEST_F(LayerRead, EmptyAndUnreadableRowsCountTowardsTheLimit) {
  const Blob png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0x0D, 'I', 'H', 'D', 'R'};
  OpenDb db =
      make(layer_sql("mixed") + insert("mixed", {{1, "NULL"},
                                                 {2, "NULL"},
                                                 {3, "'text'"},
                                                 {4, "7"},
                                                 {5, sql_blob(gp(Blob{}, std::nullopt, true))},
                                                 {6, sql_blob(png)},
                                                 {7, sql_blob(gp(wkb_point(1, 1)))},
                                                 {8, sql_blob(wkb_point(2, 3))},
                                                 {9, sql_blob(gp(wkb_point(kNaN, kNaN)))},
                                                 {10, "4.5"}}));
  // Rows 1 and 2 are both NULL and use up a limit of 2, so nothing is drawn, yet the read is
  // truncated.
  EXPECT_EQ(read(db, "mixed", 2),
            "fids; empty 2; unreadable 0; truncated yes; extent null; layer null");
  // Only 7 and 8 are drawn, 8 being plain WKB without the gp wrapper; the other eight split into
  // four empty and four unreadable.
  EXPECT_EQ(read(db, "mixed"),
            "fids 7 8; empty 4; unreadable 4; truncated no; extent [1 1 2 3]; layer null");
}

TEST_F(LayerRead, AreaWithoutAnIndexTestsEveryRow) {
  OpenDb db = make(layer_sql("pts") + row_of_points("pts", 1000));
  struct Case {
    Box area;
    std::int64_t limit;
    const char* answer;
  };
  // With no index, rows are tested in fid order. From 200.5 to 220.5 twenty points match, so ten
  // are kept and the read is truncated. From 990.5 to 1000.5 exactly ten match and the table ends
  // there, so nothing follows. The last box lies above y = 0, so no point meets it.
  const Case cases[] = {
      {{100.5, -1, 105.5, 1},
       10,
       "fids 101 102 103 104 105; empty 0; unreadable 0; truncated no; extent [101 0 105 0]; "
       "layer null"},
      {{200.5, -1, 220.5, 1},
       10,
       "fids 201 202 203 204 205 206 207 208 209 210; empty 0; unreadable 0; truncated yes; "
       "extent [201 0 210 0]; layer null"},
      // The tenth feature inside is followed by rows outside: truncated, unexamined.
      {{500.5, -1, 510.5, 1},
       10,
       "fids 501 502 503 504 505 506 507 508 509 510; empty 0; unreadable 0; truncated yes; "
       "extent [501 0 510 0]; layer null"},
      // The table ends after the tenth.
      {{990.5, -1, 1000.5, 1},
       10,
       "fids 991 992 993 994 995 996 997 998 999 1000; empty 0; unreadable 0; truncated no; "
       "extent [991 0 1000 0]; layer null"},
      // Touching counts as meeting.
      {{7, 0, 7, 0},
       10,
       "fids 7; empty 0; unreadable 0; truncated no; extent [7 0 7 0]; layer null"},
      {{0, 1, 2000, 2}, 10, "fids; empty 0; unreadable 0; truncated no; extent null; layer null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read(db, "pts", c.limit, 500000, c.area), c.answer) << testing::box_text(c.area);
  }
}

// From 200.5 to 220.5, twenty points match; asking the index for eleven shows a row past the
// limit, so the read is truncated. The layer box comes from the index entries, [1 0 1000 0].
TEST_F(LayerRead, AreaThroughTheIndexAsksForOneRowMoreThanTheLimit) {
  OpenDb db = make(layer_sql("pts") + row_of_points("pts", 1000) + rtree_sql("pts") +
                   layer_sql("odd \"name\"") + row_of_points("odd \"name\"", 30) +
                   rtree_sql("odd \"name\""));
  const char* twenty =
      "fids 201 202 203 204 205 206 207 208 209 210; empty 0; unreadable 0; truncated yes; "
      "extent [201 0 210 0]; layer [1 0 1000 0]";
  for (const AreaPlan plan :
       {AreaPlan::Chosen, AreaPlan::Statement, AreaPlan::Gathered, AreaPlan::Walked}) {
    EXPECT_EQ(read(db, "pts", 10, 500000, Box{200.5, -1, 220.5, 1}, plan), twenty);
    // Points 20 to 30 meet the box (20 on its edge), so a limit of 2 keeps 20 and 21 and is
    // truncated; the quoted table name must survive every plan's SQL.
    EXPECT_EQ(read(db, "odd \"name\"", 2, 500000, Box{20, -1, 100, 1}, plan),
              "fids 20 21; empty 0; unreadable 0; truncated yes; extent [20 0 21 0]; "
              "layer [1 0 30 0]");
  }
}

// The plans of an indexed area read against the one statement, on a layer whose index
// disagrees with its table here and there: rows without entries, entries without rows.
TEST_F(LayerRead, EveryAreaPlanGivesTheSameRowsInTheSameOrder) {
  std::vector<std::pair<std::int64_t, std::string>> rows;
  // A linear congruential step from a fixed seed, so the scattered rows are the same on every run.
  std::uint64_t seed = 12345;
  auto next = [&seed](int n) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    // Takes the high bits of the state, reduced modulo n, which gives 0 to n-1.
    return static_cast<int>((seed >> 33) % static_cast<std::uint64_t>(n));
  };
  for (std::int64_t fid = 1; fid <= 400; ++fid) {
    // Coordinates lie on a quarter-unit grid: x from 0 to 99.75, y from -25 to 24.75.
    const double x = next(400) * 0.25;
    const double y = next(200) * 0.25 - 25;
    // Six kinds in turn: point, line, polygon with an envelope in its header, NULL, an empty gp
    // geometry, and the default bare WKB point.
    switch (next(6)) {
      // Fids are multiples of 3, leaving 2 and 5000 free for rows added after the index is built.
      case 0: rows.emplace_back(fid * 3, sql_blob(gp(wkb_point(x, y)))); break;
      case 1: rows.emplace_back(fid * 3, sql_blob(gp(wkb_line({{x, y}, {x + 2, y + 1}})))); break;
      case 2:
        rows.emplace_back(
            fid * 3, sql_blob(gp(wkb_polygon({square(x, y, 1.5)}), Box{x, y, x + 1.5, y + 1.5})));
        break;
      case 3: rows.emplace_back(fid * 3, "NULL"); break;
      case 4: rows.emplace_back(fid * 3, sql_blob(gp(Blob{}, std::nullopt, true))); break;
      default: rows.emplace_back(fid * 3, sql_blob(wkb_point(x, y))); break;
    }
  }
  // Fids 2 and 5000 are inserted after rtree_sql, so the index lacks them. 30, 33, 36, 300 and 900
  // are multiples of 3 deleted afterwards, so their entries remain with no rows.
  OpenDb db = make(layer_sql("scatter") + insert("scatter", rows) + rtree_sql("scatter") +
                   // Rows the index does not know, and entries whose rows are gone.
                   insert("scatter", {{2, sql_blob(gp(wkb_point(10, 10)))},
                                      {5000, sql_blob(gp(wkb_point(20, 0)))}}) +
                   "DELETE FROM scatter WHERE fid IN (30, 33, 36, 300, 900);");
  // A box far larger than the grid reads through the index, and its layer_extent serves below as
  // the index's own box.
  auto whole = read_layer_geometry(db.connection.get(), "scatter", 50000, 500000,
                                   Box{-1000, -1000, 1000, 1000});
  ASSERT_TRUE(whole && whole->layer_extent);
  const Box index_box = *whole->layer_extent;
  // Through the index: no row it lacks, none whose row is gone, every other drawable one.
  std::vector<std::int64_t> fids;
  for (const auto& f : whole->features) fids.push_back(f.fid);
  for (const std::int64_t absent : {2, 30, 33, 36, 300, 900, 5000}) {
    EXPECT_EQ(std::count(fids.begin(), fids.end(), absent), 0) << absent;
  }
  // Guards against a read that passes the absence checks by returning almost nothing.
  EXPECT_GT(fids.size(), 150u);

  // The third area trims one grid step off the index box's right edge, so features on that edge
  // fall outside.
  const std::vector<Box> areas = {
      {-1000, -1000, 1000, 1000},  // holds the whole index
      index_box,                   // the index's own box, edges touching
      {index_box[0], index_box[1], index_box[2] - 0.25, index_box[3]},
      {0, -25, 50, 0},
      {50, 0, 100, 25},
      {10, 10, 10, 10},
      {-50, -50, -10, -10},
      {33.25, -3.5, 40, 2},
  };
  for (const Box& area : areas) {
    // Limits of 1 and 7 cut the reads short; a cap of 40 vertices cuts them by geometry instead.
    for (const std::int64_t limit : {1, 7, 50, 50000}) {
      for (const std::int64_t vertices : {40, 500000}) {
        // The single Statement plan is the reference for every other plan, Scanned included.
        const std::string expected =
            read(db, "scatter", limit, vertices, area, AreaPlan::Statement, true);
        for (const AreaPlan plan :
             {AreaPlan::Chosen, AreaPlan::Gathered, AreaPlan::Scanned, AreaPlan::Walked}) {
          EXPECT_EQ(read(db, "scatter", limit, vertices, area, plan, true), expected)
              << testing::box_text(area) << " limit " << limit << " vertices " << vertices
              << " plan " << static_cast<int>(plan);
        }
      }
    }
  }
}

// Where the index holds exactly the drawable rows' boxes, reading an area through it and
// testing every row in memory agree.
TEST_F(LayerRead, TheIndexAndTheRowByRowTestAgree) {
  std::string sql = layer_sql("with_index") + layer_sql("without_index");
  std::vector<std::pair<std::int64_t, std::string>> rows;
  // x = (i*37 % 100) * 0.5 and y = (i*11 % 60) * 0.5 spread 120 features over 0 to 49.5 by 0 to
  // 29.5: odd i are points, even i are 2-unit squares.
  for (int i = 1; i <= 120; ++i) {
    const double x = (i * 37 % 100) * 0.5;
    const double y = (i * 11 % 60) * 0.5;
    rows.emplace_back(i, sql_blob(gp(i % 2 ? wkb_point(x, y) : wkb_polygon({square(x, y, 2)}))));
  }
  // Both tables get identical rows, and only with_index gets an R-tree.
  sql += insert("with_index", rows) + insert("without_index", rows) + rtree_sql("with_index");
  OpenDb db = make(sql);
  for (const Box& area : {Box{0, 0, 10, 10}, Box{20, 5, 21, 30}, Box{-5, -5, 100, 100},
                          Box{12, 12, 12, 12}, Box{60, 0, 70, 10}}) {
    for (const std::int64_t limit : {3, 50000}) {
      auto indexed = read_layer_geometry(db.connection.get(), "with_index", limit, 500000, area);
      auto tested = read_layer_geometry(db.connection.get(), "without_index", limit, 500000, area);
      ASSERT_TRUE(indexed && tested);
      EXPECT_TRUE(indexed->layer_extent.has_value());
      EXPECT_FALSE(tested->layer_extent.has_value());
      // Only the indexed read has a layer box, so it is cleared before the two renders are
      // compared.
      indexed->layer_extent.reset();
      EXPECT_EQ(render(*indexed, true), render(*tested, true)) << testing::box_text(area);
    }
  }
}

// The layer is validated first: nowhere has a bad box too, but gets the layer error.
TEST_F(LayerRead, TheLayerIsCheckedBeforeTheArea) {
  OpenDb db =
      make(layer_sql("pts") + row_of_points("pts", 3) +
           "CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT);"
           "INSERT INTO gpkg_contents VALUES ('notes', 'attributes', NULL, NULL, NULL);"
           "INSERT INTO gpkg_geometry_columns VALUES ('ghost', 'geom', 'POINT', 4326, 0, 0);");
  struct Case {
    const char* table;
    std::optional<Box> area;
    std::string answer;
  };
  // Expected after the table name, for tables that exist but are not layers and for names that
  // match nothing.
  const std::string not_a_layer =
      " is not a layer: it has no geometry column registered in gpkg_geometry_columns";
  // No point lies at x = 0, so the zero-sized box finds nothing, while {1 0 1 0} touches fid 1. A
  // box with min above max, a NaN or an infinity is refused. PTS fails although pts is a layer, so
  // names are matched by exact case.
  const Case cases[] = {
      {"pts", Box{0, 0, 0, 0},
       "fids; empty 0; unreadable 0; truncated no; extent null; layer null"},
      {"pts", Box{1, 0, 1, 0},
       "fids 1; empty 0; unreadable 0; truncated no; extent [1 0 1 0]; layer null"},
      {"pts", Box{1, 0, 0, 1}, std::string("error: ") + kNotABox},
      {"pts", Box{0, 1, 1, 0}, std::string("error: ") + kNotABox},
      {"pts", Box{0, 0, kNaN, 1}, std::string("error: ") + kNotABox},
      {"pts", Box{-kInf, 0, 1, 1}, std::string("error: ") + kNotABox},
      {"notes", std::nullopt, "error: notes" + not_a_layer},
      {"PTS", std::nullopt, "error: PTS" + not_a_layer},
      {"nowhere", Box{1, 0, 0, 1}, "error: nowhere" + not_a_layer},
      // Registered, but its table is gone: the feature statement cannot be prepared.
      {"ghost", std::nullopt, "error: no such table: ghost"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read(db, c.table, 50000, 500000, c.area), c.answer) << c.table;
  }
}

TEST_F(LayerRead, CoordinateSystemAndUnits) {
  // The second argument of layer_sql sets the srs id; geo takes the default, which the expected
  // 4326 shows.
  OpenDb db = make(layer_sql("geo") + layer_sql("merc", "3857") + layer_sql("unknown", "999") +
                   layer_sql("undefined", "7") + layer_sql("odd", "8") + layer_sql("none", "NULL"));
  struct Case {
    const char* table;
    std::optional<std::int64_t> srs_id;
    std::optional<std::string> name;
    std::optional<std::string> units;
  };
  // An unknown id leaves both name and units null. Id 7 has a name but no units, and a NULL srs id
  // gives no id at all.
  const Case cases[] = {
      {"geo", 4326, "WGS 84 geodetic", "degree"},
      {"merc", 3857, "WGS 84 / Pseudo-Mercator", "metre"},
      {"unknown", 999, std::nullopt, std::nullopt},
      {"undefined", 7, "no definition", std::nullopt},
      // A name stored as a blob: the lookup fails, and both stay null.
      {"odd", 8, std::nullopt, std::nullopt},
      {"none", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // A limit and cap of 10 keep these reads small, since only the column and coordinate-system
    // fields are compared.
    auto answer = read_layer_geometry(db.connection.get(), c.table, 10, 10, std::nullopt);
    ASSERT_TRUE(answer.has_value()) << c.table;
    EXPECT_EQ(answer->geometry_column, "geom");
    EXPECT_EQ(answer->srs_id, c.srs_id) << c.table;
    EXPECT_EQ(answer->srs_name, c.name) << c.table;
    EXPECT_EQ(answer->srs_units, c.units) << c.table;
  }
}

TEST_F(LayerRead, OnlyAUsableIndexIsUsed) {
  // Only tables named rtree_<table>_geom are offered as the index here, in three shapes.
  OpenDb db = make(
      layer_sql("nominx") + row_of_points("nominx", 5) +
      "CREATE TABLE rtree_nominx_geom(id INTEGER PRIMARY KEY, a, b);"
      "INSERT INTO rtree_nominx_geom VALUES (1, 0, 0);" +
      // An ordinary table shaped like an index is read as one, by the plain statements.
      layer_sql("plain") + row_of_points("plain", 5) +
      "CREATE TABLE rtree_plain_geom(id INTEGER PRIMARY KEY, minx, maxx, miny, maxy);"
      "INSERT INTO rtree_plain_geom VALUES (2, 2, 2, 0, 0), (4, 4, 4, 0, 0), (9, -7, 9, 0, 3);" +
      layer_sql("unindexed") + row_of_points("unindexed", 5) +
      "CREATE VIRTUAL TABLE rtree_unindexed_geom USING rtree(id, minx, maxx, miny, maxy);");
  struct Case {
    const char* table;
    std::optional<Box> area;
    const char* answer;
  };
  // nominx's table lacks minx and the other bound columns, so it is not used: there is no layer
  // box, and rows 2 and 3 are found by testing every row. plain's ordinary table has the right
  // columns and is used. Its entries 2 and 4 meet the area; entry 9 has no row, yet it widens the
  // layer box to [-7 0 9 3]. An empty R-tree answers an area with nothing, but a read with no area
  // still returns all five rows.
  const Case cases[] = {
      {"nominx", Box{1.5, -1, 3.5, 1},
       "fids 2 3; empty 0; unreadable 0; truncated no; extent [2 0 3 0]; layer null"},
      {"plain", Box{0, -1, 10, 1},
       "fids 2 4; empty 0; unreadable 0; truncated no; extent [2 0 4 0]; layer [-7 0 9 3]"},
      {"plain", std::nullopt,
       "fids 1 2 3 4 5; empty 0; unreadable 0; truncated no; extent [1 0 5 0]; layer [-7 0 9 3]"},
      // An index without entries: no layer box, and an area finds nothing.
      {"unindexed", Box{0, -1, 10, 1},
       "fids; empty 0; unreadable 0; truncated no; extent null; layer null"},
      {"unindexed", std::nullopt,
       "fids 1 2 3 4 5; empty 0; unreadable 0; truncated no; extent [1 0 5 0]; layer null"},
  };
  for (const auto& c : cases) {
    for (const AreaPlan plan :
         {AreaPlan::Chosen, AreaPlan::Statement, AreaPlan::Gathered, AreaPlan::Walked}) {
      EXPECT_EQ(read(db, c.table, 50000, 500000, c.area, plan), c.answer) << c.table;
    }
  }
}

// The walk beside the index, at the edges of the limit: points 1..40 at (i, 0), with
// and without an index; every plan answers as the one statement does.
TEST_F(LayerRead, TheWalkBesideTheIndexStopsAtTheLimitAsTheStatementDoes) {
  OpenDb db = make(layer_sql("pts") + row_of_points("pts", 40) + rtree_sql("pts") +
                   layer_sql("bare") + row_of_points("bare", 40));
  struct Case {
    const char* why;
    const char* table;
    std::int64_t limit;
    Box area;
    const char* answer;
  };
  // With the index, a sixth match is seen only when it exists, so exactly five matches is not
  // truncated. Without one, the same read stops at the limit and is truncated. From 10.2 to 10.8
  // the box falls between points, so nothing matches.
  const Case cases[] = {
      {"as many matches as the limit",
       "pts",
       5,
       {10.5, -1, 15.5, 1},
       "fids 11 12 13 14 15; empty 0; unreadable 0; truncated no; extent [11 0 15 0]; layer [1 0 "
       "40 0]"},
      {"one match more than the limit",
       "pts",
       5,
       {10.5, -1, 16.5, 1},
       "fids 11 12 13 14 15; empty 0; unreadable 0; truncated yes; extent [11 0 15 0]; layer [1 0 "
       "40 0]"},
      {"a limit of one over the whole layer",
       "pts",
       1,
       {-100, -100, 100, 100},
       "fids 1; empty 0; unreadable 0; truncated yes; extent [1 0 1 0]; layer [1 0 40 0]"},
      {"an area with nothing in it",
       "pts",
       5,
       {10.2, -1, 10.8, 1},
       "fids; empty 0; unreadable 0; truncated no; extent null; layer [1 0 40 0]"},
      {"an area beside the layer",
       "pts",
       5,
       {100, 100, 200, 200},
       "fids; empty 0; unreadable 0; truncated no; extent null; layer [1 0 40 0]"},
      {"a point-sized area on a feature",
       "pts",
       5,
       {7, 0, 7, 0},
       "fids 7; empty 0; unreadable 0; truncated no; extent [7 0 7 0]; layer [1 0 40 0]"},
      {"no index: every row tested",
       "bare",
       5,
       {10.5, -1, 16.5, 1},
       "fids 11 12 13 14 15; empty 0; unreadable 0; truncated yes; extent [11 0 15 0]; layer null"},
      // Without an index the row after the limit is not looked at: it may lie outside.
      {"no index, as many as the limit",
       "bare",
       5,
       {10.5, -1, 15.5, 1},
       "fids 11 12 13 14 15; empty 0; unreadable 0; truncated yes; extent [11 0 15 0]; layer null"},
      {"no index, nothing inside",
       "bare",
       5,
       {10.2, -1, 10.8, 1},
       "fids; empty 0; unreadable 0; truncated no; extent null; layer null"},
  };
  for (const auto& c : cases) {
    for (const AreaPlan plan :
         {AreaPlan::Statement, AreaPlan::Chosen, AreaPlan::Walked, AreaPlan::Gathered}) {
      EXPECT_EQ(read(db, c.table, c.limit, 500000, c.area, plan), c.answer)
          << c.why << ", plan " << static_cast<int>(plan);
    }
  }
}

// SQLite walks the table in rowid order and answers each row from the index by its id:
// no sort, and no list of matches built first.
TEST_F(LayerRead, TheWalkIsTheTableInRowidOrderWithTheIndexSoughtById) {
  // The index name follows the rtree_<table>_geom form used by rtree_sql.
  OpenDb db = make(layer_sql("pts") + row_of_points("pts", 50) + rtree_sql("pts"));
  const LayerIndex index{"rtree_pts_geom", true};
  const std::string sql = "EXPLAIN QUERY PLAN " +
                          index_walk_sql(index, quote_identifier("pts"), quote_identifier("geom"));
  sqlite3_stmt* raw = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db.connection.get(), sql.c_str(), -1, &raw, nullptr), SQLITE_OK);
  std::vector<std::string> plan;
  while (sqlite3_step(raw) == SQLITE_ROW) {
    // Column 3 of EXPLAIN QUERY PLAN output is the detail text of each plan step.
    plan.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(raw, 3)));
  }
  sqlite3_finalize(raw);
  // Exactly two steps: a table scan and an index lookup, with no temporary b-tree for sorting and
  // no separate pass that gathers matches first.
  ASSERT_EQ(plan.size(), 2u);
  EXPECT_EQ(plan[0], "SCAN layer");
  // The R-tree's plan 1 is its lookup by id.
  EXPECT_TRUE(plan[1].starts_with("SCAN entry VIRTUAL TABLE INDEX 1:")) << plan[1];
}

// The statements a connection runs, by their SQL as prepared, while it is watched.
class StatementLog {
 public:
  explicit StatementLog(sqlite3* db) : db_(db) {
    // SQLITE_TRACE_STMT calls note as each statement starts, with the statement's SQL as the
    // fourth argument.
    sqlite3_trace_v2(db_, SQLITE_TRACE_STMT, &StatementLog::note, this);
  }
  // Unregisters the callback, so SQLite never calls note on a log that is gone.
  ~StatementLog() { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }
  // No copying, because the trace registration holds this object's address.
  StatementLog(const StatementLog&) = delete;
  StatementLog& operator=(const StatementLog&) = delete;

  // True when any statement traced so far contains part as a substring.
  bool ran_one_naming(std::string_view part) const {
    return std::ranges::any_of(sql_, [&](const std::string& s) { return s.contains(part); });
  }

 private:
  static int note(unsigned, void* self, void*, void* text) {
    // Appends the SQL text to the log whose address was registered as context.
    static_cast<StatementLog*>(self)->sql_.emplace_back(static_cast<const char*>(text));
    return 0;
  }
  sqlite3* db_;
  std::vector<std::string> sql_;
};

// The index keeps 32-bit floats rounded outward, so points a hair inside the world's
// edges give an index box a hair outside them. The world's box still meets every entry
// and is read as the whole index; an entry wholly beyond the box by less than a
// rounding step is not, and the box then answers as the one statement does.
TEST_F(LayerRead, TheWholeWorldsBoxIsReadAsTheWholeIndex) {
  // Points a hair inside ±180 and ±90 push the index box, stored rounded outward, just past the
  // world's edges.
  std::vector<std::array<double, 2>> points = {
      {179.99999, 89.999995}, {-179.99999, -89.999995}, {179.99999, 0}, {0, -89.999995}};
  for (int i = 0; i < 40; ++i) points.push_back({i * 8.5 - 170, (i % 9) * 19.5 - 80});
  const auto layer = [&](const std::string& name, bool beyond) {
    std::vector<std::pair<std::int64_t, std::string>> rows;
    std::string entries;
    auto add = [&](std::int64_t fid, double x, double y) {
      rows.emplace_back(fid, sql_blob(gp(wkb_point(x, y))));
      // The R-tree's column order is minx, maxx, miny, maxy, so each point's x and y appear twice.
      entries += std::string(entries.empty() ? "" : ", ") + "(" + std::to_string(fid) + ", " +
                 testing::number(x) + ", " + testing::number(x) + ", " + testing::number(y) + ", " +
                 testing::number(y) + ")";
    };
    for (std::size_t i = 0; i < points.size(); ++i) {
      // Fids are odd, 1 to 87 for the 44 points, so the extra fid 30 never collides with one of
      // them.
      add(static_cast<std::int64_t>(i) * 2 + 1, points[i][0], points[i][1]);
    }
    if (beyond) add(30, 180.00003, 10);
    return layer_sql(name) + insert(name, rows) + "CREATE VIRTUAL TABLE rtree_" + name +
           "_geom USING rtree(id, minx, maxx, miny, maxy); INSERT INTO rtree_" + name +
           "_geom VALUES " + entries + ";";
  };
  OpenDb db = make(layer("world", false) + layer("beyond", true));
  sqlite3* c = db.connection.get();
  const Box world = {-180, -90, 180, 90};
  struct Case {
    const char* table;
    bool whole_index;
  };
  for (const Case& k : {Case{"world", true}, Case{"beyond", false}}) {
    // A limit and cap of 1, since only the layer box is needed.
    auto probe = read_layer_geometry(c, k.table, 1, 1, std::nullopt);
    ASSERT_TRUE(probe && probe->layer_extent);
    // Confirms the index box really does exceed the world's box; otherwise the rounding case would
    // not be exercised.
    ASSERT_FALSE(holds(world, *probe->layer_extent)) << testing::box_text(probe->layer_extent);
    // 44 and 45 straddle the 44 points inside the world's box.
    for (const std::int64_t limit : {1, 5, 44, 45, 50000}) {
      const std::string expected = read(db, k.table, limit, 500000, world, AreaPlan::Statement);
      EXPECT_FALSE(expected.contains(" 30 ")) << "the entry beyond the box is not the box's";
      // Watching begins after the reference read, so only the chosen plan's statements are logged.
      const StatementLog log(c);
      EXPECT_EQ(read(db, k.table, limit, 500000, world), expected) << k.table << " " << limit;
      // The scan's own statement names the index's rowid table (the index itself names it
      // otherwise when the walk seeks entries by id).
      EXPECT_EQ(log.ran_one_naming("_geom_rowid\" AS entry"), k.whole_index)
          << k.table << " " << limit;
    }
  }
}

// Which plan is chosen follows the request, and every choice answers as the one
// statement does: a few rows of a large share walk the table beside the index, many
// rows or a small share gather the index's matches, the whole index is scanned.
TEST_F(LayerRead, TheChosenPlanFollowsTheRequestAndAnswersAsTheStatement) {
  OpenDb db = make(layer_sql("pts") + row_of_points("pts", 1000) + rtree_sql("pts"));
  struct Case {
    Box area;
    std::int64_t limit;
    AreaPlan chosen;
  };
  // From 1 to 900 the area covers most of the layer: limits of 1 and 5 walk the table, while 600
  // and more gather matches. From 1 to 20 the share is small, so even a limit of 1 gathers. From 0
  // to 1000 the area holds the whole index, so it is scanned.
  const Case cases[] = {
      {{1, -1, 900, 1}, 1, AreaPlan::Walked},       {{1, -1, 900, 1}, 5, AreaPlan::Walked},
      {{1, -1, 900, 1}, 600, AreaPlan::Gathered},   {{1, -1, 900, 1}, 50000, AreaPlan::Gathered},
      {{1, -1, 20, 1}, 1, AreaPlan::Gathered},      {{0, -1, 1000, 1}, 3, AreaPlan::Scanned},
      {{0, -1, 1000, 1}, 50000, AreaPlan::Scanned},
  };
  for (const Case& c : cases) {
    const auto chosen = chosen_area_plan(db.connection.get(), "pts", c.limit, c.area);
    ASSERT_TRUE(chosen.has_value()) << testing::box_text(c.area);
    EXPECT_EQ(*chosen, c.chosen) << testing::box_text(c.area) << " limit " << c.limit;
    // Whatever plan is chosen, its render must equal the reference Statement read.
    EXPECT_EQ(read(db, "pts", c.limit, 500000, c.area),
              read(db, "pts", c.limit, 500000, c.area, AreaPlan::Statement))
        << testing::box_text(c.area) << " limit " << c.limit;
  }
}

TEST_F(LayerRead, PointsThatAreNotFiniteDrawButDoNotFrame) {
  OpenDb db =
      make(layer_sql("nan") + insert("nan", {{1, sql_blob(gp(wkb_line({{kNaN, kNaN}, {kNaN, 1}})))},
                                             {2, sql_blob(gp(wkb_point(1, 1)))}}));
  auto whole = read_layer_geometry(db.connection.get(), "nan", 50000, 500000, std::nullopt);
  ASSERT_TRUE(whole.has_value());
  ASSERT_EQ(whole->features.size(), 2u);
  // The NaN coordinates are kept in the drawn line and are not replaced or dropped.
  EXPECT_TRUE(std::isnan(whole->features[0].shapes[0].parts[0][0][0]));
  // The NaN line adds nothing to the extent, so it covers the point alone.
  EXPECT_EQ(testing::box_text(whole->extent), "[1 1 1 1]");
  // Tested against an area, the line has no box: dropped, and not counted.
  EXPECT_EQ(read(db, "nan", 1, 500000, Box{0, 0, 2, 2}),
            "fids 2; empty 0; unreadable 0; truncated no; extent [1 1 1 1]; layer null");
}

// The layer box the reader finds by searching the index against min() and max() over
// every entry.
TEST_F(LayerRead, TheLayerBoxIsTheIndexsOwnMinimaAndMaxima) {
  struct Case {
    const char* name;
    std::string entries;  // VALUES of (id, minx, maxx, miny, maxy)
  };
  // 3000 entries from sin and cos, spread to about ±1e5 in x and ±3e3 in y, with widths from 0 to
  // 6.
  std::string many;
  for (int i = 1; i <= 3000; ++i) {
    if (i > 1) many += ", ";
    const double x = std::sin(i) * 1e5;
    const double y = std::cos(i * 1.7) * 3e3;
    many += "(" + std::to_string(i) + ", " + testing::number(x) + ", " +
            testing::number(x + i % 7) + ", " + testing::number(y) + ", " +
            testing::number(y + 0.1 * (i % 3)) + ")";
  }
  // 1e999 is read by SQLite as infinity, so the infinite case gives an unbounded box. The zero
  // case mixes -0.0 and 0.0.
  const Case cases[] = {
      {"one", "(1, 0.1, 0.2, -0.3, 0.7)"},
      {"negative", "(1, -5, -4, -3, -2), (2, -1e-30, 1e-30, -1e30, 1e30)"},
      {"infinite", "(1, -1e999, 0, 0, 1e999), (2, 3, 4, 5, 6)"},
      {"zero", "(1, 0, 0, 0, 0), (2, -0.0, -0.0, -0.0, 0.0)"},
      {"many", many},
  };
  std::string sql;
  for (const auto& c : cases) {
    sql += layer_sql(c.name) + "CREATE VIRTUAL TABLE rtree_" + c.name +
           "_geom USING rtree(id, minx, maxx, miny, maxy); INSERT INTO rtree_" + c.name +
           "_geom VALUES " + c.entries + ";";
  }
  OpenDb db = make(sql);
  for (const auto& c : cases) {
    auto answer = read_layer_geometry(db.connection.get(), c.name, 1, 1, std::nullopt);
    ASSERT_TRUE(answer.has_value()) << c.name;
    sqlite3_stmt* raw = nullptr;
    // The expected box comes from the R-tree itself, so it already carries the index's stored
    // rounding, and the reader must return those exact values.
    const std::string extent =
        std::string("SELECT min(minx), min(miny), max(maxx), max(maxy) FROM rtree_") + c.name +
        "_geom";
    ASSERT_EQ(sqlite3_prepare_v2(db.connection.get(), extent.c_str(), -1, &raw, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(raw), SQLITE_ROW);
    const Box expected = {sqlite3_column_double(raw, 0), sqlite3_column_double(raw, 1),
                          sqlite3_column_double(raw, 2), sqlite3_column_double(raw, 3)};
    sqlite3_finalize(raw);
    ASSERT_TRUE(answer->layer_extent.has_value()) << c.name;
    EXPECT_EQ(*answer->layer_extent, expected)
        << c.name << ": " << testing::box_text(answer->layer_extent) << " against "
        << testing::box_text(expected);
  }
}

TEST_F(LayerRead, LeavesTheConnectionAsItFoundIt) {
  OpenDb db = make(layer_sql("pts") + row_of_points("pts", 3) + rtree_sql("pts"));
  sqlite3* c = db.connection.get();
  EXPECT_TRUE(read_layer_geometry(c, "pts", 10, 10, Box{0, -1, 5, 1}).has_value());
  // Autocommit stays on after both a successful read and one refused for a reversed box, so
  // neither leaves a transaction open.
  EXPECT_EQ(sqlite3_get_autocommit(c), 1);
  EXPECT_FALSE(read_layer_geometry(c, "pts", 10, 10, Box{5, -1, 0, 1}).has_value());
  EXPECT_EQ(sqlite3_get_autocommit(c), 1);
  // Inside the caller's own transaction the read neither ends nor nests one.
  ASSERT_EQ(sqlite3_exec(c, "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_TRUE(read_layer_geometry(c, "pts", 10, 10, Box{0, -1, 5, 1}).has_value());
  // Still 0: the read did not commit the caller's transaction, and the COMMIT that follows
  // succeeds.
  EXPECT_EQ(sqlite3_get_autocommit(c), 0);
  EXPECT_EQ(sqlite3_exec(c, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
}

}  // namespace
}  // namespace corv::db
