/*
 * Tests the staging commands. stage_change adds a typed change to a list kept per database id and
 * answers a preview of sentences, SQL statements and cautions; unstage_last takes back the last
 * change, discard_changes empties the list, and apply_changes writes the whole list in one go. The
 * fixture opens the plain database for editing as "p", and results are read back through separate
 * read-only connections or the sqlite3 shell. Cases cover re-edited cells replaced in place,
 * refusals that stage nothing, key renumbering batches, rolled-back applies, closed files and
 * unusable maps, odd names, GeoPackage cautions, and a random run that compares each preview with
 * the list.
 */
#include <sqlite3.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "corv/db/connection.hpp"
#include "corv/db/sql.hpp"
#include "corv/db/staging.hpp"
#include "db_fixtures.hpp"
#include "quillet/wire/records.hpp"
#include "quillet/wire/write.hpp"

namespace quillet {
namespace {

using namespace quillet::testing;
using test_support::on_path;
namespace fs = std::filesystem;

// A JSON string literal (std::quoted would be found for std::string arguments otherwise).
std::string js(std::string_view text) { return testing::quoted(text); }

// The sentence expected whenever the id is not open, or one of the maps can no longer be used.
constexpr const char* kNotOpen = "that database is not open, or was not chosen in a file dialog";
// The preview of an empty list, answered by discard and by a take-back that leaves nothing.
constexpr const char* kEmpty = R"({"count":0,"preview":[],"sql":[],"cautions":[],"refused":false})";

// A StagingPreview as the commands answer it.
std::string preview(const std::vector<std::string>& sentences, const std::vector<std::string>& sql,
                    const std::string& cautions = "[]", bool refused = false) {
  // Each text becomes a JSON string literal, with a comma before every one but the first.
  auto list = [](const std::vector<std::string>& texts) {
    std::string json = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) json += (i ? "," : "") + js(texts[i]);
    return json + "]";
  };
  // count is the number of sentences, which matches the number of statements in every case here.
  return R"({"count":)" + std::to_string(sentences.size()) + R"(,"preview":)" + list(sentences) +
         R"(,"sql":)" + list(sql) + R"(,"cautions":)" + cautions + R"(,"refused":)" +
         (refused ? "true" : "false") + "}";
}

std::string integer(long long n) {
  return R"({"type":"Integer","value":)" + std::to_string(n) + "}";
}
std::string text(const std::string& t) { return R"({"type":"Text","value":)" + js(t) + "}"; }

// The key column is always id; key is a typed cell, so integer(1) and text("1") stage as different
// cells.
std::string update(const std::string& table, const std::string& key, const std::string& column,
                   const std::string& value) {
  return R"({"Update":{"table":)" + js(table) + R"(,"key":{"column":"id","value":)" + key +
         R"(},"column":)" + js(column) + R"(,"value":)" + value + "}}";
}
std::string remove(const std::string& table, const std::string& key) {
  return R"({"Delete":{"table":)" + js(table) + R"(,"key":{"column":"id","value":)" + key + "}}}";
}
std::string stage_args(const std::string& id, const std::string& change) {
  return R"({"id":)" + js(id) + R"(,"change":)" + change + "}";
}

// Column 0 of the first row, read through a connection of the test's own.
std::string cell_of(const fs::path& file, const std::string& sql) {
  // A read-only connection of its own sees only committed data; error text is returned in place of
  // a cell, so a failure shows up as a wrong value.
  auto db = corv::db::open_connection(file, SQLITE_OPEN_READONLY);
  if (!db) return "cannot open";
  auto s = corv::db::prepare(db->get(), sql);
  if (!s) return corv::db::db_error_text(s.error());
  auto row = corv::db::step(s->get());
  // Both a failed step and a query with no rows give "no row".
  if (!row || !*row) return "no row";
  const auto* t = sqlite3_column_text(s->get(), 0);
  return t ? std::string(reinterpret_cast<const char*>(t)) : "NULL";
}

class Staging : public DbCommands {
 protected:
  void SetUp() override {
    file_ = dir / "plain.db";
    exec(file_, std::string(testing::kPlainSql));
    choose("p", file_);
    // Opened for editing, because apply refuses a browsing open.
    open("p", true);
  }

  struct Step {
    const char* command;
    std::string args;
    bool ok;
    std::string answer;
  };
  void run_steps(std::initializer_list<Step> steps) {
    for (const auto& s : steps) {
      const auto answer = call(s.command, s.args);
      EXPECT_EQ(answer.ok, s.ok) << s.command << " " << s.args;
      EXPECT_EQ(answer.body, s.answer) << s.command << " " << s.args;
    }
  }

  // Gives 0 both when there is no entry and when the entry's list is empty; has_entry tells those
  // two apart.
  std::size_t staged(std::string_view id) {
    auto pending = host.maps.pending.lock();
    const auto* staged = pending.find(id);
    return staged ? staged->list.size() : 0;
  }
  bool has_entry(std::string_view id) { return host.maps.pending.lock().find(id) != nullptr; }

  std::string cell(const std::string& sql) { return cell_of(file_, sql); }

