// read_layer's answer, written while the layer is read, against the whole record read
// first and written after, on a layer holding every kind of geometry cell.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "corv/db/layer_read.hpp"
#include "corv/db/open_db.hpp"
#include "layer_fixtures.hpp"
#include "quillet/wire/layer_answer.hpp"
#include "quillet/wire/records.hpp"

namespace quillet {
namespace {

using namespace quillet::testing;
using test_support::put_f64;
using test_support::put_u32;
using test_support::square;
using test_support::XY;

Blob wkb_header(std::uint32_t type) {
  Blob out{1};
  put_u32(out, type);
  return out;
}

// A multi-geometry or collection of the given members, each a whole WKB.
Blob wkb_many(std::uint32_t type, const std::vector<Blob>& members) {
  Blob out = wkb_header(type);
  put_u32(out, static_cast<std::uint32_t>(members.size()));
  for (const auto& m : members) out.insert(out.end(), m.begin(), m.end());
  return out;
}

// A curve of the given type with its points (a circular string: type 8).
Blob wkb_points_of(std::uint32_t type, const std::vector<XY>& points) {
  Blob out = wkb_header(type);
  test_support::put_points(out, points);
  return out;
}

Blob wkb_point_z(double x, double y, double z) {
  Blob out = wkb_header(1001);
  put_f64(out, x);
  put_f64(out, y);
  put_f64(out, z);
  return out;
}

class LayerAnswers : public DbCommands {
 protected:
  // "kinds" (with an R-tree) and "unindexed" (the same rows without one): a point, a
  // line, a polygon with a hole, the multi kinds, a collection, an arc, a point with
  // z, an empty point, a missing cell and one that is no geometry; reals whose
  // shortest forms take every layout.
  void SetUp() override {
    using test_support::gp;
    using test_support::wkb_line;
    using test_support::wkb_point;
    using test_support::wkb_polygon;
    file = dir / "kinds.gpkg";
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::pair<std::int64_t, Blob>> rows = {
        {1, gp(wkb_point(0.1, -0.0))},
        {2, gp(wkb_line({{1e21, 1e-7}, {123456789.123456789, 5e-324}, {-2.5e-8, 1e300}}))},
        {3, gp(wkb_polygon({square(0, 0, 10), square(2, 2, 1)}))},
        {4, gp(wkb_many(4, {wkb_point(1, 1), wkb_point(-1.75, 2)}))},
        {5, gp(wkb_many(5, {wkb_line({{0, 0}, {1, 1}}), wkb_line({{2, 2}, {3, 1}, {4, 2}})}))},
        {6, gp(wkb_many(6, {wkb_polygon({square(20, 20, 1)}), wkb_polygon({square(30, 30, 2)})}))},
        {7, gp(wkb_many(7, {wkb_point(5, 5), wkb_line({{5, 5}, {6, 7}}),
                            wkb_polygon({square(40, 40, 0.5)})}))},
        {8, gp(wkb_points_of(8, {{0, 0}, {1, 1}, {2, 0}}))},
        {9, gp(wkb_point_z(7.25, 8.5, 100))},
        {10, gp(wkb_point(nan, nan), std::nullopt, true)},
        {11, {}},
        {12, gp(wkb_point(-3, 4.5))},
    };
    {
      GeoPackageWriter w(file);
      w.run(layer_schema("kinds") + layer_schema("unindexed"));
      w.rows("kinds", rows);
      w.rows("unindexed", rows);
      w.run(
          "UPDATE kinds SET geom = 'not a geometry' WHERE fid = 12;"
          "UPDATE unindexed SET geom = 'not a geometry' WHERE fid = 12;");
      w.index("kinds");
    }
    choose("k", file);
    open("k");
  }

  // The answer the whole record gives, read through a connection of its own.
  std::string whole_record(const std::string& layer, std::int64_t limit, std::int64_t vertices,
                           const std::optional<corv::db::Box>& area) {
    auto db = corv::db::open_file(file, corv::db::OpenMode::Browse);
    if (!db) return "cannot open";
    auto read = corv::db::read_layer_geometry(db->connection.get(), layer, limit, vertices, area);
    if (!read) return corv::db::db_error_text(read.error());
    return wire::to_json(*read);
  }

