/*
 * Checks the text built for staged changes. change_statement gives SQL with ? placeholders plus
 * the values to bind, and statement_preview puts those values back in as SQL literals.
 * column_definitions writes the column list for a new table. Each case compares the SQL, the
 * parameters and the preview.
 */
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corv/db/staging_sql.hpp"
#include "staging_test_support.hpp"

namespace corv::db {
namespace {

using namespace corv::db::testing;

TEST(ChangeStatement, StatementParametersAndPreview) {
  struct Case {
    Change change;
    std::string sql;
    std::vector<Literal> params;
    std::string preview;
  };
  // Names are double-quoted with inner double quotes doubled, and text is single-quoted with inner
  // single quotes doubled. Only updates, inserts and deletes take parameters; defaults of new
  // columns are written into the SQL itself.
  const Case cases[] = {
      {update("people", "id", I{7}, "name", Text("Ann")),
       R"(UPDATE "people" SET "name" = ? WHERE "id" = ?)",
       {Text("Ann"), I{7}},
       R"(UPDATE "people" SET "name" = 'Ann' WHERE "id" = 7)"},
      {Insert{"t", {"a", "b"}, {I{1}, Null{}}},
       R"(INSERT INTO "t" ("a", "b") VALUES (?, ?))",
       {I{1}, Null{}},
       R"(INSERT INTO "t" ("a", "b") VALUES (1, NULL))"},
      // Columns and values in different numbers are built as they are.
      {Insert{"t", {"a", "b", "c"}, {I{1}}},
       R"(INSERT INTO "t" ("a", "b", "c") VALUES (?))",
       {I{1}},
       R"(INSERT INTO "t" ("a", "b", "c") VALUES (1))"},
      {Insert{"t", {}, {}},
       R"(INSERT INTO "t" () VALUES ())",
       {},
       R"(INSERT INTO "t" () VALUES ())"},
      {Delete{"people", {"code", Text("O'Brien")}},
       R"(DELETE FROM "people" WHERE "code" = ?)",
       {Text("O'Brien")},
       R"(DELETE FROM "people" WHERE "code" = 'O''Brien')"},
      {AddColumn{"t", "n", "INTEGER", true, Literal(I{0})},
       R"(ALTER TABLE "t" ADD COLUMN "n" INTEGER DEFAULT 0 NOT NULL)",
       {},
       R"(ALTER TABLE "t" ADD COLUMN "n" INTEGER DEFAULT 0 NOT NULL)"},
      {AddColumn{"t", "n", "VARCHAR(20)", false, std::nullopt},
       R"(ALTER TABLE "t" ADD COLUMN "n")",
       {},
       R"(ALTER TABLE "t" ADD COLUMN "n")"},
      {AddColumn{"t", "n", " real ", false, Literal(2.0)},
       R"(ALTER TABLE "t" ADD COLUMN "n" REAL DEFAULT 2)",
       {},
       R"(ALTER TABLE "t" ADD COLUMN "n" REAL DEFAULT 2)"},
      {AddColumn{"t", "n", "", false, Literal(Null{})},
       R"(ALTER TABLE "t" ADD COLUMN "n" DEFAULT NULL)",
       {},
       R"(ALTER TABLE "t" ADD COLUMN "n" DEFAULT NULL)"},
      // A default with a question mark is written in and stays as it is.
      {AddColumn{"t", "n", "TEXT", false, Literal(Text("why?"))},
       R"(ALTER TABLE "t" ADD COLUMN "n" TEXT DEFAULT 'why?')",
       {},
       R"(ALTER TABLE "t" ADD COLUMN "n" TEXT DEFAULT 'why?')"},
      {AddColumn{" t ", " n ", "TEXT", false, std::nullopt},
       R"(ALTER TABLE " t " ADD COLUMN " n " TEXT)",
       {},
       R"(ALTER TABLE " t " ADD COLUMN " n " TEXT)"},
      {CreateTable{"pets ",
                   {{"id", "INTEGER", false, true},
                    {"name", "TEXT", true, false},
                    {"note", "VARCHAR(20)", false, false}}},
       R"(CREATE TABLE "pets" ("id" INTEGER PRIMARY KEY, "name" TEXT NOT NULL, "note"))",
       {},
       R"(CREATE TABLE "pets" ("id" INTEGER PRIMARY KEY, "name" TEXT NOT NULL, "note"))"},
      {CreateTable{"t", {{"a", "TEXT", true, true}, {" b ", "INTEGER", false, true}}},
       R"(CREATE TABLE "t" ("a" TEXT NOT NULL, "b" INTEGER, PRIMARY KEY ("a", "b")))",
       {},
       R"(CREATE TABLE "t" ("a" TEXT NOT NULL, "b" INTEGER, PRIMARY KEY ("a", "b")))"},
      {CreateTable{"t", {{"x", "date", false, false}, {"y", "", true, false}}},
       R"(CREATE TABLE "t" ("x" DATE, "y" NOT NULL))",
       {},
       R"(CREATE TABLE "t" ("x" DATE, "y" NOT NULL))"},
      // Quotes in names are doubled; question marks in names are no placeholders.
      {update("we\"ird", "k?", Text("?"), "wh?t", Text("it's ?")),
       R"(UPDATE "we""ird" SET "wh?t" = ? WHERE "k?" = ?)",
       {Text("it's ?"), Text("?")},
       R"(UPDATE "we""ird" SET "wh?t" = 'it''s ?' WHERE "k?" = '?')"},
      {Insert{"q\"?\"", {"?", "a\"\"?"}, {I{1}, Text("'?'")}},
       R"(INSERT INTO "q""?""" ("?", "a""""?") VALUES (?, ?))",
       {I{1}, Text("'?'")},
       R"(INSERT INTO "q""?""" ("?", "a""""?") VALUES (1, '''?'''))"},
      {CreateTable{"?", {{"a?", "TEXT", false, false}}},
       R"(CREATE TABLE "?" ("a?" TEXT))",
       {},
       R"(CREATE TABLE "?" ("a?" TEXT))"},
      {Delete{"\u65E5\u672C", {"\u00E9", I{std::numeric_limits<I>::min()}}},
       "DELETE FROM \"\u65E5\u672C\" WHERE \"\u00E9\" = ?",
       {I{std::numeric_limits<I>::min()}},
       "DELETE FROM \"\u65E5\u672C\" WHERE \"\u00E9\" = -9223372036854775808"},
  };
  // In these cases, kept types are trimmed and upper-cased while VARCHAR(20) is left out. Added
  // columns keep spaces in their names, but CreateTable trims them ("pets ", " b "), and a real
  // default of 2.0 is written as 2.
  for (const auto& c : cases) {
    const auto statement = change_statement(c.change);
    EXPECT_EQ(statement.sql, c.sql);
    // Parameters follow their placeholders' order, so an update binds the new value before the
    // key.
    EXPECT_EQ(statement.params, c.params) << c.sql;
    EXPECT_EQ(statement_preview(statement), c.preview) << c.sql;
  }
}

