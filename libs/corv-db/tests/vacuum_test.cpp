/*
 * Tests vacuum_in_place. On a database opened for editing, it must rebuild the file smaller, keep
 * every row of both a rowid table and a WITHOUT ROWID table, and pass SQLite's integrity check. On
 * a database opened for browsing, it must refuse with a read-only error and leave the file's bytes
 * unchanged.
 */
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "corv/db/open_db.hpp"
#include "corv/db/sql.hpp"
#include "corv/db/vacuum.hpp"
#include "db_test_support.hpp"

namespace corv::db {
namespace {

using namespace corv::db::testing;

// Every row of a table in one text, in key order, so two reads can be compared.
std::string rows_text(sqlite3* db, const std::string& table) {
  // quote() writes each value as an SQL literal, so NULL, text and blobs stay distinct in the
  // text. A blob and NULL cannot pass for text that looks alike.
  auto s = prepare(db, "SELECT quote(id) || ',' || quote(body) FROM " + table + " ORDER BY id");
  EXPECT_TRUE(s.has_value());
  std::string all;
  if (!s) return all;
  while (true) {
    auto row = step(s->get());
    // A failed step and the end of the rows both stop the loop.
    if (!row || !*row) break;
    all += reinterpret_cast<const char*>(sqlite3_column_text(s->get(), 0));
    all += '\n';
  }
  return all;
}

TEST(Vacuum, RebuildsAWritableFileSmallerWithTheSameRows) {
  TempDir dir;
  const auto file = dir.path() / "notes.db";
  // Deleting two of every three long rows leaves free pages for the vacuum to reclaim, which makes
  // the size check meaningful.
  exec(file, R"(
    CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT);
    CREATE TABLE loose(id TEXT PRIMARY KEY, body BLOB) WITHOUT ROWID;
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)
      INSERT INTO notes SELECT i, printf('%.400c', 'x') || i FROM n;
    INSERT INTO loose VALUES ('a', x'00ff'), ('b', NULL);
    DELETE FROM notes WHERE id % 3 <> 0;
  )");
  const auto before_size = std::filesystem::file_size(file);
  auto db = open_file(file, OpenMode::Edit);
  ASSERT_TRUE(db.has_value()) << db_error_text(db.error());
  // No read_only reason means the file was opened writable, which the vacuum needs.
  ASSERT_FALSE(db->read_only.has_value());
  const auto notes = rows_text(db->connection.get(), "notes");
  const auto loose = rows_text(db->connection.get(), "loose");

  auto done = vacuum_in_place(*db);
  ASSERT_TRUE(done.has_value()) << db_error_text(done.error());

  EXPECT_LT(std::filesystem::file_size(file), before_size);
  EXPECT_EQ(rows_text(db->connection.get(), "notes"), notes);
  EXPECT_EQ(rows_text(db->connection.get(), "loose"), loose);
  auto checked = prepare(db->connection.get(), "PRAGMA integrity_check");
  ASSERT_TRUE(checked.has_value());
  ASSERT_TRUE(*step(checked->get()));
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(checked->get(), 0)), "ok");
}

TEST(Vacuum, RefusesAFileOpenForBrowsingAndLeavesItAlone) {
  TempDir dir;
  const auto file = dir.path() / "kept.db";
  // Inserting and then deleting leaves the file with free space, so it would change if a vacuum
  // ran.
  exec(file,
       "CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT); INSERT INTO t VALUES (1, 'a'); "
       "DELETE FROM t;");
  const auto bytes = read_file(file);
  OpenDb db = browse(file);
  auto done = vacuum_in_place(db);
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(db_error_text(done.error()), "this database is open read-only: opened for browsing");
  EXPECT_EQ(read_file(file), bytes);
}

}  // namespace
}  // namespace corv::db