  fs::path file;
};

TEST_F(LayerAnswers, TheWrittenAnswerIsTheWholeRecordsText) {
  struct Case {
    const char* layer;
    std::string area_json;  // empty: none
    std::optional<corv::db::Box> area;
    std::int64_t limit;     // 0: not sent, the default
    std::int64_t vertices;  // 0: not sent, the default
  };
  const corv::db::Box holding{-1e9, -1e9, 1e30, 1e301};
  const Case cases[] = {
      {"kinds", "", std::nullopt, 0, 0},
      {"kinds", "", std::nullopt, 4, 0},  // cut by rows: truncated
      {"kinds", "", std::nullopt, 0, 5},  // cut by vertices: truncated
      {"kinds", "", std::nullopt, 0, 1},  // the first feature alone, over the cap
      {"kinds", "[-1e9,-1e9,1e30,1e301]", holding, 0, 0},
      {"kinds", "[0,0,3,3]", corv::db::Box{0, 0, 3, 3}, 0, 0},
      {"kinds", "[0,0,3,3]", corv::db::Box{0, 0, 3, 3}, 2, 0},
      {"kinds", "[500,500,600,600]", corv::db::Box{500, 500, 600, 600}, 0, 0},
      {"unindexed", "", std::nullopt, 0, 0},
      {"unindexed", "[0,0,3,3]", corv::db::Box{0, 0, 3, 3}, 3, 0},
  };
  for (const auto& c : cases) {
    std::string args = R"({"id":"k","layer":")" + std::string(c.layer) + "\"";
    if (c.area) args += ",\"area\":" + c.area_json;
    if (c.limit > 0) args += ",\"limit\":" + std::to_string(c.limit);
    if (c.vertices > 0) args += ",\"maxVertices\":" + std::to_string(c.vertices);
    args += "}";
    const std::string expected = whole_record(c.layer, c.limit > 0 ? c.limit : 50000,
                                              c.vertices > 0 ? c.vertices : 500000, c.area);
    EXPECT_EQ(result_of("read_layer", args), expected) << args;
  }
  // The fixture shows what it is meant to: every kind drawn, the arc counted, the
  // empty, missing and unreadable cells tallied, the cuts marked.
  const std::string whole = result_of("read_layer", R"({"id":"k","layer":"kinds"})");
  for (const char* part : {R"([1,[{"kind":"point","parts":[[[0.1,-0.0]]]}]])", R"([1e+21,1e-7])",
                           R"([123456789.12345679,5e-324])", R"("kind":"polygon")",
                           R"([9,[{"kind":"point","parts":[[[7.25,8.5]]]}]])",
                           R"("unreadable":1,"empty":2,"truncated":false)", R"("curved":1})"}) {
    EXPECT_NE(whole.find(part), std::string::npos) << part << " in " << whole;
  }
  EXPECT_NE(result_of("read_layer", R"({"id":"k","layer":"kinds","limit":4})")
                .find(R"("truncated":true)"),
            std::string::npos);
  EXPECT_NE(result_of("read_layer", R"({"id":"k","layer":"kinds","maxVertices":5})")
                .find(R"("truncated":true)"),
            std::string::npos);
}

// A layer large enough to be written in many batches on the helpers, whose buffers
// pass from one batch to the next: the answer is still the whole record's text.
TEST_F(LayerAnswers, AnswersOfManyBatchesAreTheWholeRecordsText) {
  using test_support::gp;
  using test_support::wkb_point;
  using test_support::wkb_polygon;
  file = dir / "many.gpkg";
  std::vector<std::pair<std::int64_t, Blob>> rows;
  for (std::int64_t fid = 1; fid <= 30000; ++fid) {
    const double x = static_cast<double>(fid % 173) * 1.25 - 100.0 / static_cast<double>(fid);
    const double y = static_cast<double>(fid % 89) * 0.5 + 1e-9 * static_cast<double>(fid);
    if (fid % 10 == 0) {
      std::vector<XY> ring;
      for (int i = 0; i < 39; ++i) {
        ring.push_back({x + std::cos(i * 0.16) / 3, y + std::sin(i * 0.16) / 7});
      }
      ring.push_back(ring.front());
      rows.emplace_back(fid, gp(wkb_polygon({ring})));
    } else {
      rows.emplace_back(fid, gp(wkb_point(x, y)));
    }
  }
  {
    GeoPackageWriter w(file);
    w.run(layer_schema("many"));
    w.rows("many", rows);
    w.index("many");
  }
  choose("m", file);
  open("m");
  struct Case {
    std::string args;
    std::optional<corv::db::Box> area;
    std::int64_t limit;
    std::int64_t vertices;
  };
  const Case cases[] = {
      {R"({"id":"m","layer":"many"})", std::nullopt, 50000, 500000},
      {R"({"id":"m","layer":"many","limit":200000,"maxVertices":2000000})", std::nullopt, 200000,
       2000000},
      {R"({"id":"m","layer":"many","maxVertices":30000})", std::nullopt, 50000, 30000},
      {R"({"id":"m","layer":"many","limit":21000})", std::nullopt, 21000, 500000},
      {R"({"id":"m","layer":"many","area":[-180,-90,180,90]})", corv::db::Box{-180, -90, 180, 90},
       50000, 500000},
      {R"({"id":"m","layer":"many","area":[0,0,100,20]})", corv::db::Box{0, 0, 100, 20}, 50000,
       500000},
  };
  for (const auto& c : cases) {
    const std::string answer = result_of("read_layer", c.args);
    EXPECT_EQ(answer, whole_record("many", c.limit, c.vertices, c.area)) << c.args;
    EXPECT_GT(answer.size(), 100000u) << c.args;
  }
}

// Helpers place their batches in the room set aside for the caps; features far longer
// than the caps foresee outgrow it, and the rest of the answer grows past it in
// order, as does an answer begun again after a restart.
TEST(LayerAnswerRoom, AnswersLongerThanTheirRoomAreTheWholeRecordsText) {
  corv::db::LayerGeometry whole;
  whole.table = "long";
  whole.geometry_column = "geom";
  for (std::int64_t fid = 1; fid <= 6000; ++fid) {
    std::vector<corv::db::Point2> ring;
    for (int i = 0; i < 12; ++i) {
      ring.push_back({-123.45678901234567 + fid / 7.0 + i, 1e-300 * fid - i / 3.0});
    }
    whole.features.push_back({fid, {{corv::db::ShapeKind::Polygon, {ring}}}});
  }
  whole.truncated = true;
  for (const bool restarted : {false, true}) {
    wire::LayerAnswer answer(1, 30000, 3);
    answer.start(whole);
    if (restarted) {
      for (auto feature : whole.features) answer.feature(std::move(feature));
      answer.restart();
    }
    for (auto feature : whole.features) answer.feature(std::move(feature));
    EXPECT_EQ(answer.finish(whole).json, wire::to_json(whole)) << restarted;
  }
}

// An index that opens yet cannot be searched is passed over after the read began:
// the answer is the one of a layer read without it, nothing of the first try left in.
TEST_F(LayerAnswers, AnIndexThatFailsMidwayLeavesNothingOfItsTryInTheAnswer) {
  // Its root points to a node that is not there.
  testing::exec(file,
                "UPDATE rtree_kinds_geom_node SET data = CAST(X'00010001' || "
                "X'0000000000000063C47A0000447A0000C47A0000447A0000' || "
                "zeroblob(length(data) - 28) AS BLOB) WHERE nodeno = 1;");
  const std::string args = R"({"id":"k","layer":"kinds","area":[0,0,3,3]})";
  const std::string answer = result_of("read_layer", args);
  EXPECT_EQ(answer, whole_record("kinds", 50000, 500000, corv::db::Box{0, 0, 3, 3}));
  EXPECT_EQ(occurrences(answer, R"("features":)"), 1u) << answer;
  EXPECT_NE(answer.find(R"("layer_extent":null)"), std::string::npos) << answer;
}

}  // namespace
}  // namespace quillet
