#pragma once

#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "host_fixture.hpp"

// Files the database command tests build for themselves, and a host around them.
namespace quillet::testing {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "quillet-db-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "no temporary folder";
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    // Tests take write permission away; give it back so everything can go.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& path() const { return path_; }
  fs::path operator/(std::string_view name) const { return path_ / std::string(name); }

 private:
  fs::path path_;
};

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
  static fs::path recent_store() { return fs::path(std::getenv("LOCALAPPDATA")) / "Corvane" / "recent" / "quillet.jsonl"; }

 private:
  TempDir dir_;
};
inline ::testing::Environment* const kStateHome =
    ::testing::AddGlobalTestEnvironment(new StateHome);

// Runs SQL on a file through a plain connection of its own, creating the file.
inline void exec(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << file << ": " << sqlite3_errmsg(db);
  }
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    ADD_FAILURE() << "fixture SQL failed: " << (error ? error : "?") << "\n" << sql;
  }
  sqlite3_free(error);
  sqlite3_close(db);
}

inline void write_file(const fs::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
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
  return "{\"id\":" + quoted(id) + ",\"name\":" + quoted(name) + ",\"read_only\":" +
         std::string(read_only_json) + ",\"geopackage\":false,\"objects\":" + std::string(objects) +
         ",\"layers\":[],\"findings\":[],\"format_tables\":[],\"project_tables\":" +
         std::string(project_tables) + ",\"project\":" + (project ? "true" : "false") + "}";
}

// A host whose chosen-paths map the test fills directly, by readable ids.
struct DbCommands : HostFixture {
  TempDir dir;

  void choose(std::string_view id, const fs::path& path) {
    host.maps.paths.lock().insert(std::string(id), path);
  }
  std::string open(std::string_view id, bool editing = false) {
    return result_of("open_database", "{\"id\":" + quoted(id) + ",\"editing\":" +
                                          (editing ? "true" : "false") + "}");
  }
};

}  // namespace quillet::testing
