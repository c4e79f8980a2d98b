// Writes the GeoPackage the layer benchmark reads: a layer of polygons (5 to 64
// vertices each, the ring closed) and a layer of points, both in WGS 84, each with its
// R-tree spatial index, its registration and the index's maintenance triggers. Rows
// are scattered at random, so rowid order says nothing about place.
// Usage: layers_gen <file> [polygons] [points]
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "bench_support/arguments.hpp"
#include "bench_support/generated_file.hpp"
#include "test_support/geometry_blobs.hpp"

namespace {

using bench_support::SplitMix;
using test_support::Blob;
using test_support::gp;

// A star-shaped ring of n points (the last repeats the first) around a centre.
std::vector<std::array<double, 2>> ring(SplitMix& rng, double cx, double cy, int n) {
  // Places n - 1 points at evenly spaced angles, each at 0.5 to 1.0 times one size of 0.01 to 0.15
  // degrees; with angles rising and every radius positive, the ring never crosses itself. For n of
  // 5, points fall at 0, 90, 180 and 270 degrees, and the first is repeated as the fifth.
  std::vector<std::array<double, 2>> points;
  const double size = rng.between(0.01, 0.15);
  for (int i = 0; i < n - 1; ++i) {
    const double angle = 2 * std::numbers::pi * i / (n - 1);
    const double r = size * rng.between(0.5, 1.0);
    points.push_back({cx + r * std::cos(angle), cy + r * std::sin(angle)});
  }
  // Copying the first point makes the closing point exactly equal to it, which recomputing cos and
  // sin of a full turn would not guarantee.
  points.push_back(points.front());
  return points;
}

// name is spliced into SQL both as a quoted identifier and as a string literal, and type is both
// the column's declared type and its registered geometry type, so neither may contain quotes.
struct Layer {
  const char* name;
  const char* type;
};

// Creates the feature table, registers it in gpkg_contents and gpkg_geometry_columns with SRS 4326
// and no z or m, records the R-tree extension, and creates the index table, whose columns run
// minx, maxx, miny, maxy.
std::string layer_schema(const Layer& layer) {
  const std::string t = layer.name;
  const std::string r = "rtree_" + t + "_geom";
  return "CREATE TABLE \"" + t + "\" (fid INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, geom " +
         layer.type +
         ", name TEXT, value REAL);"
         "INSERT INTO gpkg_contents (table_name, data_type, identifier, srs_id) VALUES ('" +
         t + "', 'features', '" + t +
         "', 4326);"
         "INSERT INTO gpkg_geometry_columns VALUES ('" +
         t + "', 'geom', '" + layer.type +
         "', 4326, 0, 0);"
         "INSERT INTO gpkg_extensions VALUES ('" +
         t +
         "', 'geom', 'gpkg_rtree_index', "
         "'http://www.geopackage.org/spec120/#extension_rtree', 'write-only');"
         "CREATE VIRTUAL TABLE \"" +
         r + "\" USING rtree(id, minx, maxx, miny, maxy);";
}

// The maintenance triggers a conforming writer leaves behind (insert, the four
// updates, delete); created after the bulk load, which fills the index itself.
std::string index_triggers(const Layer& layer) {
  // p is the quoted index name without its closing quote, so each trigger completes it with a
  // suffix: for points, p + "_insert\"" gives "rtree_points_geom_insert"; r is the index table's
  // quoted name.
  const std::string name = layer.name;
  std::string t = "\"";
  t += name;
  t += '"';
  std::string p = "\"rtree_";
  p += name;
  p += "_geom";
  const std::string r = p + "\"";
  // The triggers call ST_ functions, which any later writer must provide; this program never fires
  // them, since they are created after the load.
  const std::string values =
      "VALUES (NEW.fid, ST_MinX(NEW.geom), ST_MaxX(NEW.geom), ST_MinY(NEW.geom), "
      "ST_MaxY(NEW.geom))";
  // Six triggers: insert, four updates split by whether the fid changed and whether the new
  // geometry is NULL or empty, and delete.
  return "CREATE TRIGGER " + p + "_insert\" AFTER INSERT ON " + t +
         " WHEN (new.geom NOT NULL AND NOT ST_IsEmpty(NEW.geom)) BEGIN INSERT OR REPLACE INTO " +
         r + " " + values +
         "; END;"
         "CREATE TRIGGER " +
         p + "_update1\" AFTER UPDATE OF geom ON " + t +
         " WHEN OLD.fid = NEW.fid AND (NEW.geom NOTNULL AND NOT ST_IsEmpty(NEW.geom)) BEGIN "
         "INSERT OR REPLACE INTO " +
         r + " " + values +
         "; END;"
         "CREATE TRIGGER " +
         p + "_update2\" AFTER UPDATE OF geom ON " + t +
         " WHEN OLD.fid = NEW.fid AND (NEW.geom ISNULL OR ST_IsEmpty(NEW.geom)) BEGIN "
         "DELETE FROM " +
         r +
         " WHERE id = OLD.fid; END;"
         "CREATE TRIGGER " +
         p + "_update3\" AFTER UPDATE ON " + t +
         " WHEN OLD.fid != NEW.fid AND (NEW.geom NOTNULL AND NOT ST_IsEmpty(NEW.geom)) BEGIN "
         "DELETE FROM " +
         r + " WHERE id = OLD.fid; INSERT OR REPLACE INTO " + r + " " + values +
         "; END;"
         "CREATE TRIGGER " +
         p + "_update4\" AFTER UPDATE ON " + t +
         " WHEN OLD.fid != NEW.fid AND (NEW.geom ISNULL OR ST_IsEmpty(NEW.geom)) BEGIN "
         "DELETE FROM " +
         r +
         " WHERE id IN (OLD.fid, NEW.fid); END;"
         "CREATE TRIGGER " +
         p + "_delete\" AFTER DELETE ON " + t + " WHEN old.geom NOT NULL BEGIN DELETE FROM " + r +
         " WHERE id = OLD.fid; END;";
}

// The metadata tables must exist before layer_schema runs, since it inserts into three of them,
// and the 4326 row must be present for their srs_id references.
constexpr const char* kTables = R"(
CREATE TABLE gpkg_spatial_ref_sys (srs_name TEXT NOT NULL, srs_id INTEGER NOT NULL PRIMARY KEY,
  organization TEXT NOT NULL, organization_coordsys_id INTEGER NOT NULL,
  definition TEXT NOT NULL, description TEXT);
INSERT INTO gpkg_spatial_ref_sys VALUES
  ('Undefined cartesian SRS', -1, 'NONE', -1, 'undefined', 'undefined cartesian coordinate reference system'),
  ('Undefined geographic SRS', 0, 'NONE', 0, 'undefined', 'undefined geographic coordinate reference system'),
  ('WGS 84 geodetic', 4326, 'EPSG', 4326, 'GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563,AUTHORITY["EPSG","7030"]],AUTHORITY["EPSG","6326"]],PRIMEM["Greenwich",0,AUTHORITY["EPSG","8901"]],UNIT["degree",0.0174532925199433,AUTHORITY["EPSG","9122"]],AXIS["Latitude",NORTH],AXIS["Longitude",EAST],AUTHORITY["EPSG","4326"]]', 'longitude/latitude coordinates in decimal degrees on the WGS 84 spheroid');
CREATE TABLE gpkg_contents (table_name TEXT NOT NULL PRIMARY KEY, data_type TEXT NOT NULL,
  identifier TEXT UNIQUE, description TEXT DEFAULT '',
  last_change DATETIME NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),
  min_x DOUBLE, min_y DOUBLE, max_x DOUBLE, max_y DOUBLE,
  srs_id INTEGER, CONSTRAINT fk_gc_r_srs_id FOREIGN KEY (srs_id) REFERENCES gpkg_spatial_ref_sys(srs_id));
