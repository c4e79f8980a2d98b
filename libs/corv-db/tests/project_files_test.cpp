/*
 * Tests the project layer on SQLite files. A file becomes a project through the application_id
 * mark, and the schema batch adds only the program's missing tables. Saved queries are stored only
 * in writable projects but can be listed from any file, and project properties are upserted into
 * the about table. Each case builds its file with exec in a fresh TempDir, then reads results back
 * with raw SQL through texts and about rather than through the code under test. Byte snapshots
 * taken with read_file show that refused or skipped writes leave the file exactly as it was.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "corv/db/open_db.hpp"
#include "corv/db/project.hpp"
#include "corv/db/project_properties.hpp"
#include "corv/db/saved_queries.hpp"
#include "db_test_support.hpp"

namespace corv::db {
namespace {

using namespace corv::db::testing;
namespace fs = std::filesystem;

// Prepended to a case's setup SQL so that the file counts as a project; the number is used exactly
// as written.
constexpr const char* kMark = "PRAGMA application_id = 1364543820;";
// The exact message expected when a save is refused on a file that lacks the project mark.
constexpr const char* kNotProject =
    "Saved queries are kept in an Quillet project, and this file is an ordinary database, so "
    "nothing was added to it. New Project on the File page makes a project.";

// Column 0 of every row, as text ("NULL" for a null).
std::vector<std::string> texts(sqlite3* db, const std::string& sql) {
  std::vector<std::string> out;
  sqlite3_stmt* s = nullptr;
  // A statement that fails to prepare records a test failure but still returns an empty vector, so
  // the caller's comparison also fails instead of crashing.
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    return out;
  }
  while (sqlite3_step(s) == SQLITE_ROW) {
    const auto* text = sqlite3_column_text(s, 0);
    // sqlite3_column_text gives null for SQL NULL; mapping it to "NULL" keeps a null
    // distinguishable from an empty string in comparisons.
    out.emplace_back(text ? reinterpret_cast<const char*>(text) : "NULL");
  }
  // Stepping stops at SQLITE_DONE or at any error, so an error part-way through yields only the
  // rows read before it.
  sqlite3_finalize(s);
  return out;
}

// Builds the key-to-value map of the about table, running one lookup per key; .at(0) throws if a
// lookup returns no row.
std::map<std::string, std::string> about(sqlite3* db) {
  std::map<std::string, std::string> rows;
  for (const auto& key : texts(db, "SELECT key FROM quillet_about")) {
    rows[key] = texts(db, "SELECT value FROM quillet_about WHERE key = '" + key + "'").at(0);
  }
  return rows;
}

// Defaults to Edit mode and moves the connection out of the returned expected, leaving the caller
// owning it.
OpenDb open(const fs::path& file, OpenMode mode = OpenMode::Edit) {
  auto db = open_file(file, mode);
  EXPECT_TRUE(db.has_value());
  return std::move(*db);
}

// A layout table already present with a foreign column must survive untouched, while the missing
// tables get the batch's exact DDL. sqlite_master keeps CREATE text as written, so the expected
// strings carry the batch's indentation.
TEST(ProjectSchema, TheBatchCreatesTheMissingTablesAsLaidOut) {
  TempDir dir;
  const fs::path file = dir / "p.quil";
  exec(file, std::string(kMark) + "CREATE TABLE quillet_layout(mine INTEGER);");
  OpenDb db = open(file);
  ASSERT_TRUE(run_project_schema_batch(db.connection.get()).has_value());
  const std::vector<std::string> expected = {
      "CREATE TABLE quillet_about (\n"
      "        key         TEXT PRIMARY KEY,\n"
      "        value       TEXT NOT NULL\n"
      "    )",
      "CREATE TABLE quillet_layout(mine INTEGER)",  // already there: left as it was
      "CREATE TABLE quillet_query (\n"
      "        name        TEXT PRIMARY KEY,\n"
      "        sql         TEXT NOT NULL,\n"
      "        created     TEXT\n"
      "    )",
  };
  // Ordering by name lists about, layout, query, which is the order of expected.
  const std::string catalogue = "SELECT sql FROM sqlite_master WHERE type = 'table' ORDER BY name";
  EXPECT_EQ(texts(db.connection.get(), catalogue), expected);
  // A second run must leave the catalogue identical, so the batch can be repeated on every open.
  ASSERT_TRUE(run_project_schema_batch(db.connection.get()).has_value());
  EXPECT_EQ(texts(db.connection.get(), catalogue), expected);
  // Pins the first and last statements of the batch text, so reordering or reformatting the batch
  // breaks this check.
  EXPECT_TRUE(
      kProjectSchemaBatch.starts_with("\n    CREATE TABLE IF NOT EXISTS quillet_query (\n"));
  EXPECT_TRUE(
      kProjectSchemaBatch.ends_with("        PRIMARY KEY (object, column_name)\n    );\n"
                                    "    CREATE TABLE IF NOT EXISTS quillet_about (\n"
                                    "        key         TEXT PRIMARY KEY,\n"
                                    "        value       TEXT NOT NULL\n    );\n"));

  // A fresh project opened for browsing must refuse the batch with SQLite's own read-only error
  // rather than report success.
  const fs::path fresh = dir / "fresh.quil";
  exec(fresh, kMark);
  OpenDb browsed = open(fresh, OpenMode::Browse);
  auto refused = run_project_schema_batch(browsed.connection.get());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(db_error_text(refused.error()), "attempt to write a readonly database");
}

TEST(SavedQueries, StoredOnlyInAWritableProject) {
  struct Case {
    const char* what;
    std::string sql;
    OpenMode mode;
    const char* error;
  };
  // The second case has the about table but no query table, so the store must create the query
  // table before inserting.
  const Case cases[] = {
      {"a project open for editing", kMark, OpenMode::Edit, nullptr},
      {"a project without its query table",
       std::string(kMark) +
           "CREATE TABLE quillet_about(key TEXT PRIMARY KEY, value TEXT NOT NULL);",
       OpenMode::Edit, nullptr},
      {"a project open for browsing", kMark, OpenMode::Browse,
       "this database is open read-only: opened for browsing"},
      {"a plain database", "CREATE TABLE t(a);", OpenMode::Edit, kNotProject},
      {"a GeoPackage", "PRAGMA application_id = 1196444487; CREATE TABLE t(a);", OpenMode::Edit,
       kNotProject},
      {"a query table without its sql column",
       std::string(kMark) + "CREATE TABLE quillet_query(name TEXT PRIMARY KEY, created TEXT);",
       OpenMode::Edit, "table quillet_query has no column named sql"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path file = dir / "f.db";
    exec(file, c.sql);
    const std::string before = read_file(file);
    OpenDb db = open(file, c.mode);
    auto stored = store_saved_query(db, "Trees", "SELECT * FROM trees", "1700000000");
    if (c.error == nullptr) {
      ASSERT_TRUE(stored.has_value()) << db_error_text(stored.error());
      auto listed = list_saved_queries(db.connection.get());
      ASSERT_TRUE(listed.has_value());
      EXPECT_EQ(*listed, (std::vector<SavedQuery>{{"Trees", "SELECT * FROM trees"}}));
      EXPECT_EQ(texts(db.connection.get(), "SELECT created FROM quillet_query"),
                std::vector<std::string>{"1700000000"});
    } else {
      ASSERT_FALSE(stored.has_value());
      EXPECT_EQ(db_error_text(stored.error()), c.error);
      // For the refusals that come before any write (not a project, or read-only), the file's
      // bytes must equal the snapshot taken before opening.
      if (std::string_view(c.error) == kNotProject || c.mode == OpenMode::Browse) {
        EXPECT_TRUE(read_file(file) == before);
      }
    }
  }
}

// Six saves produce five rows because saving "trees" again replaces its row, so its created value
// becomes "4". Listing orders names by bytes, not by case or locale: "" then space, 'T' (0x54),
// 'n' (0x6E), 't' (0x74). Empty names and empty SQL are accepted, and quotes and "?1" are kept
// intact.
TEST(SavedQueries, OneRowPerNameListedByBytes) {
  TempDir dir;
  const fs::path file = dir / "p.quil";
  exec(file, kMark);
  OpenDb db = open(file);
  struct Save {
    const char* name;
    const char* sql;
    const char* created;
  };
  const Save saves[] = {
      {"trees", "SELECT 1", "1"},           {"Trees", "SELECT 2", "2"},
      {" padded ", "SELECT 3", "3"},        {"trees", "SELECT 4", "4"},
      {"naïve ?1 \"q\"", "SELECT '?'", ""}, {"", "", "5"},
  };
  for (const auto& s : saves) {
    auto stored = store_saved_query(db, s.name, s.sql, s.created);
    ASSERT_TRUE(stored.has_value()) << s.name << ": " << db_error_text(stored.error());
  }
  auto listed = list_saved_queries(db.connection.get());
  ASSERT_TRUE(listed.has_value());
  const std::vector<SavedQuery> expected = {{"", ""},
                                            {" padded ", "SELECT 3"},
                                            {"Trees", "SELECT 2"},
                                            {"naïve ?1 \"q\"", "SELECT '?'"},
                                            {"trees", "SELECT 4"}};
  EXPECT_EQ(*listed, expected);
  EXPECT_EQ(texts(db.connection.get(), "SELECT created FROM quillet_query WHERE name = 'trees'"),
            std::vector<std::string>{"4"});

  // Dropped by another tool: made again on the next save.
  ASSERT_EQ(
      sqlite3_exec(db.connection.get(), "DROP TABLE quillet_query", nullptr, nullptr, nullptr),
      SQLITE_OK);
  // Once the table is gone, listing returns an empty vector rather than an error, and the next
  // save recreates the table.
  ASSERT_EQ(list_saved_queries(db.connection.get()), std::vector<SavedQuery>{});
  ASSERT_TRUE(store_saved_query(db, "again", "SELECT 5", "6").has_value());
  EXPECT_EQ(list_saved_queries(db.connection.get()),
            (std::vector<SavedQuery>{{"again", "SELECT 5"}}));
}

// Every file here is opened for browsing, because listing must not need write access or the
// project mark. A view named like the table is ignored even though it yields a row. A NULL name or
// a blob statement fails, and the error names the column index.
TEST(SavedQueries, ListingReadsAnyFileAndFailsOnRowsThatAreNotText) {
  struct Case {
    const char* what;
    std::string sql;
    std::optional<std::vector<SavedQuery>> listed;
    const char* error;
  };
  // A plain database holding the table is still listed; rows come back ordered by name, not in
  // insertion order.
  const Case cases[] = {
      {"no table", "CREATE TABLE t(a);", std::vector<SavedQuery>{}, nullptr},
      {"a plain database with the table",
       "CREATE TABLE quillet_query(name TEXT, sql TEXT); INSERT INTO quillet_query VALUES ('b', "
       "'SELECT 2'), ('a', 'SELECT 1');",
       std::vector<SavedQuery>{{"a", "SELECT 1"}, {"b", "SELECT 2"}}, nullptr},
      {"a GeoPackage",
       "PRAGMA application_id = 1196444487; CREATE TABLE gpkg_contents(table_name TEXT);",
       std::vector<SavedQuery>{}, nullptr},
      {"a null name",
       "CREATE TABLE quillet_query(name TEXT, sql TEXT); INSERT INTO quillet_query VALUES (NULL, "
       "'SELECT 1');",
       std::nullopt, "column 0 holds NULL where text was expected"},
      {"a blob statement",
       "CREATE TABLE quillet_query(name TEXT, sql BLOB); INSERT INTO quillet_query VALUES ('a', "
       "x'00');",
       std::nullopt, "column 1 holds a blob where text was expected"},
      {"a view of that name", "CREATE VIEW quillet_query AS SELECT 'a' AS name, 'b' AS sql;",
       std::vector<SavedQuery>{}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path file = dir / "f.db";
    exec(file, c.sql);
    OpenDb db = open(file, OpenMode::Browse);
    auto listed = list_saved_queries(db.connection.get());
    if (c.listed) {
      ASSERT_TRUE(listed.has_value()) << db_error_text(listed.error());
      EXPECT_EQ(*listed, *c.listed);
    } else {
      ASSERT_FALSE(listed.has_value());
      EXPECT_EQ(db_error_text(listed.error()), c.error);
    }
  }
}

// Two updates run in turn: created keeps the first timestamp, while generator and modified take
// the second. Only the second saver decides lastSavedBy. It is trimmed of blanks including U+00A0,
// U+3000 and U+2003, but inner double spaces are kept. A nullopt, empty or all-blank saver removes
// a key that the first update set. The "theirs" row written by another tool must survive.
TEST(ProjectProperties, WrittenInOneTransactionOnProjectsOnly) {
  const std::string t1 = "2024-05-23T14:03:09Z";
  const std::string t2 = "2024-05-24T08:00:00Z";
  struct Case {
    const char* what;
    std::optional<std::string> first_saver;
    std::optional<std::string> second_saver;
    std::map<std::string, std::string> after;
  };
  const std::map<std::string, std::string> no_saver = {
      {"generator", "Corvane Quillet 0.8.0"}, {"modified", t2}, {"created", t1}};
  auto with_saver = [&](std::string name) {
    auto rows = no_saver;
    rows["lastSavedBy"] = std::move(name);
    return rows;
  };
  const Case cases[] = {
      {"a saver kept", "Ann", "Ann Lee", with_saver("Ann Lee")},
      {"the name switched off", "Ann", std::nullopt, no_saver},
      {"a saver of blanks", "Ann", " \t\u00A0\u3000 ", no_saver},
      {"blanks around and inside", std::nullopt, "  Ann  Lee\u2003", with_saver("Ann  Lee")},
      {"an empty saver", std::nullopt, "", no_saver},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path file = dir / "p.quil";
    exec(file, std::string(kMark) +
                   "CREATE TABLE quillet_about(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                   "INSERT INTO quillet_about VALUES ('theirs', 'kept');");
    OpenDb db = open(file);
    // Turns the case's optional string into an optional view of that same string, which outlives
    // the call.
    auto saver = [](const std::optional<std::string>& s) {
      return s ? std::optional<std::string_view>(*s) : std::nullopt;
    };
    ASSERT_TRUE(update_project_properties(db, "Corvane Quillet 0.7.0", saver(c.first_saver), t1));
    ASSERT_TRUE(update_project_properties(db, "Corvane Quillet 0.8.0", saver(c.second_saver), t2));
    auto expected = c.after;
    expected["theirs"] = "kept";
    EXPECT_EQ(about(db.connection.get()), expected);
    // Autocommit being back on shows the update left no transaction open.
    EXPECT_TRUE(sqlite3_get_autocommit(db.connection.get()));
    // Updating properties also runs the schema batch, so all three program tables exist
    // afterwards.
    EXPECT_EQ(project_tables(db.connection.get()),
              (std::vector<std::string>{"quillet_query", "quillet_layout", "quillet_about"}));
  }
}

// A plain database and a project opened for browsing both report success yet gain nothing. An
// about table with the wrong columns or no primary key makes SQLite reject the upsert, and the
// transaction is rolled back. That rollback also removes the tables the batch had created, so the
// file's bytes match the snapshot.
TEST(ProjectProperties, LeftAloneWhereTheyDoNotBelongOrCannotBeWritten) {
  struct Case {
    const char* what;
    std::string sql;
    OpenMode mode;
    const char* error;  // nullptr: success, and the file is unchanged
  };
  const Case cases[] = {
      {"a plain database", "CREATE TABLE t(a);", OpenMode::Edit, nullptr},
      {"a project open for browsing", kMark, OpenMode::Browse, nullptr},
      {"an about table of other columns",
       std::string(kMark) + "CREATE TABLE quillet_about(key TEXT PRIMARY KEY, note TEXT);",
       OpenMode::Edit, "table quillet_about has no column named value"},
      {"an about table without a key",
       std::string(kMark) + "CREATE TABLE quillet_about(key TEXT, value TEXT);", OpenMode::Edit,
       "ON CONFLICT clause does not match any PRIMARY KEY or UNIQUE constraint"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path file = dir / "f.db";
    exec(file, c.sql);
    const std::string before = read_file(file);
    OpenDb db = open(file, c.mode);
    auto written =
        update_project_properties(db, "Corvane Quillet 0.8.0", "Ann", "2024-05-23T14:03:09Z");
    if (c.error == nullptr) {
      EXPECT_TRUE(written.has_value());
    } else {
      ASSERT_FALSE(written.has_value());
      EXPECT_EQ(db_error_text(written.error()), c.error);
      EXPECT_TRUE(sqlite3_get_autocommit(db.connection.get()));
    }
    // Closes the connection before the file's bytes are compared.
    db = OpenDb{};
    // Nothing of a failed attempt remains, the tables of the batch included.
    EXPECT_TRUE(read_file(file) == before);
  }
}

// set_project_properties opens the file by its own path: a plain file reports success with its
// bytes unchanged, and a project gains the three keys. No lastSavedBy is written because the saver
// is nullopt.
TEST(ProjectProperties, SetOnAFileByItsPath) {
  TempDir dir;
  const fs::path project = dir / "p.quil";
  const fs::path plain = dir / "plain.db";
  exec(project, kMark);
  exec(plain, "CREATE TABLE t(a);");
  const std::string plain_before = read_file(plain);
  ASSERT_TRUE(set_project_properties(project, "Corvane Quillet 0.8.0", std::nullopt,
                                     "2000-02-29T00:00:00Z"));
  ASSERT_TRUE(
      set_project_properties(plain, "Corvane Quillet 0.8.0", std::nullopt, "2000-02-29T00:00:00Z"));
  EXPECT_TRUE(read_file(plain) == plain_before);
  OpenDb db = open(project, OpenMode::Browse);
  EXPECT_EQ(about(db.connection.get()),
            (std::map<std::string, std::string>{{"created", "2000-02-29T00:00:00Z"},
                                                {"generator", "Corvane Quillet 0.8.0"},
                                                {"modified", "2000-02-29T00:00:00Z"}}));
  // A path with an embedded NUL byte cannot be handed to the OS; the failure comes back as
  // OS-style error text rather than an exception.
  auto zero = set_project_properties(fs::path(std::string("p\0q", 3)), "g", std::nullopt, "t");
  ASSERT_FALSE(zero.has_value());
  EXPECT_EQ(db_error_text(zero.error()), "Invalid argument (os error 22)");
}

}  // namespace
}  // namespace corv::db