// Each NewColumn here is name, type, not-null, key; keys is how many of the columns are keys.
TEST(ColumnDefinitions, KeysTypesAndNotNull) {
  struct Case {
    std::vector<NewColumn> columns;
    std::size_t keys;
    std::vector<std::string> definitions;
  };
  // A single INTEGER key is written inline as INTEGER PRIMARY KEY and loses its NOT NULL, whatever
  // the case of the type. With two keys nothing is written inline, and here INT is left out while
  // NOT NULL stays. No-break spaces around a name are trimmed.
  const Case cases[] = {
      {{{"id", "INTEGER", true, true}}, 1, {R"("id" INTEGER PRIMARY KEY)"}},
      {{{"id", "integer", false, true}, {"v", "", true, false}},
       1,
       {R"("id" INTEGER PRIMARY KEY)", R"("v" NOT NULL)"}},
      {{{"a", "TEXT", true, true}, {"b", "INT", true, true}},
       2,
       {R"("a" TEXT NOT NULL)", R"("b" NOT NULL)"}},
      {{{"a", "BOOLEAN", false, false}}, 0, {R"("a" BOOLEAN)"}},
      {{{"\u00A0name\u00A0", "TEXT", false, false}}, 0, {R"("name" TEXT)"}},
      {{}, 0, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(column_definitions(c.columns, c.keys), c.definitions);
}

// Placeholders past the last value stay as ?, question marks inside quotes are not counted, and
// values without a placeholder are dropped.
TEST(StatementPreview, PlaceholdersBeyondTheValuesStay) {
  EXPECT_EQ(statement_preview({R"(SELECT ?, "?", '?', ?)", {I{1}}}), R"(SELECT 1, "?", '?', ?)");
  EXPECT_EQ(statement_preview({"SELECT 1", {I{1}}}), "SELECT 1");
}

}  // namespace
}  // namespace corv::db
