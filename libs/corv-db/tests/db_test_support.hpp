/*
 * Shared helpers for tests that work on real database files. It brings the test_support file
 * helpers (exec, read_file, write_file, sibling, TempDir) into corv::db::testing. browse opens a
 * test-made file in browse mode and records a failure with its error text. kGeoPackageTables gives
 * the GeoPackage metadata schema without the application id, so tests can add or leave out the
 * mark. The PrintTo overloads sit in corv::db so gtest finds them by argument-dependent lookup and
 * prints readable values when comparisons of these records fail.
 */
#pragma once

#include <filesystem>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "corv/db/open_db.hpp"
#include "corv/db/records.hpp"
#include "test_support/files.hpp"
#include "test_support/sql_file.hpp"
#include "test_support/temp_dir.hpp"

namespace corv::db::testing {

namespace fs = std::filesystem;

using test_support::exec;
using test_support::read_file;
using test_support::sibling;
using test_support::TempDir;
using test_support::write_file;

// A file the test made, opened for browsing.
inline OpenDb browse(const fs::path& file) {
  auto db = open_file(file, OpenMode::Browse);
  // The error text is attached to the failure, so a file that will not open is explained in the
  // test log.
  EXPECT_TRUE(db.has_value()) << db_error_text(db.error());
  return std::move(*db);
}

// The tables of a GeoPackage, without the application id or any layer.
inline constexpr std::string_view kGeoPackageTables = R"(
CREATE TABLE gpkg_spatial_ref_sys (srs_name TEXT NOT NULL, srs_id INTEGER PRIMARY KEY,
  organization TEXT NOT NULL, organization_coordsys_id INTEGER NOT NULL,
  definition TEXT NOT NULL, description TEXT);
INSERT INTO gpkg_spatial_ref_sys VALUES ('Undefined cartesian SRS', -1, 'NONE', -1, 'undefined', NULL);
INSERT INTO gpkg_spatial_ref_sys VALUES ('Undefined geographic SRS', 0, 'NONE', 0, 'undefined', NULL);
INSERT INTO gpkg_spatial_ref_sys VALUES ('WGS 84 geodetic', 4326, 'EPSG', 4326, 'GEOGCS["WGS 84"]', NULL);
CREATE TABLE gpkg_contents (table_name TEXT NOT NULL PRIMARY KEY, data_type TEXT NOT NULL,
  identifier TEXT UNIQUE, description TEXT DEFAULT '', last_change DATETIME,
  min_x DOUBLE, min_y DOUBLE, max_x DOUBLE, max_y DOUBLE, srs_id INTEGER);
CREATE TABLE gpkg_geometry_columns (table_name TEXT NOT NULL, column_name TEXT NOT NULL,
  geometry_type_name TEXT NOT NULL, srs_id INTEGER NOT NULL, z TINYINT NOT NULL, m TINYINT NOT NULL,
  CONSTRAINT pk_geom_cols PRIMARY KEY (table_name, column_name));
)";

}  // namespace corv::db::testing

namespace corv::db {

// Readable failure messages for the records the tests compare.
inline void PrintTo(const Finding& f, std::ostream* os) {
  *os << "{" << f.subject << ": " << f.problem << "}";
}
// Prints a column's name, its declared type in quotes, and flags for not null and primary key only
// when they are set.
inline void PrintTo(const ColumnInfo& c, std::ostream* os) {
  *os << "{" << c.name << " '" << c.declared_type << "'" << (c.not_null ? " not null" : "")
      << (c.primary_key ? " pk" : "") << "}";
}
// Prints each column through the ColumnInfo overload, marking views apart from tables.
inline void PrintTo(const DatabaseObject& o, std::ostream* os) {
  *os << (o.kind == ObjectKind::View ? "view " : "table ") << o.name << " (";
  for (const auto& c : o.columns) PrintTo(c, os);
  *os << ")";
}
// Prints the foreign key's id and the column it points from and to, adding "composite" when the
// key spans several columns.
inline void PrintTo(const ForeignKey& k, std::ostream* os) {
  *os << "{" << k.id << " " << k.from_column << " -> " << k.to_table << "." << k.to_column
      << (k.composite ? " composite" : "") << "}";
}

}  // namespace corv::db