CREATE TABLE gpkg_geometry_columns (table_name TEXT NOT NULL, column_name TEXT NOT NULL,
  geometry_type_name TEXT NOT NULL, srs_id INTEGER NOT NULL, z TINYINT NOT NULL, m TINYINT NOT NULL,
  CONSTRAINT pk_geom_cols PRIMARY KEY (table_name, column_name));
CREATE TABLE gpkg_extensions (table_name TEXT, column_name TEXT, extension_name TEXT NOT NULL,
  definition TEXT NOT NULL, scope TEXT NOT NULL,
  CONSTRAINT ge_tce UNIQUE (table_name, column_name, extension_name));
)";

// Inserts one row and its index entry.
bool insert(sqlite3_stmt* row, sqlite3_stmt* index, std::int64_t fid, const Blob& blob,
            const std::array<double, 4>& box, SplitMix& rng) {
  // The row's parameters are bound in column order: fid, geometry, name, value.
  sqlite3_bind_int64(row, 1, fid);
  sqlite3_bind_blob(row, 2, blob.data(), static_cast<int>(blob.size()), SQLITE_STATIC);
  char name[32];
  // "feature " plus at most 20 characters of a 64-bit number and the terminator fits in 32 bytes.
  std::snprintf(name, sizeof name, "feature %lld", static_cast<long long>(fid));
  sqlite3_bind_text(row, 3, name, -1, SQLITE_TRANSIENT);
  // This draw comes after the geometry's draws, so changing a geometry moves every later value.
  sqlite3_bind_double(row, 4, rng.between(0, 1000));
  if (sqlite3_step(row) != SQLITE_DONE || sqlite3_reset(row) != SQLITE_OK) return false;
  // box holds minx, miny, maxx, maxy, but the index columns run minx, maxx, miny, maxy, hence the
  // order box[0], box[2], box[1], box[3].
  sqlite3_bind_int64(index, 1, fid);
  sqlite3_bind_double(index, 2, box[0]);
  sqlite3_bind_double(index, 3, box[2]);
  sqlite3_bind_double(index, 4, box[1]);
  sqlite3_bind_double(index, 5, box[3]);
  return sqlite3_step(index) == SQLITE_DONE && sqlite3_reset(index) == SQLITE_OK;
}