  fs::path file_;
};

// Text values appear in sentences inside curly quotes, while integer keys are bare.
const std::string kAnnie = "Change name to \u201CAnnie\u201D in people, row id 1";
const std::string kAnnieSql = R"(UPDATE "people" SET "name" = 'Annie' WHERE "id" = 1)";
const std::string kAnnB = "Change name to \u201CAnn B\u201D in people, row id 1";
const std::string kAnnBSql = R"(UPDATE "people" SET "name" = 'Ann B' WHERE "id" = 1)";
const std::string kDelete2 = "Delete the row id 2 from people";
const std::string kDelete2Sql = R"(DELETE FROM "people" WHERE "id" = 2)";

// A second edit of people/id 1/name replaces the first in its slot and remembers the value it
// replaced. Taking back the third change, keyed by the text "1", leaves Ann B and Delete 2. The
// next take-back restores Annie in first place and reports the Ann B edit as undone. After that
// come Delete 2, then Annie, and then a null undone once the list is empty.
TEST_F(Staging, StagingAndTakingBackKeepOneListPerFile) {
  run_steps({
      {"stage_change", stage_args("p", update("people", integer(1), "name", text("Annie"))), true,
       preview({kAnnie}, {kAnnieSql})},
      {"stage_change", stage_args("p", remove("people", integer(2))), true,
       preview({kAnnie, kDelete2}, {kAnnieSql, kDelete2Sql})},
      // The same cell again: one change, still first.
      {"stage_change", stage_args("p", update("people", integer(1), "name", text("Ann B"))), true,
       preview({kAnnB, kDelete2}, {kAnnBSql, kDelete2Sql})},
      // The same row and column under a key of another type is another cell.
      {"stage_change", stage_args("p", update("people", text("1"), "name", text("x"))), true,
       preview({kAnnB, kDelete2, "Change name to \u201Cx\u201D in people, row id \u201C1\u201D"},
               {kAnnBSql, kDelete2Sql, R"(UPDATE "people" SET "name" = 'x' WHERE "id" = '1')"})},
      {"unstage_last", R"({"id":"p"})", true,
       R"({"staging":)" + preview({kAnnB, kDelete2}, {kAnnBSql, kDelete2Sql}) + R"(,"undone":)" +
           update("people", text("1"), "name", text("x")) + "}"},
      // The re-edited cell gets back the value it had waiting, in its place.
      {"unstage_last", R"({"id":"p"})", true,
       R"({"staging":)" + preview({kAnnie, kDelete2}, {kAnnieSql, kDelete2Sql}) + R"(,"undone":)" +
           update("people", integer(1), "name", text("Ann B")) + "}"},
      {"unstage_last", R"({"id":"p"})", true,
       R"({"staging":)" + preview({kAnnie}, {kAnnieSql}) + R"(,"undone":)" +
           remove("people", integer(2)) + "}"},
      {"unstage_last", R"({"id":"p"})", true,
       std::string(R"({"staging":)") + kEmpty + R"(,"undone":)" +
           update("people", integer(1), "name", text("Annie")) + "}"},
      {"unstage_last", R"({"id":"p"})", true,
       std::string(R"({"staging":)") + kEmpty + R"(,"undone":null})"},
  });
  // A list emptied by taking back leaves no entry behind.
  EXPECT_FALSE(has_entry("p"));

  // Discarding twice, or for an id never opened, answers the empty preview, and applying nothing
  // writes nothing.
  run_steps({
      {"stage_change", stage_args("p", remove("people", integer(2))), true,
       preview({kDelete2}, {kDelete2Sql})},
      {"discard_changes", R"({"id":"p"})", true, kEmpty},
      {"discard_changes", R"({"id":"p"})", true, kEmpty},
      {"discard_changes", R"({"id":"never-opened"})", true, kEmpty},
      {"apply_changes", R"({"id":"p"})", true, R"("nothing to apply")"},
  });
  EXPECT_FALSE(has_entry("p"));
}

// Only the first delete is valid. The others are refused for the SQLite schema table, for three
// faults in one AddColumn, for unknown or incomplete JSON, and for an unopened id.
TEST_F(Staging, RefusedAndUnreadableChangesStageNothing) {
  const std::string kSqlite =
      "sqlite_master belongs to SQLite itself, not to this file's contents. Changing it by hand "
      "corrupts the database rather than editing it.";
  const std::string kThreeRefusals =
      "A column needs a name. A column that cannot be empty needs a default, because every row "
      "already in this table would have nothing in it. Give a default, or let the column be "
      "empty. big_spenders is a view, which holds no columns of its own: it shows the columns of "
      "whatever it selects. Add the column to the table underneath it.";
  run_steps({
      {"stage_change", stage_args("p", remove("people", integer(3))), true,
       preview({"Delete the row id 3 from people"}, {R"(DELETE FROM "people" WHERE "id" = 3)"})},
      {"stage_change", stage_args("p", update("sqlite_master", integer(1), "sql", text("x"))),
       false, std::string(kSqlite)},
      {"stage_change",
       stage_args(
           "p",
           R"({"AddColumn":{"table":"big_spenders","column":" ","declared_type":"TEXT","not_null":true}})"),
       false, std::string(kThreeRefusals)},
      {"stage_change", stage_args("p", R"({"Drop":{}})"), false,
       std::string(
           "invalid args `change` for command `stage_change`: unknown variant `Drop`, expected "
           "one of `Update`, `Insert`, `Delete`, `AddColumn`, `CreateTable`")},
      {"stage_change", stage_args("p", R"({"Update":{"table":"people"}})"), false,
       std::string("invalid args `change` for command `stage_change`: missing field `key`")},
      {"stage_change", stage_args("elsewhere", remove("people", integer(3))), false,
       std::string(kNotOpen)},
  });
  // The refused changes added nothing, and the unopened id got no entry.
  EXPECT_EQ(staged("p"), 1u);
  EXPECT_FALSE(has_entry("elsewhere"));
  run_steps(
      {{"apply_changes", R"({"id":"p"})", true, R"("1 statement(s) applied, 1 row(s) changed")"}});
  // Applying the one staged delete leaves 3 of the 4 people.
  EXPECT_EQ(cell("SELECT count(*) FROM people"), "3");
}

// The update, insert and delete go out together as three statements that change three rows; a
// second apply then finds the list gone.
TEST_F(Staging, ApplyingWritesEverythingInOneGoAndForgetsTheList) {
  run_steps({
      {"stage_change", stage_args("p", update("people", integer(1), "name", text("Annie"))), true,
       preview({kAnnie}, {kAnnieSql})},
      {"stage_change",
       stage_args(
           "p",
           R"({"Insert":{"table":"people","columns":["id","name"],"values":[{"type":"Integer","value":5},{"type":"Text","value":"Eve"}]}})"),
       true,
       preview({kAnnie, "Add a row to people: id 5, name \u201CEve\u201D"},
               {kAnnieSql, R"(INSERT INTO "people" ("id", "name") VALUES (5, 'Eve'))"})},
      {"stage_change", stage_args("p", remove("orders", integer(13))), true,
       preview({kAnnie, "Add a row to people: id 5, name \u201CEve\u201D",
                "Delete the row id 13 from orders"},
               {kAnnieSql, R"(INSERT INTO "people" ("id", "name") VALUES (5, 'Eve'))",
                R"(DELETE FROM "orders" WHERE "id" = 13)"})},
      {"apply_changes", R"({"id":"p"})", true, R"("3 statement(s) applied, 3 row(s) changed")"},
      {"apply_changes", R"({"id":"p"})", true, R"("nothing to apply")"},
  });
  EXPECT_FALSE(has_entry("p"));
  EXPECT_EQ(cell("SELECT name FROM people WHERE id = 1"), "Annie");
  EXPECT_EQ(cell("SELECT name FROM people WHERE id = 5"), "Eve");
  EXPECT_EQ(cell("SELECT count(*) FROM orders"), "3");

  // Only row edits count rows: a new column after an update adds none.
  run_steps({
      {"stage_change",
       stage_args("p", update("people", integer(2), "score", R"({"type":"Real","value":3.5})")),
       true,
       preview({"Change score to 3.5 in people, row id 2"},
               {R"(UPDATE "people" SET "score" = 3.5 WHERE "id" = 2)"})},
      {"stage_change",
       stage_args(
           "p",
           R"({"AddColumn":{"table":"people","column":"born","declared_type":"date","not_null":false,"default":null}})"),
       true,
       preview({"Change score to 3.5 in people, row id 2", "Add the column born to people (date)"},
               {R"(UPDATE "people" SET "score" = 3.5 WHERE "id" = 2)",
                R"(ALTER TABLE "people" ADD COLUMN "born" DATE)"})},
      {"apply_changes", R"({"id":"p"})", true, R"("2 statement(s) applied, 1 row(s) changed")"},
      {"stage_change", stage_args("p", update("people", integer(99), "name", text("nobody"))), true,
       preview({"Change name to \u201Cnobody\u201D in people, row id 99"},
               {R"(UPDATE "people" SET "name" = 'nobody' WHERE "id" = 99)"})},
      {"apply_changes", R"({"id":"p"})", true,
       "\"1 statement(s) applied, 0 row(s) changed. One change found no row, so it did nothing: "
       "Change name to \u201Cnobody\u201D in people, row id 99.\""},
  });
  // The new column is NULL on existing rows, because its default is null.
  EXPECT_EQ(cell("SELECT born FROM people WHERE id = 2"), "NULL");
}

// The second name edit replaces the first in slot one, so it still runs while the row has id 2,
// before the key moves to 20; both updates therefore hit the row.
TEST_F(Staging, AReEditedCellIsAppliedBeforeALaterChangeOfItsRowsKey) {
  run_steps({
      {"stage_change", stage_args("p", update("people", integer(2), "name", text("Bo"))), true,
       preview({"Change name to \u201CBo\u201D in people, row id 2"},
               {R"(UPDATE "people" SET "name" = 'Bo' WHERE "id" = 2)"})},
      {"stage_change", stage_args("p", update("people", integer(2), "id", integer(20))), true,
       preview({"Change name to \u201CBo\u201D in people, row id 2",
                "Change id to 20 in people, row id 2"},
               {R"(UPDATE "people" SET "name" = 'Bo' WHERE "id" = 2)",
                R"(UPDATE "people" SET "id" = 20 WHERE "id" = 2)"})},
      {"stage_change", stage_args("p", update("people", integer(2), "name", text("Bobby"))), true,
       preview({"Change name to \u201CBobby\u201D in people, row id 2",
                "Change id to 20 in people, row id 2"},
               {R"(UPDATE "people" SET "name" = 'Bobby' WHERE "id" = 2)",
                R"(UPDATE "people" SET "id" = 20 WHERE "id" = 2)"})},
      {"apply_changes", R"({"id":"p"})", true, R"("2 statement(s) applied, 2 row(s) changed")"},
  });
  EXPECT_EQ(cell("SELECT name FROM people WHERE id = 20"), "Bobby");
}

// The batches a person makes when renumbering keys, through the commands as the page
// sends them: every key is the one the row was loaded with.
TEST_F(Staging, EveryChangeOfABatchLandsOnTheRowItWasTypedOn) {
  // The final rows are read with the shell, so the test skips without it.
  if (!on_path("sqlite3")) GTEST_SKIP() << "the sqlite3 shell is not installed";
  const auto k = [](long long row, const std::string& column, const std::string& value) {
    return R"({"Update":{"table":"k","key":{"column":"id","value":)" + integer(row) +
           R"(},"column":)" + js(column) + R"(,"value":)" + value + "}}";
  };
  const auto gone = [](long long row) {
    return R"({"Delete":{"table":"k","key":{"column":"id","value":)" + integer(row) + "}}}";
  };
  const std::string kBack = "take back";
  struct Case {
    const char* what;
    std::vector<std::string> steps;  // changes staged, or kBack
    std::string answer;
    std::string rows;
  };
  // In the first case, row 1 moves to 3 and row 2 moves to 1; the name edit is keyed by the loaded
  // id 1, yet must reach the row now at 3, giving 1|B and 3|A-new. In the second, the delete is
  // keyed by loaded id 2, now at 5, so only the row that moved from 1 to 2 is left.
  const Case cases[] = {
      {"two keys swapped, then a name",
       {k(1, "id", integer(3)), k(2, "id", integer(1)), k(1, "name", text("A-new"))},
       "3 statement(s) applied, 3 row(s) changed",
       "1|B\n3|A-new"},
      {"a key moved away, another moved in, then the first deleted",
       {k(2, "id", integer(5)), k(1, "id", integer(2)), gone(2)},
       "3 statement(s) applied, 3 row(s) changed",
       "2|A"},
      {"a key changed, then the same row's name",
       {k(1, "id", integer(3)), k(1, "name", text("A-new"))},
       "2 statement(s) applied, 2 row(s) changed",
       "2|B\n3|A-new"},
      {"a key change taken back in the middle",
       {k(1, "id", integer(3)), k(2, "id", integer(1)), kBack, k(1, "name", text("A-new")),
        k(2, "name", text("B-new"))},
       "3 statement(s) applied, 3 row(s) changed",
       "2|B-new\n3|A-new"},
  };
  for (const auto& c : cases) {
    // Each case gets its own fresh file, registered again under the same id "k".
    const fs::path file = dir / (std::string(c.what) + ".db");
    exec(
        file,
        "CREATE TABLE k(id INTEGER PRIMARY KEY, name TEXT); INSERT INTO k VALUES (1,'A'),(2,'B');");
    choose("k", file);
    open("k", true);
    for (const auto& step : c.steps) {
      // kBack stands for a take-back step between the staged changes.
      const auto answer = step == kBack ? call("unstage_last", R"({"id":"k"})")
                                        : call("stage_change", stage_args("k", step));
      ASSERT_TRUE(answer.ok) << c.what << ": " << answer.body;
    }
    EXPECT_EQ(call("apply_changes", R"({"id":"k"})").body, js(c.answer)) << c.what;
    // The shell prints rows as id|name joined by newlines.
    EXPECT_EQ(sqlite3_shell(file, "SELECT id, name FROM k ORDER BY id"), c.rows) << c.what;
  }

  // A key given to one row before the row that has it moves away: the later change is
  // refused and the list stays as it was.
  const fs::path file = dir / "refused.db";
  exec(file,
       "CREATE TABLE k(id INTEGER PRIMARY KEY, name TEXT); INSERT INTO k VALUES (1,'A'),(2,'B');");
  choose("r", file);
  open("r", true);
  // Row 1 is given id 2 while row 2 still holds it; staging row 2's move next cannot tell the two
  // rows apart.
  ASSERT_TRUE(call("stage_change", stage_args("r", k(1, "id", integer(2)))).ok);
  EXPECT_EQ(error_of("stage_change", stage_args("r", k(2, "id", integer(5)))),
            "Two rows of k would have id 2 at once, the row id 1 and the row id 2, so a change "
            "could reach the wrong one. Change the keys in another order, or apply what is "
            "waiting first.");
  // The refusal leaves the list as it was: only the first change is left.
  EXPECT_EQ(staged("r"), 1u);
  EXPECT_EQ(
      result_of("unstage_last", R"({"id":"r"})"),
      std::string(R"({"staging":)") + kEmpty + R"(,"undone":)" + k(1, "id", integer(2)) + "}");
  // Refused into an empty list, a change leaves no entry behind.
  EXPECT_FALSE(
      call("stage_change", stage_args("r", update("k", R"({"type":"Null"})", "name", text("x"))))
          .ok);
  EXPECT_FALSE(has_entry("r"));
  // Nothing was applied, so the file keeps both rows as loaded.
  EXPECT_EQ(sqlite3_shell(file, "SELECT id, name FROM k ORDER BY id"), "1|A\n2|B");
}

TEST_F(Staging, AnApplySaysWhichChangesFoundNoRow) {
  if (!on_path("sqlite3")) GTEST_SKIP() << "the sqlite3 shell is not installed";
  ASSERT_TRUE(
      call("stage_change", stage_args("p", update("people", integer(2), "name", text("Bo")))).ok);
  ASSERT_TRUE(
      call("stage_change", stage_args("p", update("people", integer(3), "name", text("C")))).ok);
  // Another program deletes the row after the page read it.
  ASSERT_EQ(sqlite3_shell(file_, "DELETE FROM people WHERE id = 2; SELECT changes();"), "1");
  EXPECT_EQ(call("apply_changes", R"({"id":"p"})").body,
            js("2 statement(s) applied, 1 row(s) changed. One change found no row, so it did "
               "nothing: Change name to \u201CBo\u201D in people, row id 2."));
  EXPECT_EQ(sqlite3_shell(file_, "SELECT name FROM people WHERE id = 3"), "C");
}

// The second statement breaks the unique email, so the whole apply is rolled back: the file's
// bytes are unchanged and Bob keeps his name. The list is kept, so the same apply fails the same
// way again.
TEST_F(Staging, AFailedApplyLeavesTheFileAndTheListAsTheyWere) {
  const std::string before = read_file(file_);
  const std::string kEmailTaken =
      "email must be unique in people: another row already has that value. This change failed, "
      "so nothing was written: Change email to \u201Cann@example.org\u201D in people, row id 2.";
  run_steps({
      {"stage_change", stage_args("p", update("people", integer(2), "name", text("B"))), true,
       preview({"Change name to \u201CB\u201D in people, row id 2"},
               {R"(UPDATE "people" SET "name" = 'B' WHERE "id" = 2)"})},
      {"stage_change",
       stage_args("p", update("people", integer(2), "email", text("ann@example.org"))), true,
       preview({"Change name to \u201CB\u201D in people, row id 2",
                "Change email to \u201Cann@example.org\u201D in people, row id 2"},
               {R"(UPDATE "people" SET "name" = 'B' WHERE "id" = 2)",
                R"(UPDATE "people" SET "email" = 'ann@example.org' WHERE "id" = 2)"})},
      {"stage_change", stage_args("p", remove("people", integer(4))), true,
       preview({"Change name to \u201CB\u201D in people, row id 2",
                "Change email to \u201Cann@example.org\u201D in people, row id 2",
                "Delete the row id 4 from people"},
               {R"(UPDATE "people" SET "name" = 'B' WHERE "id" = 2)",
                R"(UPDATE "people" SET "email" = 'ann@example.org' WHERE "id" = 2)",
                R"(DELETE FROM "people" WHERE "id" = 4)"})},
      {"apply_changes", R"({"id":"p"})", false, kEmailTaken},
      {"apply_changes", R"({"id":"p"})", false, kEmailTaken},
  });
  EXPECT_EQ(staged("p"), 3u);
  EXPECT_EQ(read_file(file_), before);
  EXPECT_EQ(cell("SELECT name FROM people WHERE id = 2"), "Bob");

  // Browsing: staging is allowed, applying is not, and the list stays.
  choose("b", file_);
  open("b");
  run_steps({
      {"stage_change", stage_args("b", remove("people", integer(1))), true,
       preview({"Delete the row id 1 from people"}, {R"(DELETE FROM "people" WHERE "id" = 1)"})},
      {"apply_changes", R"({"id":"b"})", false,
       std::string("this database is open read-only: opened for browsing")},
  });
  EXPECT_EQ(staged("b"), 1u);
  EXPECT_EQ(read_file(file_), before);
}

// Saying there is nothing to apply, and a failed apply, must both leave the project's bytes
// untouched, properties stamp included; only a successful apply adds the modified key, exactly
// once.
TEST_F(Staging, AProjectsPropertiesAreWrittenOnlyAfterASuccessfulApply) {
  const fs::path project = dir / "work.quil";
  exec(project,
       "PRAGMA application_id = 1364543820;"
       "CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT UNIQUE);"
       "INSERT INTO notes VALUES (1, 'a'), (2, 'b');");
  choose("q", project);
  open("q", true);
  const std::string before = read_file(project);
  const std::string kClash =
      "body must be unique in notes: another row already has that value. This change failed, so "
      "nothing was written: Change body to \u201Ca\u201D in notes, row id 2.";
  run_steps({
      {"apply_changes", R"({"id":"q"})", true, R"("nothing to apply")"},
      {"stage_change", stage_args("q", update("notes", integer(2), "body", text("a"))), true,
       preview({"Change body to \u201Ca\u201D in notes, row id 2"},
               {R"(UPDATE "notes" SET "body" = 'a' WHERE "id" = 2)"})},
      {"apply_changes", R"({"id":"q"})", false, kClash},
  });
  EXPECT_EQ(read_file(project), before);
  run_steps({
      {"discard_changes", R"({"id":"q"})", true, kEmpty},
      {"stage_change", stage_args("q", update("notes", integer(2), "body", text("c"))), true,
       preview({"Change body to \u201Cc\u201D in notes, row id 2"},
               {R"(UPDATE "notes" SET "body" = 'c' WHERE "id" = 2)"})},
      {"apply_changes", R"({"id":"q"})", true, R"("1 statement(s) applied, 1 row(s) changed")"},
  });
  EXPECT_EQ(cell_of(project, "SELECT body FROM notes WHERE id = 2"), "c");
  EXPECT_EQ(cell_of(project, "SELECT count(*) FROM quillet_about WHERE key = 'modified'"), "1");
}

// Closing keeps the staged list. Later applies and stages answer not-open, and a take-back removes
// its change before it fails.
TEST_F(Staging, ADatabaseClosedAfterStaging) {
  run_steps({
      {"stage_change", stage_args("p", remove("people", integer(1))), true,
       preview({"Delete the row id 1 from people"}, {R"(DELETE FROM "people" WHERE "id" = 1)"})},
      {"stage_change", stage_args("p", remove("people", integer(2))), true,
       preview({"Delete the row id 1 from people", kDelete2},
               {R"(DELETE FROM "people" WHERE "id" = 1)", kDelete2Sql})},
      {"close_database", R"({"id":"p"})", true, "null"},
      {"apply_changes", R"({"id":"p"})", false, std::string(kNotOpen)},
      {"stage_change", stage_args("p", remove("people", integer(3))), false, std::string(kNotOpen)},
  });
  EXPECT_EQ(staged("p"), 2u);
  // Taking back still takes the change off, then finds the file closed.
  run_steps({{"unstage_last", R"({"id":"p"})", false, std::string(kNotOpen)}});
  EXPECT_EQ(staged("p"), 1u);
  // Opened again, the list is still there and applies.
  open("p", true);
  run_steps(
      {{"apply_changes", R"({"id":"p"})", true, R"("1 statement(s) applied, 1 row(s) changed")"}});
  EXPECT_EQ(cell("SELECT count(*) FROM people WHERE id = 1"), "0");
  EXPECT_EQ(cell("SELECT count(*) FROM people WHERE id = 2"), "1");
}

TEST_F(Staging, AnUnusableStagedChangesMapAnswersTheNotOpenSentence) {
  run_steps(
      {{"stage_change", stage_args("p", remove("people", integer(1))), true,
        preview({"Delete the row id 1 from people"}, {R"(DELETE FROM "people" WHERE "id" = 1)"})}});
  // After the pending map is poisoned, every staging command answers not-open, and the list and
  // the file stay as they were.
  poison(host.maps.pending);
  const std::string before = read_file(file_);
  run_steps({
      {"stage_change", stage_args("p", remove("people", integer(2))), false, std::string(kNotOpen)},
      {"unstage_last", R"({"id":"p"})", false, std::string(kNotOpen)},
      {"discard_changes", R"({"id":"p"})", false, std::string(kNotOpen)},
      {"apply_changes", R"({"id":"p"})", false, std::string(kNotOpen)},
  });
  EXPECT_EQ(staged("p"), 1u);
  EXPECT_EQ(read_file(file_), before);
}

TEST_F(Staging, AnUnusableOpenDatabasesMapAnswersTheNotOpenSentence) {
  run_steps(
      {{"stage_change", stage_args("p", remove("people", integer(1))), true,
        preview({"Delete the row id 1 from people"}, {R"(DELETE FROM "people" WHERE "id" = 1)"})}});
  // With the open-databases map poisoned, an id with no pending entry still answers apply and
  // discard as an empty list. The take-back for p removes its only change before it fails, so no
  // entry is left.
  poison(host.maps.open);
  run_steps({
      {"stage_change", stage_args("p", remove("people", integer(2))), false, std::string(kNotOpen)},
      {"apply_changes", R"({"id":"p"})", false, std::string(kNotOpen)},
      {"apply_changes", R"({"id":"other"})", true, R"("nothing to apply")"},
      {"discard_changes", R"({"id":"other"})", true, kEmpty},
      {"unstage_last", R"({"id":"p"})", false, std::string(kNotOpen)},
  });
  EXPECT_FALSE(has_entry("p"));
}

TEST_F(Staging, OddNamesAndValuesAreStagedAndAppliedExactly) {
  // The table and column names contain a quote, a space, a question mark and non-ASCII; the file
  // is opened again after the schema change.
  exec(file_, "CREATE TABLE \"we\"\"ird ?\" (\"k ey\" INTEGER PRIMARY KEY, \"v\u00E4lue?\" TEXT)");
  open("p", true);
  // 2 MiB, that is 2097152 bytes, checked with length() after the apply.
  const std::string huge(2 * 1024 * 1024, 'z');
  const std::string weird = "we\"ird ?";
  const std::string value = "v\u00E4lue?";
  auto insert = [&](const std::string& key, const std::string& cell_value) {
    return R"({"Insert":{"table":)" + js(weird) + R"(,"columns":["k ey",)" + js(value) +
           R"(],"values":[)" + key + "," + cell_value + "]}}";
  };
  struct Case {
    std::string change;
    std::string sentence;
    std::string sql;
  };
  // The keys are the smallest and largest 64-bit integers, sent as strings. In the SQL, embedded
  // double quotes in names and single quotes in values are doubled, while the sentences show them
  // as typed.
  const Case cases[] = {
      {insert(R"({"type":"Integer","value":"-9223372036854775808"})", text("it's ?")),
       "Add a row to " + weird + ": k ey -9223372036854775808, " + value + " \u201Cit's ?\u201D",
       R"(INSERT INTO "we""ird ?" ("k ey", ")" + value +
           R"(") VALUES (-9223372036854775808, 'it''s ?'))"},
      {insert(R"({"type":"Integer","value":"9223372036854775807"})", text("\u65E5\u672C \"q\"")),
       "Add a row to " + weird + ": k ey 9223372036854775807, " + value +
           " \u201C\u65E5\u672C \"q\"\u201D",
       R"(INSERT INTO "we""ird ?" ("k ey", ")" + value +
           R"(") VALUES (9223372036854775807, '日本 "q"'))"},
      {insert(integer(1), text(huge)),
       "Add a row to " + weird + ": k ey 1, " + value + " \u201C" + huge + "\u201D",
       R"(INSERT INTO "we""ird ?" ("k ey", ")" + value + R"(") VALUES (1, ')" + huge + "')"},
  };
  std::vector<std::string> sentences, statements;
  // Each answer describes the whole list so far, so the expected sentences and statements build up
  // with each step; failure output is cut to 200 characters because of the huge value.
  for (const auto& c : cases) {
    sentences.push_back(c.sentence);
    statements.push_back(c.sql);
    const auto answer = call("stage_change", stage_args("p", c.change));
    EXPECT_TRUE(answer.ok) << answer.body.substr(0, 200);
    EXPECT_EQ(answer.body, preview(sentences, statements)) << c.sql.substr(0, 200);
  }
  run_steps(
      {{"apply_changes", R"({"id":"p"})", true, R"("3 statement(s) applied, 3 row(s) changed")"}});
  EXPECT_EQ(
      cell(R"(SELECT ")" + value + R"(" FROM "we""ird ?" WHERE "k ey" = -9223372036854775808)"),
      "it's ?");
  EXPECT_EQ(
      cell(R"(SELECT ")" + value + R"(" FROM "we""ird ?" WHERE "k ey" = 9223372036854775807)"),
      "\u65E5\u672C \"q\"");
  EXPECT_EQ(cell(R"(SELECT length(")" + value + R"(") FROM "we""ird ?" WHERE "k ey" = 1)"),
            "2097152");
}

