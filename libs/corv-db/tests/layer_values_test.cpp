/*
 * Checks read_layer_column_values against small GeoPackage files built from SQL. The fixture's
 * make writes each file, adding the layer tables unless told not to, then opens it for browsing.
 * The helpers values and value_text flatten each answer into one comparable line, so every case is
 * a plain string check. The cases cover rowid order, the limit, quoted table and column names,
 * blob summaries, and the error sentences for missing columns and for tables that are not layers.
 */
#include "corv/db/layer_values.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corv/db/open_db.hpp"
#include "db_test_support.hpp"
#include "layer_test_support.hpp"

namespace corv::db {
namespace {

using namespace corv::db::testing;
namespace fs = std::filesystem;

// Keeps the kinds of Value apart in the output: text is quoted, reals go through testing::number,
// and a blob shows its byte count and summary, as in "blob 29 (Point, 1 vertex, srs 4326)".
std::string value_text(const Value& v) {
  if (std::holds_alternative<Null>(v)) return "null";
  if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  if (const auto* r = std::get_if<double>(&v)) return testing::number(*r);
  if (const auto* t = std::get_if<std::string>(&v)) return "'" + *t + "'";
  const auto& b = std::get<BlobSummary>(v);
  return "blob " + std::to_string(b.bytes) + " (" + b.summary + ")";
}

// "fid=value" pairs, or "error: " and the sentence.
std::string values(sqlite3* db, const std::string& layer, const std::string& column,
                   std::int64_t limit = 50000) {
  // The limit is passed straight through, so with limit 2 the roads layer stops after fids 1 and
  // 2.
  auto list = read_layer_column_values(db, layer, column, limit);
  if (!list) return "error: " + db_error_text(list.error());
  std::string out;
  for (const auto& [fid, value] : *list) {
    // The separator goes before every pair but the first, so an empty list renders as an empty
    // string.
    if (!out.empty()) out += ", ";
    out += std::to_string(fid) + "=" + value_text(value);
  }
  return out;
}

class LayerValues : public ::testing::Test {
 protected:
  OpenDb make(const std::string& sql, bool geopackage_tables = true) {
    // Each call gets its own numbered file in the fixture's folder, so one test can make several
    // files without clashing.
    const fs::path file = dir_ / ("v" + std::to_string(n_++) + ".gpkg");
    // With geopackage_tables false only the given SQL runs, giving a file with no gpkg_ tables at
    // all.
    testing::exec(file, (geopackage_tables ? std::string(testing::kLayerTables) : "") + sql);
    auto db = open_file(file, OpenMode::Browse);
    EXPECT_TRUE(db.has_value()) << db_error_text(db.error());
    return std::move(*db);
  }
  TempDir dir_;
  int n_ = 0;
};

// Fid 1 is inserted after fid 3 but listed first, so the order is rowid order, not insertion
// order.
TEST_F(LayerValues, ByFeatureIdInRowidOrder) {
  OpenDb db =
      make(layer_sql("roads") + "INSERT INTO roads(fid, geom, name) VALUES (3, " +
           sql_blob(gp(wkb_point(1, 2))) +
           ", 'Main'), (1, NULL, NULL), (2, X'00', 'Side'), (7, NULL, 'Ring');"
           "ALTER TABLE roads ADD COLUMN score INTEGER;"
           "UPDATE roads SET score = fid * 10;" +
           layer_sql("odd \"q\"") +
           "ALTER TABLE \"odd \"\"q\"\"\" ADD COLUMN \"a \"\"b\"\"\";"
           "INSERT INTO \"odd \"\"q\"\"\"(fid, \"a \"\"b\"\"\") VALUES (5, 'five'), (4, 4.5);"
           "CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT);"
           "INSERT INTO gpkg_contents VALUES ('notes', 'attributes', NULL, NULL, NULL);"
           "CREATE TABLE pairs(a, b, PRIMARY KEY (a, b)) WITHOUT ROWID;"
           "INSERT INTO gpkg_geometry_columns VALUES ('pairs', 'a', 'POINT', 4326, 0, 0);");
  struct Case {
    std::string layer;
    std::string column;
    std::int64_t limit;
    std::string answer;
  };
  const std::string not_a_layer =
      " is not a layer: it has no geometry column registered in gpkg_geometry_columns";
  // Names are matched exactly: NAME does not find name, and ROADS is not found as a layer. The
  // WITHOUT ROWID table fails with SQLite's own message for the query that selects by rowid.
  const Case cases[] = {
      {"roads", "name", 50000, "1=null, 2='Side', 3='Main', 7='Ring'"},
      {"roads", "name", 2, "1=null, 2='Side'"},
      {"roads", "name", 1, "1=null"},
      {"roads", "score", 50000, "1=10, 2=20, 3=30, 7=70"},
      {"roads", "geom", 50000,
       "1=null, 2=blob 1 (1 bytes), 3=blob 29 (Point, 1 vertex, srs 4326), 7=null"},
      {"odd \"q\"", "a \"b\"", 50000, "4=4.5, 5='five'"},
      {"roads", "NAME", 50000, "error: roads has no column named NAME"},
      {"roads", "missing", 50000, "error: roads has no column named missing"},
      {"notes", "body", 50000, "error: notes" + not_a_layer},
      {"ROADS", "name", 50000, "error: ROADS" + not_a_layer},
      {"nowhere", "name", 50000, "error: nowhere" + not_a_layer},
      {"pairs", "a", 50000,
       "error: no such column: rowid in SELECT rowid, \"a\" FROM \"pairs\" ORDER BY rowid LIMIT ?1 "
       "at offset 7"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(values(db.connection.get(), c.layer, c.column, c.limit), c.answer)
        << c.layer << "." << c.column << " limit " << c.limit;
  }
}

TEST_F(LayerValues, AFileWithoutRegisteredColumnsHasNoLayers) {
  // Without the gpkg_ tables the answer is the same sentence as for an unregistered table.
  OpenDb db = make("CREATE TABLE roads(fid INTEGER PRIMARY KEY, name TEXT);", false);
  EXPECT_EQ(values(db.connection.get(), "roads", "name"),
            "error: roads is not a layer: it has no geometry column registered in "
            "gpkg_geometry_columns");
}

}  // namespace
}  // namespace corv::db