// Owns the two statements and finalizes both at scope exit, including after a prepare that failed
// part way.
struct Statements {
  sqlite3_stmt* row = nullptr;
  sqlite3_stmt* index = nullptr;
  ~Statements() {
    sqlite3_finalize(row);
    sqlite3_finalize(index);
  }
  bool prepare(sqlite3* db, const std::string& table) {
    const std::string r = "INSERT INTO \"" + table + "\" VALUES (?1, ?2, ?3, ?4)";
    const std::string i = "INSERT INTO \"rtree_" + table + "_geom\" VALUES (?1, ?2, ?3, ?4, ?5)";
    return sqlite3_prepare_v2(db, r.c_str(), -1, &row, nullptr) == SQLITE_OK &&
           sqlite3_prepare_v2(db, i.c_str(), -1, &index, nullptr) == SQLITE_OK;
  }
};

// Centres stay 0.5 degrees inside ±179.5 and ±84.5, and a ring reaches at most 0.15 from its
// centre, so every vertex stays in range; 5 plus a draw below 60 gives rings of 5 to 64 points,
// the closing one included.
bool write_polygons(sqlite3* db, long count, SplitMix& rng) {
  Statements s;
  if (!s.prepare(db, "polygons")) return false;
  for (long fid = 1; fid <= count; ++fid) {
    const double cx = rng.between(-179.5, 179.5);
    const double cy = rng.between(-84.5, 84.5);
    const auto points = ring(rng, cx, cy, 5 + static_cast<int>(rng.below(60)));
    // The box starts at the first point and grows over all of them.
    std::array<double, 4> box = {points[0][0], points[0][1], points[0][0], points[0][1]};
    for (const auto& p : points) {
      box = {std::min(box[0], p[0]), std::min(box[1], p[1]), std::max(box[2], p[0]),
             std::max(box[3], p[1])};
    }
    // With its envelope, as writers do for everything but points.
    const Blob blob = gp(test_support::wkb_polygon({points}), box);
    // Stops at the first failed row, leaving the rest unwritten.
    if (!insert(s.row, s.index, fid, blob, box, rng)) return false;
  }
  return true;
}

// Points get a degenerate box (x, y, x, y) for the index and a blob without an envelope.
bool write_points(sqlite3* db, long count, SplitMix& rng) {
  Statements s;
  if (!s.prepare(db, "points")) return false;
  for (long fid = 1; fid <= count; ++fid) {
    const double x = rng.between(-180, 180);
    const double y = rng.between(-85, 85);
    if (!insert(s.row, s.index, fid, gp(test_support::wkb_point(x, y)), {x, y, x, y}, rng)) {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* kUsage = "layers_gen <file> [polygons] [points]";
  if (!bench_support::enough_arguments(argc, 1, kUsage)) return 2;
  const std::filesystem::path file = argv[1];
  // Unchecked like dbread_gen: text that is not a number gives 0 for that layer.
  const long polygons = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 1000000;
  const long points = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 2000000;
  const bench_support::NewDatabase db(file, "layers_gen");
  if (!db) return 1;
  // Polygons are written before points from one generator, so the points' values depend on how
  // many polygons came first.
  const Layer layers[] = {{"polygons", "POLYGON"}, {"points", "POINT"}};
  bool ok = db.run(
                "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA page_size=4096;"
                "PRAGMA application_id=1196444487; PRAGMA user_version=10300;") &&
            db.run(kTables);
  // Every schema is created before the transaction, and the loop stops at the first failure.
  for (const Layer& layer : layers) ok = ok && db.run(layer_schema(layer));
  SplitMix rng{20240917};
  // One transaction for both layers; with no triggers yet, insert fills each R-tree directly.
  ok = ok && db.run("BEGIN") && write_polygons(db.get(), polygons, rng) &&
       write_points(db.get(), points, rng) && db.run("COMMIT");
  // Triggers are added only after the commit, so no ST_ function is needed during the load.
  for (const Layer& layer : layers) {
    ok = ok && db.run(index_triggers(layer));
    // The contents' box, as writers record it.
    const std::string r = std::string("rtree_") + layer.name + "_geom";
    // The extent comes from the index's minima and maxima; a layer with no rows gets NULLs.
    ok = ok && db.run(
                   "UPDATE gpkg_contents SET (min_x, min_y, max_x, max_y) = (SELECT min(minx), "
                   "min(miny), max(maxx), max(maxy) FROM \"" +
                   r + "\") WHERE table_name = '" + layer.name + "'");
  }
  // Any failure along the way leaves a partly written file and exit code 1.
  if (!ok) return 1;
  std::printf("%s: %ld polygons, %ld points\n", file.c_str(), polygons, points);
  return 0;
}
