/*
 * Checks the schema readers on files made by exec and opened with browse. table_columns gives each
 * column's declared type and its NOT NULL and primary-key flags. list_schema_objects lists tables,
 * then views, each with those columns or with the error that kept them from being read.
 * list_indexes and list_triggers give named items with their tables. read_file_facts and
 * geopackage_version report the GeoPackage version, the SQLite version and the file size.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corv/db/open_db.hpp"
#include "corv/db/schema.hpp"
#include "db_test_support.hpp"

namespace corv::db {
namespace {

using namespace corv::db::testing;
namespace fs = std::filesystem;

TEST(TableColumns, MatchWhatSelectStarGives) {
  TempDir dir;
  const fs::path file = dir / "a.db";
  exec(file, R"(
    CREATE TABLE untyped(a, b);
    CREATE TABLE pair(x INTEGER NOT NULL, y TEXT, z, PRIMARY KEY (x, y));
    CREATE TABLE rowid_only(v REAL);
    CREATE TABLE gen(a INTEGER PRIMARY KEY, twice INT GENERATED ALWAYS AS (a * 2) VIRTUAL,
                     b TEXT NOT NULL, stored TEXT AS (upper(b)) STORED);
    CREATE VIRTUAL TABLE docs USING fts5(title, body);
    CREATE VIEW v AS SELECT a, b AS renamed FROM gen;
    CREATE TABLE "odd ""name"" here"("col ""q""" varchar(10));
  )");
  OpenDb db = browse(file);
  using C = ColumnInfo;
  // Types are kept as declared, varchar(10) included. A column declared INTEGER PRIMARY KEY is not
  // flagged NOT NULL, while x in the two-column key is. Generated columns appear in place, and
  // views take the types of the columns they select. GEN finds gen, and a missing name gives an
  // empty list rather than an error.
  const std::pair<const char*, std::vector<C>> cases[] = {
      {"untyped", {{"a", "", false, false}, {"b", "", false, false}}},
      {"pair", {{"x", "INTEGER", true, true}, {"y", "TEXT", false, true}, {"z", "", false, false}}},
      {"rowid_only", {{"v", "REAL", false, false}}},
      {"gen",
       {{"a", "INTEGER", false, true},
        {"twice", "INT", false, false},
        {"b", "TEXT", true, false},
        {"stored", "TEXT", false, false}}},
      {"docs", {{"title", "", false, false}, {"body", "", false, false}}},
      {"v", {{"a", "INTEGER", false, false}, {"renamed", "TEXT", false, false}}},
      {"odd \"name\" here", {{"col \"q\"", "varchar(10)", false, false}}},
      {"GEN",
       {{"a", "INTEGER", false, true},
        {"twice", "INT", false, false},
        {"b", "TEXT", true, false},
        {"stored", "TEXT", false, false}}},
      {"missing", {}},
  };
  for (const auto& [object, columns] : cases) {
    auto listed = table_columns(db.connection.get(), object);
    ASSERT_TRUE(listed.has_value()) << object;
    EXPECT_EQ(*listed, columns) << object;
  }
}

TEST(ListSchemaObjects, TablesThenViewsByNameWithoutSQLitesOwnTables) {
  TempDir dir;
  const fs::path file = dir / "a.db";
  exec(file, R"(
    CREATE TABLE b(x INTEGER PRIMARY KEY AUTOINCREMENT);
    CREATE TABLE A(y);
    CREATE VIEW c AS SELECT y FROM A;
    CREATE VIEW B_view AS SELECT x FROM b;
    CREATE INDEX by_y ON A(y);
    INSERT INTO b DEFAULT VALUES;
    ANALYZE;
  )");
  OpenDb db = browse(file);
  auto objects = list_schema_objects(db.connection.get());
  ASSERT_TRUE(objects.has_value());
  // Tables come before views, and each group is sorted without regard to letter case, A before b
  // and B_view before c. The index, sqlite_sequence from AUTOINCREMENT and the statistics table
  // that ANALYZE makes are left out.
  const std::vector<DatabaseObject> expected = {
      {"A", ObjectKind::Table, {{"y", "", false, false}}, std::nullopt},
      {"b", ObjectKind::Table, {{"x", "INTEGER", false, true}}, std::nullopt},
      {"B_view", ObjectKind::View, {{"x", "INTEGER", false, false}}, std::nullopt},
      {"c", ObjectKind::View, {{"y", "", false, false}}, std::nullopt},
  };
  EXPECT_EQ(*objects, expected);
}

TEST(ListSchemaObjects, EachObjectCarriesTheColumnsItsOwnReadGives) {
  TempDir dir;
  const fs::path file = dir / "a.db";
  exec(file, R"(
    CREATE TABLE untyped(a, b);
    CREATE TABLE pair(x INTEGER NOT NULL, y TEXT, z, PRIMARY KEY (x, y)) WITHOUT ROWID;
    CREATE TABLE gen(a INTEGER PRIMARY KEY, twice INT GENERATED ALWAYS AS (a * 2) VIRTUAL,
                     b TEXT NOT NULL, stored TEXT AS (upper(b)) STORED);
    CREATE VIRTUAL TABLE docs USING fts5(title, body);
    CREATE VIEW v AS SELECT a, b AS renamed FROM gen;
    CREATE VIEW "odd ""name"" here" AS SELECT 1 AS "col ""q""", NULL;
    CREATE TABLE wide(c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11, c12);
  )");
  OpenDb db = browse(file);
  auto objects = list_schema_objects(db.connection.get());
  ASSERT_TRUE(objects.has_value()) << db_error_text(objects.error());
  std::vector<std::string> names;
  // Each object's columns must equal a separate table_columns call and must not be empty,
  // including wide's twelve and the view's unnamed NULL column.
  for (const auto& object : *objects) {
    names.push_back(object.name);
    auto columns = table_columns(db.connection.get(), object.name);
    ASSERT_TRUE(columns.has_value()) << object.name;
    EXPECT_EQ(object.columns, *columns) << object.name;
    EXPECT_FALSE(object.columns.empty()) << object.name;
  }
  // The fts5 table's own tables are listed beside it, and the views follow all tables.
  const std::vector<std::string> expected = {
      "docs", "docs_config", "docs_content", "docs_data", "docs_docsize",      "docs_idx",
      "gen",  "pair",        "untyped",      "wide",      "odd \"name\" here", "v"};
  EXPECT_EQ(names, expected);
}

TEST(ListSchemaObjects, AnObjectWhoseColumnsCannotBeReadIsListedWithoutThem) {
  struct Case {
    const char* name;
    const char* sql;
    std::vector<DatabaseObject> expected;
  };
  const ColumnInfo a{"a", "", false, false};
  const auto table = [](const char* name, std::vector<ColumnInfo> columns) {
    return DatabaseObject{name, ObjectKind::Table, std::move(columns), std::nullopt};
  };
  const std::vector<ColumnInfo> rowid_columns = {{"rowid", "INTEGER", false, true},
                                                 {"nodeno", "", false, false}};
  const std::vector<ColumnInfo> parent_columns = {{"nodeno", "INTEGER", false, true},
                                                  {"parentnode", "", false, false}};
  // A read failure stays on its object as SQLite's error text while the list as a whole succeeds.
  // v names the dropped table, and r is listed without columns beside its remaining tables
  // r_parent and r_rowid.
  const Case cases[] = {
      {"a view over a dropped table",
       "CREATE TABLE t(a); CREATE TABLE gone(a); CREATE VIEW v AS SELECT a FROM gone;"
       "CREATE VIEW w AS SELECT a FROM t; DROP TABLE gone;",
       {table("t", {a}), DatabaseObject{"v", ObjectKind::View, {}, "no such table: main.gone"},
        DatabaseObject{"w", ObjectKind::View, {a}, std::nullopt}}},
      {"an R-tree whose node table is gone",
       "CREATE TABLE t(a); CREATE VIRTUAL TABLE r USING rtree(id, minx, maxx);"
       "DROP TABLE r_node;",
       {DatabaseObject{"r", ObjectKind::Table, {}, "no such table: main.r_node"},
        table("r_parent", parent_columns), table("r_rowid", rowid_columns), table("t", {a})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path file = dir / "a.db";
    exec(file, c.sql);
    OpenDb db = browse(file);
    auto objects = list_schema_objects(db.connection.get());
    ASSERT_TRUE(objects.has_value()) << db_error_text(objects.error());
    EXPECT_EQ(*objects, c.expected);
  }
}

TEST(ListSchemaItems, IndexesAndTriggersWithTheirText) {
  TempDir dir;
  const fs::path file = dir / "a.db";
  exec(file, R"(
    CREATE TABLE t(a UNIQUE, b, c);
    CREATE TABLE s(x);
    CREATE UNIQUE INDEX t_b ON t(b);
    CREATE INDEX t_c ON t(c);
    CREATE INDEX s_x ON s(x);
    CREATE TRIGGER keep AFTER INSERT ON t BEGIN SELECT 'is it Unique?'; END;
    CREATE TRIGGER plain AFTER DELETE ON s BEGIN SELECT 1; END;
  )");
  OpenDb db = browse(file);
  auto indexes = list_indexes(db.connection.get());
  auto triggers = list_triggers(db.connection.get());
  ASSERT_TRUE(indexes.has_value());
  ASSERT_TRUE(triggers.has_value());
  // The automatic index of t's UNIQUE column has no text, so it is not listed.
  EXPECT_EQ(*indexes, (std::vector<SchemaItem>{
                          {"s_x", "s", false}, {"t_b", "t", true}, {"t_c", "t", false}}));
  // Items are ordered by table, then name, so plain on s comes before keep on t; the last field is
  // true only for t_b and keep.
  EXPECT_EQ(*triggers, (std::vector<SchemaItem>{{"plain", "s", false}, {"keep", "t", true}}));
}

TEST(ReadFileFacts, VersionsAndSize) {
  TempDir dir;
  struct Case {
    bool geopackage;
    int user_version;
    std::optional<std::string> version;
  };
  // The version derives from user_version, with 0 read as 1.0; an ordinary file gives none
  // whatever its user_version.
  const Case cases[] = {
      {true, 10201, "1.2.1"},       {true, 10300, "1.3.0"},   {true, 0, "1.0"},
      {false, 10300, std::nullopt}, {false, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    // Names join user_version and extension, so each case writes its own file and v10300.gpkg
    // stays apart from v10300.db.
    const fs::path file =
        dir / ("v" + std::to_string(c.user_version) + (c.geopackage ? ".gpkg" : ".db"));
    // Only the GeoPackage cases set application_id, and browse must flag exactly those.
    exec(file, "PRAGMA user_version=" + std::to_string(c.user_version) + "; CREATE TABLE t(a);" +
                   (c.geopackage ? "PRAGMA application_id=1196444487;" : ""));
    OpenDb db = browse(file);
    ASSERT_EQ(db.geopackage, c.geopackage);
    auto facts = read_file_facts(db);
    ASSERT_TRUE(facts.has_value());
    EXPECT_EQ(facts->geopackage, c.version) << c.user_version;
    EXPECT_EQ(facts->sqlite, sqlite3_libversion());
    EXPECT_EQ(facts->bytes, fs::file_size(file));
    // The size is the open file's, read at the call: another program's rows count, and
    // a move or a removal of its name changes nothing.
    exec(file, "CREATE TABLE grown(b); INSERT INTO grown VALUES (zeroblob(20000));");
    const auto grown = fs::file_size(file);
    ASSERT_GT(grown, facts->bytes);
    EXPECT_EQ(read_file_facts(db)->bytes, grown);
    const fs::path moved = sibling(file, ".moved");
    fs::rename(file, moved);
    write_file(file, "another file under the old name");
    EXPECT_EQ(read_file_facts(db)->bytes, grown);
    fs::remove(moved);
    EXPECT_EQ(read_file_facts(db)->bytes, grown);
  }
}

TEST(GeoPackageVersion, FromTheUserVersion) {
  // The parts are v/10000, v/100 mod 100 and v mod 100, with 0 alone giving 1.0, so 123456 gives
  // 12.34.56. C++ division truncates toward zero, so -10201 gives -1, -102 mod 100 = -2 and -1.
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "1.0"},       {10201, "1.2.1"},     {10300, "1.3.0"},
      {10000, "1.0.0"}, {123456, "12.34.56"}, {-10201, "-1.-2.-1"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(geopackage_version(v), text);
}

}  // namespace
}  // namespace corv::db
