// read_layer and the WKT writer against a GeoPackage written by GDAL's ogr2ogr, and
// against what ogrinfo and ogr2ogr's CSV output say of the same file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "corv/db/geometry.hpp"
#include "db_fixtures.hpp"
#include "ogr_output.hpp"

namespace quillet {
namespace {

using namespace quillet::testing;
using test_support::ogr2ogr_csv_layer;
using test_support::on_path;
using test_support::run_program;
namespace fs = std::filesystem;

// The tolerance is relative to a, and absolute below |a| = 1. For a = 1000000.125, numbers may
// differ by about 1e-6.
bool near(double a, double b) { return std::fabs(a - b) <= 1e-12 * std::max(1.0, std::fabs(a)); }

// A count of -1 and an empty extent mean that ogrinfo's summary lacked those lines.
struct OgrInfo {
  std::int64_t count = -1;
  std::vector<double> extent;          // min x, min y, max x, max y
  std::vector<std::int64_t> drawable;  // fids with a geometry that is not EMPTY
};

// Runs ogrinfo twice, both times into the scratch file. The -so summary gives the count and
// extent, and the -q listing gives each feature's block.
OgrInfo ogrinfo(const fs::path& gpkg, const std::string& layer, const fs::path& scratch) {
  OgrInfo info;
  EXPECT_EQ(run_program({"ogrinfo", "-so", gpkg.string(), layer}, &scratch), 0);
  const std::string summary = read_file(scratch);
  if (const auto at = summary.find("Feature Count: "); at != std::string::npos) {
    // 15 is the length of "Feature Count: ", and stoll reads the digits that follow it.
    info.count = std::stoll(summary.substr(at + 15));
  }
  if (const auto at = summary.find("Extent: ("); at != std::string::npos) {
    double a = 0, b = 0, c = 0, d = 0;
    // The extent is kept only when all four numbers parse. Otherwise the test's size assertion
    // fails later.
    if (std::sscanf(summary.c_str() + at, "Extent: (%lf, %lf) - (%lf, %lf)", &a, &b, &c, &d) == 4) {
      info.extent = {a, b, c, d};
    }
  }
  EXPECT_EQ(run_program({"ogrinfo", "-q", gpkg.string(), layer}, &scratch), 0);
  const std::string listing = read_file(scratch);
  const std::string marker = "OGRFeature(" + layer + "):";
  // Each block runs from one "OGRFeature(layer):" marker to the next, and the fid is read right
  // after the marker.
  for (auto at = listing.find(marker); at != std::string::npos;) {
    const std::int64_t fid = std::stoll(listing.substr(at + marker.size()));
    const auto next = listing.find(marker, at + 1);
    const std::string block =
        listing.substr(at, next == std::string::npos ? std::string::npos : next - at);
    // Geometry lines are recognised by their two-space indent and the three type names the inputs
    // use. A block without one, such as points.csv's row 3, has no geometry, and a POINT EMPTY row
    // is dropped by the next check.
    const bool has_geometry = block.find("  POINT") != std::string::npos ||
                              block.find("  LINESTRING") != std::string::npos ||
                              block.find("  MULTIPOLYGON") != std::string::npos;
    if (has_geometry && block.find("EMPTY") == std::string::npos) info.drawable.push_back(fid);
    at = next;
  }
  return info;
}

// The geometry cells of the layer by rowid, as our WKT writer renders them.
std::vector<std::string> our_wkt(const fs::path& gpkg, const std::string& layer) {
  std::vector<std::string> wkt;
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(gpkg.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  std::string name = "\"";
  // Embedded double quotes are doubled so that the layer named odd "quoted" layer can be selected.
  // The closing quote is added in the SQL below.
  for (const char c : layer) name += c == '"' ? std::string("\"\"") : std::string(1, c);
  const std::string sql = "SELECT geom FROM " + name + "\" ORDER BY rowid";
  sqlite3_stmt* s = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  // A failed prepare leaves s null, so the loop is skipped and the size comparison with csv_wkt
  // fails instead.
  while (s && sqlite3_step(s) == SQLITE_ROW) {
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(s, 0));
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(s, 0));
    // NULL cells become "", like csv_wkt's entries for features without geometry, which keeps both
    // lists aligned row by row.
    const auto text = data ? corv::db::geometry_wkt(corv::db::Bytes(data, size)) : std::nullopt;
    wkt.push_back(text.value_or(""));
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
  return wkt;
}

struct Input {
  const char* layer;
  const char* csv;
  std::vector<std::string> options;  // after the input's own
};

class OgrLayers : public DbCommands {};

TEST_F(OgrLayers, AGeoPackageWrittenByOgr2ogrReadsAsItsToolsSay) {
  if (!on_path("ogr2ogr") || !on_path("ogrinfo")) GTEST_SKIP() << "GDAL's tools are not installed";
  const std::string points =
      "id,name,WKT\n1,Harbour,\"POINT (10.5 59.9)\"\n2,Station,\"POINT (10.7512345678901 59.91)\"\n"
      "3,Nowhere,\n4,Empty,\"POINT EMPTY\"\n5,South,\"POINT (-70.25 -33.4375)\"\n";
  const std::string parcels =
      "id,WKT\n1,\"MULTIPOLYGON (((0 0,10 0,10 10,0 10,0 0),(2 2,2 4,4 4,4 2,2 2),(6 6,6 8,8 8,6 "
      "6)),"
      "((20 20,30 20,30 30,20 20)))\"\n"
      "2,\"MULTIPOLYGON (((-5.25 -5,-1 -5,-1 -1.125,-5.25 -5)))\"\n"
      "3,\"MULTIPOLYGON (((1000000.125 2000000.5,1000100 2000000.5,1000100 2000100,1000000.125 "
      "2000000.5)))\"\n";
  const std::string tracks =
      "id,WKT\n1,\"LINESTRING Z (0 0 1,1 1 2,2 0.5 3)\"\n2,\"LINESTRING Z (5 5 0,6 7 10,0.1 0.2 "
      "0.3)\"\n";
  // All five layers go into one file. "tracks 3d" carries z values, "unindexed" is written without
  // a spatial index, and the last layer's name needs quoting.
  const Input inputs[] = {
      {"places", "points.csv", {"-a_srs", "EPSG:4326", "-nlt", "POINT"}},
      {"parcels", "parcels.csv", {"-a_srs", "EPSG:3857", "-nlt", "MULTIPOLYGON"}},
      {"tracks 3d", "tracks.csv", {"-a_srs", "EPSG:4326", "-nlt", "LINESTRING25D"}},
      {"unindexed",
       "points.csv",
       {"-a_srs", "EPSG:4326", "-nlt", "POINT", "-lco", "SPATIAL_INDEX=NO"}},
      {"odd \"quoted\" layer", "parcels.csv", {"-a_srs", "EPSG:4326", "-nlt", "MULTIPOLYGON"}},
  };
  write_file(dir / "points.csv", points);
  write_file(dir / "parcels.csv", parcels);
  write_file(dir / "tracks.csv", tracks);
  const fs::path gpkg = dir / "made.gpkg";
  bool first = true;
  for (const auto& input : inputs) {
    // The last argument is false only for the first layer.
    ASSERT_EQ(ogr2ogr_csv_layer(gpkg, dir / input.csv, input.layer, input.options, !first), 0)
        << input.layer;
    first = false;
  }
  choose("made", gpkg);
  open("made");
  const fs::path scratch = dir / "tool-output.txt";

  for (const auto& input : inputs) {
    SCOPED_TRACE(input.layer);
    const auto answer = nlohmann::json::parse(
        result_of("read_layer", R"({"id":"made","layer":)" + quoted(input.layer) + "}"));
    const OgrInfo info = ogrinfo(gpkg, input.layer, scratch);

    // Features and counts.
    std::vector<std::int64_t> fids;
    for (const auto& feature : answer["features"]) fids.push_back(feature[0].get<std::int64_t>());
    EXPECT_EQ(fids, info.drawable);
    // Every row must fall into exactly one of features, empty or unreadable. For "places", fids 1,
    // 2 and 5 are drawn, unreadable must be 0, and so the two rows without a drawable point must
    // be counted as empty to reach ogrinfo's count of 5.
    EXPECT_EQ(static_cast<std::int64_t>(fids.size() + answer["empty"].get<std::size_t>() +
                                        answer["unreadable"].get<std::size_t>()),
              info.count);
    EXPECT_EQ(answer["unreadable"], 0);
    EXPECT_EQ(answer["truncated"], false);

    // The extent, as ogrinfo prints it (six decimals), and the index's box around it.
    ASSERT_EQ(info.extent.size(), 4u);
    ASSERT_TRUE(answer["extent"].is_array());
    for (std::size_t i = 0; i < 4; ++i) {
      // ogrinfo prints six decimals, so its rounding moves a value by at most 5e-7.
      EXPECT_NEAR(answer["extent"][i].get<double>(), info.extent[i], 5e-7) << i;
    }
    if (std::string(input.layer) == "unindexed") {
      // Without an R-tree there is no index box to report.
      EXPECT_TRUE(answer["layer_extent"].is_null());
    } else {
      ASSERT_TRUE(answer["layer_extent"].is_array());
      for (std::size_t i = 0; i < 4; ++i) {
        const double ours = answer["extent"][i].get<double>();
        // The tolerance is relative. For the x of 1000100 in "parcels" it allows about 1.0.
        EXPECT_NEAR(answer["layer_extent"][i].get<double>(), ours,
                    1e-6 * std::max(1.0, std::fabs(ours)));
      }
    }

    // The WKT of every cell against ogr2ogr's: same shape, same numbers.
    const auto theirs = csv_wkt(gpkg, input.layer, scratch);
    const auto ours = our_wkt(gpkg, input.layer);
    ASSERT_EQ(ours.size(), theirs.size());
    for (std::size_t row = 0; row < ours.size(); ++row) {
      const auto a = wkt_parts(ours[row]);
      const auto b = wkt_parts(theirs[row]);
      EXPECT_EQ(a.shape, b.shape) << ours[row] << " against " << theirs[row];
      ASSERT_EQ(a.numbers.size(), b.numbers.size()) << ours[row] << " against " << theirs[row];
      for (std::size_t i = 0; i < a.numbers.size(); ++i) {
        EXPECT_TRUE(near(a.numbers[i], b.numbers[i])) << ours[row] << " against " << theirs[row];
      }
    }

    // Each feature's points are the x and y of its WKT, in order.
    std::size_t drawn = 0;
    for (std::size_t row = 0; row < ours.size(); ++row) {
      const auto parts = wkt_parts(ours[row]);
      // Rows with no numbers or with EMPTY have no feature. drawn walks the features in order,
      // which assumes they come in the same rowid order as ours.
      if (parts.numbers.empty() || ours[row].find("EMPTY") != std::string::npos) continue;
      ASSERT_LT(drawn, answer["features"].size());
      std::vector<double> xy;
      for (const auto& shape : answer["features"][drawn++][1]) {
        for (const auto& part : shape["parts"]) {
          for (const auto& point : part) {
            xy.push_back(point[0].get<double>());
            xy.push_back(point[1].get<double>());
          }
        }
      }
      // In Z geometries every third number is z, which features do not carry. The track 0 0 1, 1 1
      // 2 gives the expected x and y values 0 0 1 1.
      const std::size_t dims = parts.z ? 3 : 2;
      std::vector<double> expected;
      for (std::size_t i = 0; i + 1 < parts.numbers.size(); i += dims) {
        expected.push_back(parts.numbers[i]);
        expected.push_back(parts.numbers[i + 1]);
      }
      EXPECT_EQ(xy, expected) << ours[row];
    }
    // Every feature must have been matched to a row.
    EXPECT_EQ(drawn, answer["features"].size());
  }
}

}  // namespace
}  // namespace quillet
