/*
 * Checks is_project and project_tables on files opened for browsing. The mark alone makes a
 * project, even with no tables. The program's tables are reported only in a marked file, only as
 * real tables rather than views, and only under their exact lowercase names. They come back in the
 * fixed order query, layout, about, with any dropped table simply left out.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corv/db/open_db.hpp"
#include "corv/db/project.hpp"
#include "db_test_support.hpp"

namespace corv::db {
namespace {

using namespace corv::db::testing;
namespace fs = std::filesystem;

TEST(Project, TheMarkAndTheProgramsTables) {
  TempDir dir;
  constexpr const char* kMark = "PRAGMA application_id=1364543820;";
  constexpr const char* kAll =
      "CREATE TABLE quillet_query(name TEXT PRIMARY KEY, sql TEXT NOT NULL, created TEXT);"
      "CREATE TABLE quillet_layout(object TEXT NOT NULL, column_name TEXT NOT NULL,"
      " width INTEGER NOT NULL, PRIMARY KEY (object, column_name));"
      "CREATE TABLE quillet_about(key TEXT PRIMARY KEY, value TEXT NOT NULL);";
  struct Case {
    const char* what;
    std::string sql;
    bool project;
    std::vector<std::string> tables;
  };
  const Case cases[] = {
      {"a whole project",
       std::string(kMark) + kAll,
       true,
       {"quillet_query", "quillet_layout", "quillet_about"}},
      {"a table dropped elsewhere",
       std::string(kMark) + kAll + "DROP TABLE quillet_layout;",
       true,
       {"quillet_query", "quillet_about"}},
      {"the mark alone", kMark, true, {}},
      {"the tables without the mark", kAll, false, {}},
      {"a view is no table",
       std::string(kMark) + "CREATE TABLE t(a); CREATE VIEW quillet_about AS SELECT 1;",
       true,
       {}},
      {"letter case counts", std::string(kMark) + "CREATE TABLE Quillet_Query(a);", true, {}},
      {"a GeoPackage", "PRAGMA application_id=1196444487;" + std::string(kAll), false, {}},
  };
  for (const auto& c : cases) {
    // Each case gets its own file, named after its label, inside the shared TempDir.
    const fs::path file = dir / (std::string(c.what) + ".quil");
    exec(file, c.sql);
    auto db = open_file(file, OpenMode::Browse);
    ASSERT_TRUE(db.has_value()) << c.what;
    EXPECT_EQ(is_project(db->connection.get()), c.project) << c.what;
    EXPECT_EQ(project_tables(db->connection.get()), c.tables) << c.what;
  }
}

// The 16-byte magic string followed by 84 bytes of 0xEE fills the 100-byte header with garbage.
// The file still opens for browsing and reads as no project with no tables, rather than failing.
TEST(Project, ADamagedHeaderReadsAsAPlainDatabase) {
  TempDir dir;
  const fs::path file = dir / "damaged.quil";
  testing::write_file(file, std::string("SQLite format 3\0", 16) + std::string(84, '\xEE'));
  auto db = open_file(file, OpenMode::Browse);
  ASSERT_TRUE(db.has_value());
  EXPECT_FALSE(is_project(db->connection.get()));
  EXPECT_TRUE(project_tables(db->connection.get()).empty());
  EXPECT_FALSE(table_exists(db->connection.get(), "quillet_query"));
}

}  // namespace
}  // namespace corv::db
