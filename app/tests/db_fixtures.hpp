#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "host_fixture.hpp"
#include "test_support/files.hpp"
#include "test_support/programs.hpp"
#include "test_support/sql_file.hpp"
#include "test_support/temp_dir.hpp"

// Files the database command tests build for themselves, and a host around them.
namespace quillet::testing {

namespace fs = std::filesystem;

using test_support::exec;
using test_support::read_file;
using test_support::sibling;
using test_support::TempDir;
using test_support::write_file;

// Points the state folder and the home folder at a temporary folder for the whole run,
// so nothing is written to the real home.
class StateHome : public ::testing::Environment {
 public:
  void SetUp() override {
    ::setenv("LOCALAPPDATA", (dir_ / "local").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (dir_ / "state").c_str(), 1);
    ::setenv("HOME", (dir_ / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
  }
  static fs::path recent_store() {
    return fs::path(std::getenv("LOCALAPPDATA")) / "Corvane" / "recent" / "quillet.jsonl";
  }

 private:
  TempDir dir_;
};
inline ::testing::Environment* const kStateHome =
    ::testing::AddGlobalTestEnvironment(new StateHome);

// Two points in WGS 84 as the layer "places" of a new GeoPackage, written by GDAL's
// ogr2ogr from a CSV file beside it; ogr2ogr's exit status.
inline int ogr2ogr_places(const fs::path& gpkg) {
  const fs::path csv = fs::path(gpkg).replace_extension(".csv");
  write_file(csv,
             "id,name,WKT\n1,Harbour,\"POINT (10.5 59.9)\"\n2,Station,\"POINT (10.75 59.91)\"\n");
  return test_support::ogr2ogr_csv_layer(gpkg, csv, "places",
                                         {"-a_srs", "EPSG:4326", "-nlt", "POINT"});
}

// What the sqlite3 shell prints for a statement on the file.
inline std::string sqlite3_shell(const fs::path& file, const std::string& sql) {
  const fs::path out = file.parent_path() / "shell.out";
  if (test_support::run_program({"sqlite3", file.string(), sql}, &out) != 0) return "failed";
  std::string text = read_file(out);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// A JSON string literal for text the tests put into expected answers.
inline std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The JSON of one column as the answers carry it.
inline std::string column(std::string_view name, std::string_view type, bool not_null = false,
                          bool primary_key = false) {
  return "{\"name\":" + quoted(name) + ",\"declared_type\":" + quoted(type) +
         ",\"not_null\":" + (not_null ? "true" : "false") +
         ",\"primary_key\":" + (primary_key ? "true" : "false") + "}";
}

// A small database with a bit of everything: keys, NULLs, a blob, a large integer, a
// dangling reference, an index, a trigger and a view.
inline constexpr std::string_view kPlainSql = R"(
  CREATE TABLE people(id INTEGER PRIMARY KEY, name TEXT NOT NULL, email TEXT UNIQUE,
                      score REAL, photo BLOB);
  INSERT INTO people VALUES (1, 'Ann', 'ann@example.org', 2.5, x'DEADBEEF'),
                            (2, 'Bob', NULL, NULL, NULL),
                            (3, 'Cy "the" Third', 'cy@example.org', -0.5, x''),
                            (4, 'Dee', 'dee@example.org', 1e21, NULL);
  CREATE TABLE orders(id INTEGER PRIMARY KEY, person INTEGER REFERENCES people(id),
                      total NUMERIC, big INTEGER);
  INSERT INTO orders VALUES (10, 1, 9.99, 9007199254740993), (11, 1, 5, -3), (12, 3, NULL, 0),
                            (13, 99, 1, 1);
  CREATE INDEX orders_person ON orders(person);
  CREATE UNIQUE INDEX people_name ON people(name);
  CREATE TRIGGER stamp AFTER INSERT ON orders BEGIN SELECT 1; END;
  CREATE VIEW big_spenders AS
    SELECT name, total FROM people JOIN orders ON orders.person = people.id WHERE total > 5;
)";

inline std::string people_columns() {
  return "[" + column("id", "INTEGER", false, true) + "," + column("name", "TEXT", true) + "," +
         column("email", "TEXT") + "," + column("score", "REAL") + "," + column("photo", "BLOB") +
         "]";
}
inline std::string orders_columns() {
  return "[" + column("id", "INTEGER", false, true) + "," + column("person", "INTEGER") + "," +
         column("total", "NUMERIC") + "," + column("big", "INTEGER") + "]";
}
// list_objects of the plain database: tables by name, then the view.
inline std::string plain_objects() {
  return R"([{"name":"orders","kind":"Table","columns":)" + orders_columns() +
         R"(},{"name":"people","kind":"Table","columns":)" + people_columns() +
         R"(},{"name":"big_spenders","kind":"View","columns":[)" + column("name", "TEXT") + "," +
         column("total", "NUMERIC") + "]}]";
}

// The whole open_database answer of a plain (not GeoPackage) file.
inline std::string plain_info(std::string_view id, std::string_view name,
                              std::string_view read_only_json, std::string_view objects,
                              std::string_view project_tables = "[]", bool project = false) {
  return "{\"id\":" + quoted(id) + ",\"name\":" + quoted(name) +
         ",\"read_only\":" + std::string(read_only_json) +
         ",\"geopackage\":false,\"objects\":" + std::string(objects) +
         ",\"layers\":[],\"findings\":[],\"format_tables\":[],\"project_tables\":" +
         std::string(project_tables) + ",\"project\":" + (project ? "true" : "false") + "}";
}

// A host whose chosen-paths map the test fills directly, by readable ids.
struct DbCommands : HostFixture {
  TempDir dir;

  void choose(std::string_view id, const fs::path& path) {
    host.maps.paths.lock().insert(std::string(id), path);
    // The program never chooses again under an id; a test that does starts the id afresh.
    host.maps.identities.lock().remove(id);
  }
  std::string open(std::string_view id, bool editing = false) {
    return result_of("open_database", "{\"id\":" + quoted(id) +
                                          ",\"editing\":" + (editing ? "true" : "false") + "}");
  }
};

}  // namespace quillet::testing