// The GeoPackage tables the guard reads, with one layer.
constexpr const char* kGeoPackage = R"(
  PRAGMA application_id=1196444487;
  CREATE TABLE gpkg_spatial_ref_sys(srs_name TEXT NOT NULL, srs_id INTEGER PRIMARY KEY,
    organization TEXT NOT NULL, organization_coordsys_id INTEGER NOT NULL);
  CREATE TABLE gpkg_contents(table_name TEXT NOT NULL PRIMARY KEY, data_type TEXT NOT NULL,
    identifier TEXT, description TEXT, srs_id INTEGER);
  INSERT INTO gpkg_contents VALUES ('roads', 'features', 'roads', '', 0);
  CREATE TABLE gpkg_geometry_columns(table_name TEXT NOT NULL, column_name TEXT NOT NULL,
    geometry_type_name TEXT NOT NULL, srs_id INTEGER NOT NULL);
  INSERT INTO gpkg_geometry_columns VALUES ('roads', 'geom', 'LINESTRING', 0);
  CREATE TABLE roads(fid INTEGER PRIMARY KEY, geom BLOB, name TEXT);
  INSERT INTO roads VALUES (1, NULL, 'Main');
)";

// The gpkg_contents edit brings a caution that stays in every later preview while the edit is in
// the list. An edit of the geometry column is refused, even when the table and column are named in
// another case.
TEST_F(Staging, AGeoPackagesCautionsComeWithThePreview) {
  const fs::path gpkg = dir / "roads.gpkg";
  exec(gpkg, kGeoPackage);
  choose("g", gpkg);
  open("g", true);
  const std::string kContents =
      "gpkg_contents is the list of what this file holds. QGIS and everything else read it to "
      "find the layers; a row removed here hides a table that is still there, and a row edited "
      "wrongly points them at something that is not.";
  const std::string kCaution =
      R"([{"level":"Caution","subject":"gpkg_contents","because":)" + js(kContents) + "}]";
  const std::string kDescription =
      "Change description to \u201Cmain roads\u201D in gpkg_contents, row id \u201Croads\u201D";
  const std::string kDescriptionSql =
      R"(UPDATE "gpkg_contents" SET "description" = 'main roads' WHERE "id" = 'roads')";
  run_steps({
      {"stage_change",
       stage_args("g", update("gpkg_contents", text("roads"), "description", text("main roads"))),
       true, preview({kDescription}, {kDescriptionSql}, kCaution)},
      {"stage_change", stage_args("g", update("ROADS", integer(1), "Geom", text("POINT (1 2)"))),
       false,
       std::string(
           "That column is a geometry column, which is binary and is not something a cell editor "
           "can produce. Editing it as text would replace a shape with the words describing it.")},
      {"stage_change", stage_args("g", update("roads", integer(1), "name", text("High"))), true,
       preview({kDescription, "Change name to \u201CHigh\u201D in roads, row id 1"},
               {kDescriptionSql, R"(UPDATE "roads" SET "name" = 'High' WHERE "id" = 1)"},
               kCaution)},
      {"unstage_last", R"({"id":"g"})", true,
       R"({"staging":)" + preview({kDescription}, {kDescriptionSql}, kCaution) + R"(,"undone":)" +
           update("roads", integer(1), "name", text("High")) + "}"},
  });
}

