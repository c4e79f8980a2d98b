/*
 * Tests for apply_staged, which writes a StagedList of row edits and schema changes to an open
 * SQLite file, and for applied_text, which words the counts it returns. Each case starts from a
 * freshly built file: a people table with a UNIQUE email, a trigger that writes two log rows per
 * update, and a table whose names need quoting. Every test opens that file with open_file, applies
 * a list and then reads single values back through cell or compares the file's bytes. The checks
 * cover counts, error wording naming the failed change, full rollback, the connection returning to
 * autocommit, and the schema trust granted to GeoPackage index triggers.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corv/db/apply.hpp"
#include "corv/db/open_db.hpp"
#include "corv/db/sql.hpp"
#include "corv/db/staging.hpp"
#include "db_test_support.hpp"
#include "staging_test_support.hpp"

namespace corv::db {
namespace {

using namespace corv::db::testing;

// Rows 1 and 2 share score 1.0, so a deletion by score removes two rows. The trigger adds two log
// rows per updated row, which lets tests show that trigger writes are neither counted nor kept
// after a rollback.
constexpr const char* kSql = R"(
  CREATE TABLE people(id INTEGER PRIMARY KEY, name TEXT NOT NULL, email TEXT UNIQUE, score REAL);
  INSERT INTO people VALUES (1, 'Ann', 'ann@example.org', 1.0), (2, 'Bob', NULL, 1.0),
                            (3, 'Cy', 'cy@example.org', 2.0);
  CREATE TABLE log(what TEXT);
  CREATE TRIGGER logged AFTER UPDATE ON people BEGIN
    INSERT INTO log VALUES ('a'); INSERT INTO log VALUES ('b');
  END;
)";

// Doubled quotes, spaces, a question mark and a non-ASCII letter in table and column names check
// that identifiers are quoted and that a literal '?' is never taken as a bind parameter.
constexpr const char* kOddNames =
    "CREATE TABLE \"we\"\"ird ?\" (\"k ey\" INTEGER PRIMARY KEY, \"v\u00E4lue?\" TEXT);"
    "INSERT INTO \"we\"\"ird ?\" VALUES (1, 'one');";

// The fixture owns a temporary directory and the path of the file that the next open() will use.
class Apply : public ::testing::Test {
 protected:
  // Tests that need an untouched file for each case call make_file again under a new name.
  void SetUp() override { make_file("people.db"); }

  void make_file(const std::string& name) {
    // Later calls to open() and read_file use whichever file was made last.
    file_ = dir_ / name;
    exec(file_, std::string(kSql) + kOddNames);
  }

  // Edit is the default; Browse opens read-only, and apply_staged refuses that mode.
  OpenDb open(OpenMode mode = OpenMode::Edit) {
    auto db = open_file(file_, mode);
    EXPECT_TRUE(db.has_value()) << db_error_text(db.error());
    return std::move(*db);
  }

  // One column of the first row a query gives, as text ("NULL" for NULL, the type
  // name before the value otherwise).
  std::string cell(sqlite3* db, const std::string& sql) {
    // A failed prepare gives "?" and a step with no row or an error gives "no row", so a bad query
    // shows up as a mismatch rather than a crash.
    auto s = prepare(db, sql);
    EXPECT_TRUE(s.has_value());
    if (!s) return "?";
    auto row = step(s->get());
    if (!row || !*row) return "no row";
    switch (sqlite3_column_type(s->get(), 0)) {
      case SQLITE_NULL: return "NULL";
      case SQLITE_INTEGER: return "integer " + std::to_string(sqlite3_column_int64(s->get(), 0));
      case SQLITE_FLOAT: {
        char buffer[64];
        // Seventeen significant digits print a double exactly enough to round-trip, e.g. 1e21
        // prints as "1e+21" and 7.5 as "7.5".
        std::snprintf(buffer, sizeof buffer, "real %.17g", sqlite3_column_double(s->get(), 0));
        return buffer;
      }
      // Text and blobs both land here; sqlite3_column_text is called before sqlite3_column_bytes
      // so the length is that of the text form.
      default:
        return "text " +
               std::string(reinterpret_cast<const char*>(sqlite3_column_text(s->get(), 0)),
                           static_cast<std::size_t>(sqlite3_column_bytes(s->get(), 0)));
    }
  }

  TempDir dir_;
  std::filesystem::path file_;
};

// The third field of AppliedCounts holds the list positions of row edits that matched no row, e.g.
// {0} for a one-item list whose update targets the missing id 99. Statements that are not row
// edits (new tables, new columns) add to the first count but never to the second.
TEST_F(Apply, CountsStatementsAndTheRowsOnlyRowEditsChanged) {
  struct Case {
    const char* what;
    StagedList list;
    AppliedCounts counts;
  };
  // Deleting by score 1.0 changes two rows and the following CreateTable changes none, giving {2,
  // 2, {}}; updating row 2 fires the trigger's two inserts, yet the count stays 1.
  const Case cases[] = {
      {"nothing", {}, {0, 0, {}}},
      {"one update of one row", {update("people", "id", I{1}, "name", Text("Annie"))}, {1, 1, {}}},
      {"an update whose row is gone",
       {update("people", "id", I{99}, "name", Text("x"))},
       {1, 0, {0}}},
      {"a trigger's rows are not counted",
       {update("people", "id", I{2}, "score", 5.5)},
       {1, 1, {}}},
      {"an update, then a new column",
       {update("people", "id", I{1}, "name", Text("A")),
        AddColumn{"people", "born", "DATE", false, {}}},
       {2, 1, {}}},
      {"a deletion of two rows, then a new table",
       {Delete{"people", {"score", 1.0}}, CreateTable{"pets", {{"id", "INTEGER", false, true}}}},
       {2, 2, {}}},
      {"a new table, then an insert into it",
       {CreateTable{"pets", {{"id", "INTEGER", false, true}, {"name", "TEXT", true, false}}},
        Insert{"pets", {"id", "name"}, {I{1}, Text("Rex")}}},
       {2, 1, {}}},
      {"three row edits",
       {update("people", "id", I{1}, "name", Text("A")), Insert{"people", {"name"}, {Text("D")}},
        Delete{"people", {"id", I{3}}}},
       {3, 3, {}}},
  };
  // Each case gets its own file so one case's edits never reach the next.
  for (const auto& c : cases) {
    make_file(std::string(c.what) + ".db");
    OpenDb db = open();
    const auto counts = apply_staged(db, c.list);
    ASSERT_TRUE(counts.has_value()) << c.what << ": " << db_error_text(counts.error());
    EXPECT_EQ(*counts, c.counts) << c.what;
    // A nonzero autocommit shows the transaction opened for the write has ended.
    EXPECT_NE(sqlite3_get_autocommit(db.connection.get()), 0) << c.what;
  }
}

TEST_F(Apply, TheAnswerNamesTheRowEditsThatFoundNoRow) {
  // Ids 1 and 2 exist in the file; 7 and up do not, so those updates find no row.
  const auto missing = [](I id) { return update("people", "id", id, "name", Text("x")); };
  struct Case {
    const char* what;
    StagedList list;
    std::string answer;
  };
  // The last case shows the wording: five unmatched changes are named and the remaining two become
  // "and 2 more".
  const Case cases[] = {
      {"every row found",
       {missing(1), Delete{"people", {"id", I{2}}}},
       "2 statement(s) applied, 2 row(s) changed"},
      {"one row gone",
       {missing(1), Delete{"people", {"id", I{9}}}},
       "2 statement(s) applied, 1 row(s) changed. One change found no row, so it did nothing: "
       "Delete the row id 9 from people."},
      {"an insert and a new column are not row edits that look for a row",
       {AddColumn{"people", "n", "TEXT", false, {}}, Insert{"people", {"name"}, {Text("D")}},
        missing(7), missing(8)},
       "4 statement(s) applied, 1 row(s) changed. 2 changes found no row, so they did nothing: "
       "Change name to \u201Cx\u201D in people, row id 7; Change name to \u201Cx\u201D in people, "
       "row id 8."},
      {"a long list is cut",
       {missing(11), missing(12), missing(13), missing(14), missing(15), missing(16), missing(17)},
       "7 statement(s) applied, 0 row(s) changed. 7 changes found no row, so they did nothing: "
       "Change name to \u201Cx\u201D in people, row id 11; Change name to \u201Cx\u201D in people, "
       "row id 12; Change name to \u201Cx\u201D in people, row id 13; Change name to \u201Cx\u201D "
       "in people, row id 14; Change name to \u201Cx\u201D in people, row id 15; and 2 more."},
  };
  for (const auto& c : cases) {
    make_file(std::string(c.what) + ".db");
    OpenDb db = open();
    const auto counts = apply_staged(db, c.list);
    ASSERT_TRUE(counts.has_value()) << c.what << ": " << db_error_text(counts.error());
    EXPECT_EQ(applied_text(*counts, c.list), c.answer) << c.what;
  }
}

// Keys as the page loaded them, applied in staged order, each finding its own row.
TEST_F(Apply, RowEditsFindTheirRowsThroughEarlierKeyChanges) {
  // Keys are those the rows had before any edit. Tracing: 1→30 gives Ann the id 30; 2→1 gives Bob
  // id 1; the name edit keyed 1 still reaches Ann at 30; the deletion keyed 2 removes Bob; 3→2
  // moves Cy, leaving "2=Cy 30=A-new" with five rows changed.
  OpenDb db = open();
  const StagedList list = {
      update("people", "id", I{1}, "id", I{30}), update("people", "id", I{2}, "id", I{1}),
      update("people", "id", I{1}, "name", Text("A-new")), Delete{"people", {"id", I{2}}},
      update("people", "id", I{3}, "id", I{2})};
  const auto counts = apply_staged(db, list);
  ASSERT_TRUE(counts.has_value()) << db_error_text(counts.error());
  EXPECT_EQ(*counts, (AppliedCounts{5, 5, {}}));
  sqlite3* c = db.connection.get();
  EXPECT_EQ(cell(c, "SELECT group_concat(id || '=' || name, ' ') FROM people"),
            "text 2=Cy 30=A-new");
  // A list whose rows cannot be told apart never starts.
  const auto refused =
      apply_staged(db, StagedList{update("people", "id", I{2}, "id", I{7}),
                                  update("people", "id", I{7}, "name", Text("x"))});
  // After 2→7 the second edit, keyed 7, could mean either the row first loaded as 7 or the one
  // just moved there, so the whole list is refused before any statement runs and the rows read
  // before are still there.
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(
      db_error_text(refused.error()),
      "Two rows of people would have id 7 at once, the row id 2 and the row id 7, so a change "
      "could reach the wrong one. Change the keys in another order, or apply what is waiting "
      "first.");
  EXPECT_EQ(cell(c, "SELECT group_concat(id || '=' || name, ' ') FROM people"),
            "text 2=Cy 30=A-new");
}

TEST_F(Apply, WhatWasAppliedIsInTheFile) {
  OpenDb db = open();
  // 5 × 1024 × 1024 = 5242880 characters, the length the query below expects.
  const Text huge(5 * 1024 * 1024, 'x');
  const StagedList list = {
      update("people", "id", I{1}, "name", Text("Ann \"the\" O'Neil ?")),
      update("people", "id", I{2}, "score", std::numeric_limits<double>::quiet_NaN()),
      update("people", "id", I{3}, "score", -0.0),
      Insert{"people", {"id", "name"}, {kMin, Text("smallest")}},
      Insert{"people", {"id", "name"}, {kMax, huge}},
      update("we\"ird ?", "k ey", I{1}, "v\u00E4lue?", Text("?")),
      Insert{"we\"ird ?", {"k ey", "v\u00E4lue?"}, {I{2}, Text("\u65E5\u672C")}},
      AddColumn{"people", "n?", "INTEGER", true, Literal(kMin)},
      AddColumn{"people", "big", "REAL", false, Literal(1e21)},
      AddColumn{"people", "note", "VARCHAR(9)", false, Literal(Text("it's"))},
      CreateTable{" new \"one\" ", {{"a b", "TEXT", true, true}, {"c?", "integer", false, true}}},
      Insert{"new \"one\"", {"a b", "c?"}, {Text("k"), I{1}}},
  };
  const auto counts = apply_staged(db, list);
  ASSERT_TRUE(counts.has_value()) << db_error_text(counts.error());
  // Eight row edits (three updates, two inserts into people, one update and one insert into the
  // quoted table, one insert into the new table) change one row each; the three AddColumns and the
  // CreateTable add four statements with no rows, giving 12.
  EXPECT_EQ(*counts, (AppliedCounts{12, 8, {}}));

  sqlite3* c = db.connection.get();
  struct Case {
    std::string sql;
    std::string value;
  };
  // NaN is read back as NULL, the kMin and kMax ids are the signed 64-bit extremes, and the new
  // table's name is looked up without its leading and trailing spaces, as the insert into it also
  // used.
  const Case cases[] = {
      {"SELECT name FROM people WHERE id = 1", "text Ann \"the\" O'Neil ?"},
      {"SELECT score FROM people WHERE id = 2", "NULL"},
      // A whole real is stored as an integer, so its sign of zero is not kept.
      {"SELECT score FROM people WHERE id = 3", "real 0"},
      {"SELECT name FROM people WHERE id = -9223372036854775808", "text smallest"},
      {"SELECT length(name) FROM people WHERE id = 9223372036854775807", "integer 5242880"},
      {"SELECT \"v\u00E4lue?\" FROM \"we\"\"ird ?\" WHERE \"k ey\" = 1", "text ?"},
      {"SELECT \"v\u00E4lue?\" FROM \"we\"\"ird ?\" WHERE \"k ey\" = 2", "text \u65E5\u672C"},
      {"SELECT \"n?\" FROM people WHERE id = 1", "integer -9223372036854775808"},
      {"SELECT big FROM people WHERE id = 1", "real 1e+21"},
      {"SELECT note FROM people WHERE id = 1", "text it's"},
      {"SELECT \"c?\" FROM \"new \"\"one\"\"\" WHERE \"a b\" = 'k'", "integer 1"},
      {"SELECT count(*) FROM pragma_table_info('new \"one\"') WHERE pk > 0", "integer 2"},
  };
  for (const auto& k : cases) EXPECT_EQ(cell(c, k.sql), k.value) << k.sql;
}

// The expected error is the failure's reason, then a fixed sentence, then the failed change as the
// preview words it.
TEST_F(Apply, AFailureRollsEverythingBackAndLeavesTheFileAsItWas) {
  struct Case {
    const char* what;
    StagedList list;
    std::string reason;  // the failure's own words
    std::string failed;  // the change whose statement failed, as the preview words it
  };
  const Case cases[] = {
      {"a unique value taken",
       {update("people", "id", I{2}, "name", Text("B")),
        update("people", "id", I{2}, "email", Text("ann@example.org")),
        Delete{"people", {"id", I{3}}}},
       "email must be unique in people: another row already has that value",
       "Change email to \u201Cann@example.org\u201D in people, row id 2"},
      {"an empty value where none may be",
       {Delete{"people", {"id", I{3}}}, update("people", "id", I{1}, "name", Null{})},
       "name in people cannot be empty",
       "Change name to empty in people, row id 1"},
      {"a missing table",
       {Delete{"people", {"id", I{3}}}, update("nowhere", "id", I{1}, "name", Text("x"))},
       "no such table: nowhere",
       "Change name to \u201Cx\u201D in nowhere, row id 1"},
      {"a column twice",
       {AddColumn{"people", "born", "DATE", false, {}}, AddColumn{"people", "BORN", "", false, {}}},
       "duplicate column name: BORN",
       "Add the column BORN to people"},
      {"columns and values that differ in number",
       {Delete{"people", {"id", I{3}}}, Insert{"people", {"id", "name"}, {I{9}}}},
       "1 values for 2 columns",
       "Add a row to people: id 9"},
      {"a row with no columns",
       {Delete{"people", {"id", I{3}}}, Insert{"people", {}, {}}},
       "near \")\": syntax error in INSERT INTO \"people\" () VALUES () at offset 22",
       "Add a row to people"},
      {"a new column that cannot be empty with no default",
       {AddColumn{"people", "n", "TEXT", true, {}}},
       "Cannot add a NOT NULL column with default value NULL",
       "Add the column n to people (text)"},
  };
  const std::string before = read_file(file_);
  for (const auto& c : cases) {
    OpenDb db = open();
    // Applying the same list twice on one connection shows a failure leaves nothing open that
    // would change the second attempt's outcome.
    for (int attempt = 0; attempt < 2; ++attempt) {
      const auto counts = apply_staged(db, c.list);
      ASSERT_FALSE(counts.has_value()) << c.what;
      EXPECT_EQ(db_error_text(counts.error()),
                c.reason + ". This change failed, so nothing was written: " + c.failed + ".")
          << c.what;
      EXPECT_NE(sqlite3_get_autocommit(db.connection.get()), 0) << c.what;
    }
    // Three rows and an empty log show that earlier statements in the list, and the trigger rows
    // they caused, were undone.
    EXPECT_EQ(cell(db.connection.get(), "SELECT count(*) FROM people"), "integer 3") << c.what;
    EXPECT_EQ(cell(db.connection.get(), "SELECT count(*) FROM log"), "integer 0") << c.what;
    // Byte equality with the file read before the loop shows nothing reached disk in any case.
    EXPECT_EQ(read_file(file_), before) << c.what;
  }
}

// A table's own rule, which only the file knows, refuses the second change: the
// answer gives SQLite's reason first, then which change it was.
TEST_F(Apply, AStatementThatBreaksARuleNamesItsChange) {
  // The CHECK rule lives only in this file's schema, so only SQLite can report it.
  file_ = dir_ / "checked.db";
  exec(file_,
       "CREATE TABLE k(id INTEGER PRIMARY KEY, name TEXT CHECK (length(name) > 0));"
       "INSERT INTO k VALUES (1, 'Ann'), (2, 'Bob');");
  const std::string before = read_file(file_);
  OpenDb db = open();
  const StagedList list = {update("k", "id", I{1}, "name", Text("X")),
                           update("k", "id", I{2}, "name", Text(""))};
  const auto counts = apply_staged(db, list);
  ASSERT_FALSE(counts.has_value());
  // The first update succeeded and the second broke the rule; both are gone, as the byte
  // comparison below checks.
  EXPECT_EQ(db_error_text(counts.error()),
            "the value breaks a rule of the table (length(name) > 0). This change failed, so "
            "nothing was written: Change name to \u201C\u201D in k, row id 2.");
  EXPECT_EQ(read_file(file_), before);
}

// Another program writing holds the file: the lock is the file's, not the first
// change's, so no change is named.
TEST_F(Apply, AFileLockedByAnotherWriterNamesNoChange) {
  // With no busy timeout the locked file makes apply_staged fail at once instead of waiting.
  OpenDb db = open();
  sqlite3_busy_timeout(db.connection.get(), 0);
  OpenDb writer = open();
  // BEGIN IMMEDIATE takes the write lock, so the other connection cannot start its own write.
  ASSERT_EQ(sqlite3_exec(writer.connection.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr),
            SQLITE_OK);
  const std::string before = read_file(file_);
  const auto blocked = apply_staged(db, StagedList{Delete{"people", {"id", I{3}}}});
  ASSERT_FALSE(blocked.has_value());
  // The error has no change appended because no statement of the list was to blame.
  EXPECT_EQ(db_error_text(blocked.error()), "database is locked");
  EXPECT_NE(sqlite3_get_autocommit(db.connection.get()), 0);
  ASSERT_EQ(sqlite3_exec(writer.connection.get(), "ROLLBACK", nullptr, nullptr, nullptr),
            SQLITE_OK);
  EXPECT_EQ(read_file(file_), before);
}

// Browse mode refuses the list before the file is written.
TEST_F(Apply, AReadOnlyDatabaseIsNotTouched) {
  const std::string before = read_file(file_);
  OpenDb db = open(OpenMode::Browse);
  const auto counts = apply_staged(db, StagedList{Delete{"people", {"id", I{1}}}});
  ASSERT_FALSE(counts.has_value());
  EXPECT_EQ(db_error_text(counts.error()), "this database is open read-only: opened for browsing");
  EXPECT_EQ(read_file(file_), before);
}

TEST_F(Apply, AFailedCommitRollsBackAndTheSameListAppliesLater) {
  OpenDb db = open();
  // No waiting here: the lock below is held until the test lets it go.
  sqlite3_busy_timeout(db.connection.get(), 0);
  // An open reading statement holds a shared lock, so the writer can run its statements but cannot
  // commit.
  OpenDb reader = open(OpenMode::Browse);
  auto reading = prepare(reader.connection.get(), "SELECT id FROM people");
  ASSERT_TRUE(reading.has_value());
  ASSERT_EQ(step(reading->get()), true);  // holds a shared lock while the statement is open

  const StagedList list = {Delete{"people", {"id", I{3}}}};
  const std::string before = read_file(file_);
  const auto blocked = apply_staged(db, list);
  ASSERT_FALSE(blocked.has_value());
  // The commit fails, the write is rolled back and the connection is back in autocommit, so the
  // same list can be retried.
  EXPECT_EQ(db_error_text(blocked.error()), "database is locked");
  EXPECT_NE(sqlite3_get_autocommit(db.connection.get()), 0);
  EXPECT_EQ(read_file(file_), before);

  // Resetting the held statement ends the read and drops its shared lock.
  reading->reset();
  const auto applied = apply_staged(db, list);
  ASSERT_TRUE(applied.has_value()) << db_error_text(applied.error());
  EXPECT_EQ(*applied, (AppliedCounts{1, 1, {}}));
  EXPECT_EQ(cell(db.connection.get(), "SELECT count(*) FROM people"), "integer 2");
}

}  // namespace
}  // namespace corv::db

namespace corv::db {
namespace {

// A spatial index kept by a trigger, as a GeoPackage keeps its layers' indexes.
constexpr const char* kIndexedLayer = R"(
  CREATE TABLE pts(id INTEGER PRIMARY KEY, x REAL, name TEXT);
  CREATE VIRTUAL TABLE rtree_pts USING rtree(id, minx, maxx);
  CREATE TRIGGER pts_index AFTER UPDATE ON pts BEGIN
    INSERT OR REPLACE INTO rtree_pts VALUES (NEW.id, NEW.x, NEW.x);
  END;
  INSERT INTO pts VALUES (1, 5.0, 'a');
)";

// Passing -1 leaves the setting unchanged and writes its current value into on.
bool schema_trusted(sqlite3* db) {
  int on = -1;
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, -1, &on);
  return on != 0;
}

TEST_F(Apply, AGeoPackagesIndexTriggersWriteTheirIndexOnlyWhileApplying) {
  file_ = dir_ / "indexed.gpkg";
  exec(file_, kIndexedLayer);
  // Updating x fires pts_index, which writes the rtree virtual table.
  const StagedList list{Update{"pts", {"id", I{1}}, "x", 7.5}};

  OpenDb plain = open();
  // open_file leaves this file unmarked as a GeoPackage, so its schema is not trusted.
  ASSERT_FALSE(plain.geopackage);
  const auto refused = apply_staged(plain, list);
  // SQLite refuses a trigger of an untrusted schema that writes a virtual table, and the answer
  // names the change that fired it.
  ASSERT_FALSE(refused.has_value()) << "an untrusted schema may not write the index";
  EXPECT_EQ(db_error_text(refused.error()),
            R"(unsafe use of virtual table "rtree_pts". This change failed, so nothing was )"
            "written: Change x to 7.5 in pts, row id 1.");

  // With the flag set, apply_staged trusts the schema while writing, so the trigger may update the
  // index.
  plain.geopackage = true;  // the standard's own triggers are trusted while applying
  const auto applied = apply_staged(plain, list);
  ASSERT_TRUE(applied.has_value()) << db_error_text(applied.error());
  EXPECT_EQ(cell(plain.connection.get(), "SELECT maxx FROM rtree_pts WHERE id = 1"), "real 7.5");
  // The trust setting is back off once apply_staged returns.
  EXPECT_FALSE(schema_trusted(plain.connection.get())) << "trust ends with the write";
}

}  // namespace
}  // namespace corv::db
