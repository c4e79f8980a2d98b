#pragma once

#include <string>

namespace test_support {

// A name as an SQL identifier.
inline std::string sql_ident(const std::string& name) {
  std::string out = "\"";
  for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// The layer's R-tree over its column geom, filled from its geometries by the ST_
// functions, as a writer does. Run through a connection that has them.
inline std::string rtree_sql(const std::string& table) {
  const std::string r = sql_ident("rtree_" + table + "_geom");
  return "CREATE VIRTUAL TABLE " + r +
         " USING rtree(id, minx, maxx, miny, maxy);"
         "INSERT INTO " +
         r +
         " SELECT fid, ST_MinX(geom), ST_MaxX(geom), ST_MinY(geom), "
         "ST_MaxY(geom) FROM " +
         sql_ident(table) + " WHERE geom NOT NULL AND NOT ST_IsEmpty(geom);";
}

}  // namespace test_support