// The answer is written straight from the list; it is the text of the preview record
// built from the list's sentences, statements and cautions, over a list whose changes
// repeat, replace and follow each other's cautions.
TEST_F(Staging, TheWrittenPreviewIsThePreviewRecordsText) {
  const fs::path gpkg = dir / "roads.gpkg";
  exec(gpkg, kGeoPackage);
  choose("g", gpkg);
  open("g", true);
  const std::vector<std::string> changes = {
      update("gpkg_contents", text("roads"), "description", text("main \"roads\"")),
      update("roads", integer(1), "name", text("High")),
      update("gpkg_contents", text("roads"), "identifier", text("Roads")),
      remove("roads", integer(2)),
      update("roads", integer(1), "name", text("It's \u00e9\u2028")),
      update("gpkg_contents", text("roads"), "description", text("again")),
      update("roads", integer(3), "name", text("x")),
  };
  // The expected record is built from the list as it stands, with both maps locked inside the
  // inner block and released before refused is derived and before the next command runs.
  const auto expect_record_text = [&](const std::string& change) {
    const auto answer = call("stage_change", stage_args("g", change));
    ASSERT_TRUE(answer.ok) << answer.body;
    wire::StagingPreview expected;
    {
      auto pending = host.maps.pending.lock();
      const auto* staged = pending.find("g");
      ASSERT_NE(staged, nullptr);
      const auto& list = staged->list;
      expected.count = list.size();
      expected.preview = corv::db::staged_sentences(list);
      expected.sql = corv::db::staged_sql(list);
      auto open_dbs = host.maps.open.lock();
      const auto* db = open_dbs.find("g");
      ASSERT_NE(db, nullptr);
      expected.cautions = corv::db::cautions_for(*db, list);
    }
    expected.refused = corv::db::any_refused(expected.cautions);
    EXPECT_FALSE(expected.cautions.empty());
    EXPECT_EQ(answer.body, wire::to_json(expected)) << change;
  };
  // The changes repeat cells, replace values and mix the layer with gpkg_contents, so every answer
  // has at least one caution.
  for (const auto& change : changes) expect_record_text(change);
  // Taken back, discarded, and changed behind the commands' backs: the list as it is
  // now is what the answer describes.
  ASSERT_TRUE(call("unstage_last", R"({"id":"g"})").ok);
  ASSERT_TRUE(call("unstage_last", R"({"id":"g"})").ok);
  expect_record_text(update("roads", integer(4), "name", text("after two taken back")));
  {
    auto pending = host.maps.pending.lock();
    auto* staged = pending.find("g");
    ASSERT_NE(staged, nullptr);
    auto& list = staged->list;
    // The list is changed directly, bypassing the commands, so the next answer must come from the
    // list as it is now.
    list.erase(list.begin());
    std::swap(list.front(), list.back());
  }
  expect_record_text(update("roads", integer(5), "name", text("after a change elsewhere")));
  ASSERT_TRUE(call("discard_changes", R"({"id":"g"})").ok);
  expect_record_text(changes.front());
}

