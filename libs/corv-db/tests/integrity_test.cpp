/*
 * Tests integrity_findings and integrity_subject against databases damaged on purpose through SQL.
 * Most cases build a file with exec and edit sqlite_master under writable_schema, so that SQLite's
 * own checks find a mismatched index, an unused page or rows whose parent is missing. Each file is
 * then opened for browsing, and its findings are compared in order. The tests also require that
 * the check leaves the file's bytes unchanged, that each kind of finding stops at a hundred with a
 * closing count, and that a check which cannot finish becomes a single finding about the file.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corv/db/integrity.hpp"
#include "corv/db/open_db.hpp"
#include "db_test_support.hpp"

namespace corv::db {
namespace {

using namespace corv::db::testing;
namespace fs = std::filesystem;

// Opening of a recursive CTE that yields n(i) from 1 upward; numbers() supplies its upper bound
// and closing parenthesis.
constexpr const char* kRowsSql =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ";

// numbers(3) closes the CTE at i < 3 with a trailing space, so n yields 1, 2 and 3 to the INSERT
// ... SELECT appended after it.
std::string numbers(int n) { return std::string(kRowsSql) + std::to_string(n) + ") "; }

TEST(IntegrityFindings, WhatSQLiteFindsInTheFile) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string sql;
    // Expected in the order the function returns them, empty when the file is sound.
    std::vector<Finding> findings;
  };
  // Rewriting by_a's SQL to t(b) makes SQLite expect entries keyed on b, so both rows built under
  // t(a) are reported missing. Page 1 holds the schema, t takes page 2 and u page 3; dropping u's
  // schema row leaves page 3 unreached. The notes table is WITHOUT ROWID, so its finding names no
  // row number. In the last case p, c and u take pages 2, 3 and 4, and page 4 comes before the
  // foreign-key finding.
  const Case cases[] = {
      {"sound", "CREATE TABLE t(a); INSERT INTO t VALUES (1);", {}},
      {"an index that does not match its table",
       "CREATE TABLE t(a INTEGER, b); CREATE INDEX by_a ON t(a);" + numbers(2) +
           "INSERT INTO t SELECT i, i * 100 FROM n;"
           "PRAGMA writable_schema=ON; UPDATE sqlite_master SET sql='CREATE INDEX by_a ON t(b)' "
           "WHERE name='by_a';",
       {{"index by_a", "row 1 missing from index by_a"},
        {"index by_a", "row 2 missing from index by_a"}}},
      // Its module belongs to the program that made the file: nothing is wrong with it.
      {"a virtual table of a module this program lacks",
       "CREATE TABLE t(a); INSERT INTO t VALUES (1); PRAGMA writable_schema=ON;"
       "INSERT INTO sqlite_master (type, name, tbl_name, rootpage, sql) VALUES ('table', 'v', "
       "'v', 0, 'CREATE VIRTUAL TABLE v USING elsewhere(t)');",
       {}},
      {"a page nothing uses",
       "CREATE TABLE t(a); CREATE TABLE u(b); INSERT INTO t VALUES (1); INSERT INTO u VALUES (2);"
       "PRAGMA writable_schema=ON; DELETE FROM sqlite_master WHERE name='u';",
       {{"page 3", "Page 3 is never used"}}},
      {"rows without their parent",
       "CREATE TABLE customers(id INTEGER PRIMARY KEY);"
       "CREATE TABLE orders(id INTEGER PRIMARY KEY, customer REFERENCES customers(id));"
       "CREATE TABLE notes(k TEXT PRIMARY KEY, customer REFERENCES customers(id)) WITHOUT ROWID;"
       "INSERT INTO customers VALUES (1);"
       "INSERT INTO orders VALUES (12, 7), (13, 1);"
       "INSERT INTO notes VALUES ('x', 9);",
       {{"notes", "a row refers to a row of customers that is not there"},
        {"orders", "row 12 refers to a row of customers that is not there"}}},
      {"both checks, b-tree first",
       "CREATE TABLE p(id INTEGER PRIMARY KEY); CREATE TABLE c(p REFERENCES p(id));"
       "CREATE TABLE u(b); INSERT INTO c VALUES (5); INSERT INTO u VALUES (2);"
       "PRAGMA writable_schema=ON; DELETE FROM sqlite_master WHERE name='u';",
       {{"page 4", "Page 4 is never used"}, {"c", "row 1 refers to a row of p that is not there"}}},
  };
  for (const auto& c : cases) {
    // Each case gets its own file, so one case's damage never reaches another.
    const fs::path file = dir / (std::string(c.name) + ".db");
    exec(file, c.sql);
    // Byte snapshot taken before opening, so the later comparison covers the open and the check
    // together.
    const std::string before = read_file(file);
    auto db = open_file(file, OpenMode::Browse);
    ASSERT_TRUE(db.has_value()) << c.name;
    EXPECT_EQ(integrity_findings(db->connection.get()), c.findings) << c.name;
    // The check must be read-only: any journal replay, vacuum or header rewrite would change these
    // bytes.
    EXPECT_EQ(read_file(file), before) << c.name << ": the check changed the file";
  }
}

// p stays empty, so all 250 rows of c lack a parent; the index trick leaves 150 rows missing from
// by_a. Each kind is capped at 100, and only the foreign-key tail adds a summary of the 150 beyond
// the cap, giving 201 findings. Index findings come first, so findings[100] is the first row
// finding.
TEST(IntegrityFindings, AtMostAHundredOfEach) {
  TempDir dir;
  const fs::path file = dir / "many.db";
  exec(file, "CREATE TABLE p(id INTEGER PRIMARY KEY); CREATE TABLE c(p REFERENCES p(id));" +
                 numbers(250) + "INSERT INTO c SELECT i FROM n;" +
                 "CREATE TABLE t(a INTEGER, b); CREATE INDEX by_a ON t(a);" + numbers(150) +
                 "INSERT INTO t SELECT i, i * 1000 FROM n;"
                 "PRAGMA writable_schema=ON; UPDATE sqlite_master SET sql='CREATE INDEX by_a ON "
                 "t(b)' WHERE name='by_a';");
  auto db = open_file(file, OpenMode::Browse);
  ASSERT_TRUE(db.has_value());
  const auto findings = integrity_findings(db->connection.get());
  std::size_t index_findings = 0;
  std::size_t row_findings = 0;
  for (const auto& f : findings) {
    if (f.subject == "index by_a") ++index_findings;
    if (f.subject == "c") ++row_findings;
  }
  EXPECT_EQ(index_findings, 100u);
  EXPECT_EQ(row_findings, 100u);
  ASSERT_EQ(findings.size(), 201u);
  EXPECT_EQ(findings.back(), (Finding{"foreign keys", "and 150 more rows without their parent"}));
  EXPECT_EQ(findings[100], (Finding{"c", "row 1 refers to a row of p that is not there"}));
}

TEST(IntegrityFindings, ACheckThatCannotRunIsAFinding) {
  TempDir dir;
  const fs::path file = dir / "damaged.db";
  exec(file, "CREATE TABLE t(a); INSERT INTO t VALUES (1);");
  std::string bytes = read_file(file);
  // The open below still succeeds; the damage only shows once the check reads the file, and that
  // failure becomes the one finding.
  bytes.replace(16, 8, std::string(8, '\xEE'));  // page size and format bytes
  write_file(file, bytes);
  auto db = open_file(file, OpenMode::Browse);
  ASSERT_TRUE(db.has_value());
  EXPECT_EQ(integrity_findings(db->connection.get()),
            (std::vector<Finding>{
                {"file", "SQLite could not finish checking it: file is not a database"}}));
}

// A line naming an index gives "index NAME" with quotes stripped, and only the first name counts.
// A line beginning "Page N:" gives "page N". Anything else falls back to "file": a lowercase
// "page", a tree page inside the text, a bare keyword with no name after it, or the empty line.
TEST(IntegritySubject, FromTheWordsOfTheLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"row 12 missing from index by_name", "index by_name"},
      {"wrong # of entries in index 'by_name':", "index by_name"},
      {"NULL value in index \"x\", and more", "index x"},
      {"index", "file"},
      {"missing from index", "file"},
      {"Page 7: btreeInitPage() returns error code 11", "page 7"},
      {"Page 7:: odd", "page 7"},
      {"Page", "file"},
      {"On tree page 7 cell 3: invalid page number 99", "file"},
      {"page 7 is never used", "file"},
      {"", "file"},
      {"index a index b", "index a"},
  };
  for (const auto& [line, subject] : cases) EXPECT_EQ(integrity_subject(line), subject) << line;
}

}  // namespace
}  // namespace corv::db