// Random staging, taking back and discarding, with values that are equal as numbers
// but not in their bits (0 and -0) and keys that move: every answer describes the
// list as a fresh description of it would.
TEST_F(Staging, APreviewIsNeverStale) {
  // A fixed seed makes the random run repeat exactly from one run to the next.
  std::mt19937 random(20260930);
  const auto pick = [&random](std::size_t n) {
    return static_cast<std::size_t>(random() % static_cast<unsigned>(n));
  };
  const std::string values[] = {R"({"type":"Real","value":0.0})",
                                R"({"type":"Real","value":-0.0})",
                                R"({"type":"Real","value":1.5})",
                                integer(0),
                                text("x"),
                                R"({"type":"Null"})"};
  const std::string keys[] = {integer(1), integer(2), integer(3), R"({"type":"Real","value":-0.0})",
                              R"({"type":"Real","value":0.0})"};
  int stale = 0, staged_ok = 0, refused = 0;
  for (int op = 0; op < 3000; ++op) {
    // Of 20 kinds, 0 to 3 move keys, 4 to 13 edit scores, 14 and 15 delete, 16 to 18 take back,
    // and 19 discards.
    const std::size_t kind = pick(20);
    desktop::Answer answer;
    std::string what;
    if (kind < 14) {
      const bool key_edit = kind < 4;
      what = update(
          "people", keys[pick(std::size(keys))], key_edit ? "id" : "score",
          key_edit ? integer(static_cast<long long>(pick(6))) : values[pick(std::size(values))]);
      answer = call("stage_change", stage_args("p", what));
    } else if (kind < 16) {
      what = remove("people", keys[pick(std::size(keys))]);
      answer = call("stage_change", stage_args("p", what));
    } else if (kind < 19) {
      what = "take back";
      answer = call("unstage_last", R"({"id":"p"})");
    } else {
      what = "discard";
      answer = call("discard_changes", R"({"id":"p"})");
    }
    if (!answer.ok) {
      ++refused;
      continue;
    }
    ++staged_ok;
    auto json = nlohmann::json::parse(answer.body);
    // A take-back nests its preview under "staging"; the other commands answer the preview itself.
    if (json.contains("staging")) json = json["staging"];
    std::vector<std::string> sentences, statements;
    {
      auto pending = host.maps.pending.lock();
      if (const auto* staged = pending.find("p")) {
        sentences = corv::db::staged_sentences(staged->list);
        statements = corv::db::staged_sql(staged->list);
      }
    }
    // With no entry for p, both vectors stay empty and must match an empty preview.
    if (json["preview"] != sentences || json["sql"] != statements) {
      ++stale;
      ADD_FAILURE() << "after " << what << ": " << answer.body;
    }
  }
  EXPECT_EQ(stale, 0);
  // Keys that move, and 0 and -0 as keys, make some batches ambiguous, so refusals are expected.
  EXPECT_GT(refused, 0) << "some batches cannot tell their rows apart";
  EXPECT_GT(staged_ok, 2000);
}

// A GeoPackage written by another tool carries spatial-index triggers that call the
// geometry functions on every update of the layer, whatever the column.
TEST_F(Staging, AnAttributeOfAGeoPackageLayerWrittenByAnotherToolIsApplied) {
  if (!on_path("ogr2ogr")) GTEST_SKIP() << "ogr2ogr is not installed";
  const fs::path gpkg = dir / "places.gpkg";
  ASSERT_EQ(ogr2ogr_places(gpkg), 0);
  // The layer must really carry the four update triggers, or the apply below would not run through
  // them.
  ASSERT_EQ(cell_of(gpkg,
                    "SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE "
                    "'rtree_places_geom_update%'"),
            "4");
  choose("g", gpkg);
  open("g", true);
  run_steps(
      {{"stage_change",
        stage_args(
            "g",
            R"({"Update":{"table":"places","key":{"column":"fid","value":{"type":"Integer","value":2}},"column":"name","value":{"type":"Text","value":"Central Station"}}})"),
        true,
        preview({"Change name to \u201CCentral Station\u201D in places, row fid 2"},
                {R"(UPDATE "places" SET "name" = 'Central Station' WHERE "fid" = 2)"})}});
  // The name update fires the layer's spatial-index triggers, and the apply must still succeed and
  // change exactly one row.
  const auto applied = call("apply_changes", R"({"id":"g"})");
  EXPECT_TRUE(applied.ok);
  EXPECT_EQ(applied.body, R"("1 statement(s) applied, 1 row(s) changed")");
  EXPECT_EQ(cell_of(gpkg, "SELECT name FROM places WHERE fid = 2"), "Central Station");
}

}  // namespace
}  // namespace quillet
