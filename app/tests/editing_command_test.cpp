/*
 * Tests the editing commands through the test host: enable_editing and the copy it keeps beside
 * the file, the refusal of writes once a file's name leads elsewhere, and staging, taking back and
 * applying changes to a keyed table. Files are made with exec and read back through connections of
 * their own or through the sqlite3 shell. Results are therefore checked in the file rather than
 * through the host. Staging tests call Staging::fresh first, which sets the file that rows and the
 * byte comparisons read. Change JSON is built by small string helpers in the form the page sends.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db_fixtures.hpp"
#include "test_support/name_changes.hpp"

namespace quillet {
namespace {

using namespace quillet::testing;
namespace fs = std::filesystem;

// Two rows, one and two, matching kValues.
void make_table(const fs::path& file) {
  exec(file, "CREATE TABLE t(a); INSERT INTO t VALUES ('one'), ('two');");
}

// The values of t in a file, read through a connection of its own.
std::vector<std::string> values_in(const fs::path& file) {
  // Reads through a read-only connection of its own, in rowid order. The list stays empty when the
  // statement cannot be prepared.
  std::vector<std::string> values;
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT a FROM t ORDER BY rowid", -1, &s, nullptr) == SQLITE_OK) {
    while (sqlite3_step(s) == SQLITE_ROW) {
      values.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    }
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
  return values;
}

const std::vector<std::string> kValues = {"one", "two"};

// Builds the enable_editing arguments; force is always written, because the command requires the
// key.
std::string enable(std::string_view id, bool force = false) {
  return "{\"id\":" + quoted(id) + ",\"force\":" + (force ? "true" : "false") + "}";
}

// Adds state_of, which reads the open map directly under its lock.
class EnableEditing : public DbCommands {
 protected:
  // The read-only reason of the database open under the id, or "writable"; "closed"
  // when nothing is open under it.
  std::string state_of(std::string_view id) {
    auto open = host.maps.open.lock();
    const auto* db = open.find(id);
    if (!db) return "closed";
    // A read-only open reports the text of its reason.
    return db->read_only ? std::string(corv::db::read_only_reason_text(*db->read_only))
                         : "writable";
  }
};

TEST_F(EnableEditing, KeepsACopyAndReopensForWriting) {
  struct Case {
    const char* id;
    bool force;
    std::function<void(const fs::path& db)> setup;  // runs after the file was opened
    bool ok;
    std::string answer;
    std::string state;  // of the database afterwards
    std::function<void(const fs::path& db, const fs::path& copy)> check;
  };
  auto whole_copy = [](const fs::path&, const fs::path& copy) {
    EXPECT_EQ(values_in(copy), kValues);
  };
  const std::string not_whole =
      "could not copy the file first: data.db.before-edit is there but is not a whole copy of the "
      "file; move it away and try again";
  // An ok answer holding a quoted sentence means the file opened but stays read-only for that
  // reason; an error leaves it open for browsing. force overrides only the -shm case. A whole copy
  // is made unless a valid older copy is kept. An empty copy or a stale .part file is replaced,
  // while a folder or a partial copy stops the switch.
  const Case cases[] = {
      {"plain", false, [](auto&) {}, true, "null", "writable", whole_copy},
      {"shm", false, [](auto& db) { write_file(sibling(db, "-shm"), ""); }, true,
       R"("another program appears to have this database open")",
       "another program appears to have this database open", whole_copy},
      {"shm-forced", true, [](auto& db) { write_file(sibling(db, "-shm"), ""); }, true, "null",
       "writable", whole_copy},
      {"log", false, [](auto& db) { write_file(sibling(db, "-wal"), ""); }, true,
       R"("there is an unfinished write-ahead log beside this database")",
       "there is an unfinished write-ahead log beside this database", whole_copy},
      {"read-only", false,
       [](auto& db) { fs::permissions(db, fs::perms::owner_read | fs::perms::group_read); }, true,
       R"("the file or its folder is not writable")", "the file or its folder is not writable",
       [](auto& db, auto& copy) {
         EXPECT_EQ(values_in(copy), kValues);
         EXPECT_EQ(fs::status(copy).permissions(), fs::status(db).permissions());
       }},
      {"older-copy", false,
       [](auto& db) {
         exec(sibling(db, ".before-edit"), "CREATE TABLE t(a); INSERT INTO t VALUES ('old');");
       },
       true, "null", "writable",
       [](auto&, auto& copy) { EXPECT_EQ(values_in(copy), std::vector<std::string>{"old"}); }},
      {"empty-copy", false, [](auto& db) { write_file(sibling(db, ".before-edit"), ""); }, true,
       "null", "writable", whole_copy},
      {"folder-copy", false, [](auto& db) { fs::create_directory(sibling(db, ".before-edit")); },
       false,
       "could not copy the file first: data.db.before-edit is a folder, not a copy of the file; "
       "move it away and try again",
       "opened for browsing", [](auto&, auto& copy) { EXPECT_TRUE(fs::is_directory(copy)); }},
      {"partial-copy", false,
       [](auto& db) { write_file(sibling(db, ".before-edit"), read_file(db).substr(0, 1000)); },
       false, not_whole, "opened for browsing",
       [](auto&, auto& copy) { EXPECT_EQ(fs::file_size(copy), 1000u); }},
      {"stale-part", false,
       [](auto& db) { write_file(sibling(db, ".before-edit.part"), "left over"); }, true, "null",
       "writable", whole_copy},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // Each case gets its own folder, so sibling files from one case cannot reach the next.
    const fs::path folder = dir / c.id;
    fs::create_directory(folder);
    const fs::path file = folder / "data.db";
    make_table(file);
    choose(c.id, file);
    open(c.id);
    // Something staged before editing was switched on stays staged.
    host.maps.pending.lock().insert(c.id, {{corv::db::Delete{"t", {"a", std::string("one")}}}, {}});
    // setup runs after the open, so only enable_editing meets its sibling files or permission
    // change.
    c.setup(file);

    const auto answer = call("enable_editing", enable(c.id, c.force));
    EXPECT_EQ(answer.ok, c.ok);
    EXPECT_EQ(answer.body, c.answer);
    EXPECT_EQ(state_of(c.id), c.state);
    // No .part file is left behind, whether or not the switch succeeded.
    EXPECT_FALSE(fs::exists(sibling(file, ".before-edit.part")));
    EXPECT_EQ(host.maps.pending.lock().find(c.id)->list.size(), 1u);
    // The file's own rows never change, however the switch ends.
    EXPECT_EQ(values_in(file), kValues);
    c.check(file, sibling(file, ".before-edit"));
  }
}

TEST_F(EnableEditing, TheFirstCopyIsKeptForGood) {
  const fs::path file = dir / "data.db";
  make_table(file);
  choose("a", file);
  open("a");
  // The first switch makes the copy, and its bytes are kept for comparison.
  EXPECT_EQ(result_of("enable_editing", enable("a")), "null");
  const std::string first = read_file(sibling(file, ".before-edit"));
  ASSERT_FALSE(first.empty());

  // The file changes and is reopened, so later switches, forced or not, would have new bytes to
  // copy; the copy must still hold the first bytes.
  exec(file, "INSERT INTO t VALUES ('three');");
  EXPECT_EQ(result_of("close_database", R"({"id":"a"})"), "null");
  open("a");
  EXPECT_EQ(result_of("enable_editing", enable("a")), "null");
  EXPECT_EQ(result_of("enable_editing", enable("a", true)), "null");
  EXPECT_TRUE(read_file(sibling(file, ".before-edit")) == first);
}

TEST_F(EnableEditing, AFailedReopenLeavesTheIdClosed) {
  const fs::path file = dir / "data.db";
  make_table(file);
  choose("a", file);
  open("a");
  // The file is overwritten after the open, so the reopen for writing fails and the error names
  // its full path.
  write_file(file, "no longer a database");
  EXPECT_EQ(error_of("enable_editing", enable("a")), file.string() + " is not a SQLite database");
  EXPECT_EQ(host.maps.open.lock().find("a"), nullptr);
  EXPECT_EQ(error_of("read_rows", R"({"id":"a","object":"t","offset":0,"limit":5})"),
            std::string(kNotOpen));
  // The copy made before the reopen stays: the file's bytes as they were.
  EXPECT_EQ(read_file(sibling(file, ".before-edit")), "no longer a database");
}

TEST_F(EnableEditing, WithoutAnOpenDatabaseNothingIsCopied) {
  const fs::path file = dir / "data.db";
  make_table(file);
  // Neither an unknown id nor an id that is only chosen is open. A missing force key fails while
  // the arguments are read.
  EXPECT_EQ(error_of("enable_editing", enable("nobody")), std::string(kNotOpen));
  choose("a", file);
  EXPECT_EQ(error_of("enable_editing", enable("a")), std::string(kNotOpen));  // chosen, not open
  EXPECT_EQ(error_of("enable_editing", R"({"id":"a"})"),
            "invalid args `force` for command `enable_editing`: command enable_editing missing "
            "required key force");
  open("a");
  // A poisoned open map has its own sentence; once paths is also poisoned, the answer returns to
  // not open.
  poison(host.maps.open);
  EXPECT_EQ(error_of("enable_editing", enable("a")), std::string(kOpenUnknown));
  poison(host.maps.paths);
  EXPECT_EQ(error_of("enable_editing", enable("a")), std::string(kNotOpen));
  // None of these calls made a copy.
  EXPECT_FALSE(fs::exists(sibling(file, ".before-edit")));
}

// Every write to an open file goes to the file that was opened, or nowhere: once its
// name leads elsewhere, each answers so in words, writes nothing and keeps what waits.
TEST_F(EnableEditing, NoWriteReachesAFileThatIsNoLongerWhereItWasOpened) {
  struct Write {
    const char* command;
    bool editing;                                        // how the file was opened
    std::function<void(const std::string& id)> waiting;  // the work it leaves waiting
    std::string args;
    std::function<void(const std::string& id)> kept;
  };
  // Arguments for the id w, with extra JSON fields appended inside the braces.
  const auto id_args = [](std::string_view rest) {
    return std::string(R"({"id":"w")") + std::string(rest) + "}";
  };
  const Write writes[] = {
      {"apply_changes", true,
       [&](const std::string&) {
         // Stages one insert, which must still be staged after the refusal.
         result_of(
             "stage_change",
             R"({"id":"w","change":{"Insert":{"table":"t","columns":["a"],"values":[{"type":"Text","value":"three"}]}}})");
       },
       id_args(""),
       [&](const std::string& id) {
         EXPECT_EQ(host.maps.pending.lock().find(id)->list.size(), 1u);
       }},
      {"apply_import", true,
       [&](const std::string& id) {
         // An import held for t, which must still be held after the refusal.
         host.maps.imports.lock().insert(id, HeldImport{"t", {{"a"}}, std::nullopt});
       },
       id_args(""),
       [&](const std::string& id) { EXPECT_NE(host.maps.imports.lock().find(id), nullptr); }},
      {"enable_editing", false, nullptr, id_args(R"(,"force":false)"),
       [&](const std::string& id) {
         // The file stays open for browsing, and no copy is made beside its original name.
         EXPECT_EQ(state_of(id), "opened for browsing");
         EXPECT_FALSE(fs::exists(dir / "w.quil.before-edit"));
       }},
      {"run_query", true, nullptr, id_args(R"(,"sql":"VACUUM","limit":1)"), nullptr},
      {"save_query", true, nullptr, id_args(R"(,"name":"q","sql":"SELECT 1")"), nullptr},
  };
  const fs::path project = dir / "project.quil";
  // The source file that every case copies afresh, with an application id set and one row in t.
  exec(project,
       "PRAGMA application_id = 1364543820; CREATE TABLE t(a); INSERT INTO t VALUES ('one');");
  for (const auto& [change, why] : test_support::kNameChanges) {
    for (const auto& write : writes) {
      SCOPED_TRACE(std::string(write.command) + ", " + why);
      const fs::path file = dir / "w.quil";
      const fs::path link = dir / "w-link.quil";
      const fs::path elsewhere = dir / "elsewhere.quil";
      // Files left by the previous case are removed first, including a .moved sibling.
      for (const auto& old : {file, sibling(file, ".moved"), link, elsewhere}) fs::remove(old);
      fs::copy_file(project, file);
      fs::copy_file(project, elsewhere);
      fs::create_symlink(file, link);
      // For Repointed the file is chosen through the symlink; for every other change it is chosen
      // by its own name.
      const fs::path reached = change == test_support::NameChange::Repointed ? link : file;
      choose("w", reached);
      open("w", write.editing);
      // Work is left waiting before the name changes, so kept can check that it survives the
      // refusal.
      if (write.waiting) write.waiting("w");
      test_support::change_name(change, file, link, elsewhere);

      // The sentence names the path as chosen, which is the link for Repointed.
      EXPECT_EQ(error_of(write.command, write.args),
                reached.filename().string() +
                    " was moved, replaced or deleted after it was opened, so nothing was written. "
                    "Close it and open it again.");
      if (write.kept) write.kept("w");
      // Nothing was written, and reads go on from the file that was opened.
      EXPECT_EQ(result_of("count_rows", R"({"id":"w","object":"t"})"), "1");
      EXPECT_EQ(result_of("list_queries", R"({"id":"w"})"), "[]");
      // Discarding and closing reset the id, so the next case starts afresh.
      result_of("discard_changes", R"({"id":"w"})");
      result_of("discard_import", R"({"id":"w"})");
      result_of("close_database", R"({"id":"w"})");
    }
  }
}

// ---- Staging: taking back, deleted rows, emptied keys, failures at Apply ----------

// The changes as the page sends them, to k(id INTEGER PRIMARY KEY, name TEXT) unless
// named otherwise; every key is the one the row was loaded with.
std::string literal(long long n) {
  // Cells are sent as typed objects, the same form run_query answers with.
  return R"({"type":"Integer","value":)" + std::to_string(n) + "}";
}
std::string literal(const std::string& t) {
  return R"({"type":"Text","value":)" + testing::quoted(t) + "}";
}
const std::string kNullValue = R"({"type":"Null"})";

// An Update names its row by the key the row was loaded with, not by any key staged since.
std::string set_in(const std::string& table, const std::string& key_column, const std::string& key,
                   const std::string& column, const std::string& value) {
  return R"({"Update":{"table":)" + testing::quoted(table) + R"(,"key":{"column":)" +
         testing::quoted(key_column) + R"(,"value":)" + key + R"(},"column":)" +
         testing::quoted(column) + R"(,"value":)" + value + "}}";
}
std::string set(long long row, const std::string& column, const std::string& value) {
  return set_in("k", "id", literal(row), column, value);
}
std::string gone(long long row) {
  return R"({"Delete":{"table":"k","key":{"column":"id","value":)" + literal(row) + "}}}";
}
std::string added(long long id, const std::string& name) {
  return R"({"Insert":{"table":"k","columns":["id","name"],"values":[)" + literal(id) + "," +
         literal(name) + "]}}";
}
std::string id_args(const std::string& id) { return "{\"id\":" + testing::quoted(id) + "}"; }
// Wraps one change with the id, as stage_change takes it.
std::string stage(const std::string& id, const std::string& change) {
  return "{\"id\":" + testing::quoted(id) + ",\"change\":" + change + "}";
}

constexpr const char* kKeyedSql =
    "CREATE TABLE k(id INTEGER PRIMARY KEY, name TEXT);"
    "INSERT INTO k VALUES (1, 'Ann'), (2, 'Bob'), (3, 'Cy');";

class Staging : public DbCommands {
 protected:
  // A fresh file of k under a fresh id, open for editing.
  std::string fresh(const std::string& name, const char* sql = kKeyedSql) {
    // Sets file, which rows and the byte comparisons read, so call fresh before either.
    file = dir / (name + ".db");
    exec(file, sql);
    choose(name, file);
    open(name, true);
    return name;
  }
  std::size_t staged(const std::string& id) {
    auto pending = host.maps.pending.lock();
    const auto* found = pending.find(id);
    // Answers 0 when the id has no staging entry at all.
    return found ? found->list.size() : 0;
  }
  // One line per row, as id|name, with the trailing newlines removed by sqlite3_shell.
  std::string rows() { return sqlite3_shell(file, "SELECT id, name FROM k ORDER BY id"); }

  fs::path file;
};

// Take back undoes the change typed last, however the list placed it: after each, the
// list is the one that stood before that change was staged, and applying it writes
// what that shorter list says.
TEST_F(Staging, TakeBackLeavesTheListThatStoodBeforeTheChangeTypedLast) {
  // Skips rather than fails when the shell that rows uses is missing.
  if (!test_support::on_path("sqlite3")) GTEST_SKIP() << "the sqlite3 shell is not installed";
  struct Case {
    const char* what;
    std::vector<std::string> typed;
    std::vector<std::string> rows;  // the file after Apply, once for each number taken back
  };
  // rows[k] is the file after k of the typed changes are taken back. In the key case, the third
  // change names row 1, meaning the row loaded as 1 and now staged as 5. That row moves to 6,
  // while Bob keeps key 1, so the file reads 1|Bob, 3|Cy, 6|A.
  const Case cases[] = {
      {"plain edits",
       {set(1, "name", literal("X")), set(2, "name", literal("Y"))},
       {"1|X\n2|Y\n3|Cy", "1|X\n2|Bob\n3|Cy", "1|Ann\n2|Bob\n3|Cy"}},
      {"a cell typed again with another edit between",
       {set(1, "name", literal("X")), set(2, "name", literal("Y")), set(1, "name", literal("Z"))},
       {"1|Z\n2|Y\n3|Cy", "1|X\n2|Y\n3|Cy", "1|X\n2|Bob\n3|Cy", "1|Ann\n2|Bob\n3|Cy"}},
      {"a key typed again after another row took its old key",
       {set(1, "id", literal(5)), set(2, "id", literal(1)), set(1, "id", literal(6)),
        set(1, "name", literal("A"))},
       {"1|Bob\n3|Cy\n6|A", "1|Bob\n3|Cy\n6|Ann", "1|Bob\n3|Cy\n5|Ann", "2|Bob\n3|Cy\n5|Ann",
        "1|Ann\n2|Bob\n3|Cy"}},
      {"a new row and a deletion among them",
       {set(1, "name", literal("X")), added(4, "Dee"), gone(3), set(1, "name", literal("Z"))},
       {"1|Z\n2|Bob\n4|Dee", "1|X\n2|Bob\n4|Dee", "1|X\n2|Bob\n3|Cy\n4|Dee", "1|X\n2|Bob\n3|Cy",
        "1|Ann\n2|Bob\n3|Cy"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    // One expected file per count taken back, from none to all.
    ASSERT_EQ(c.rows.size(), c.typed.size() + 1) << c.what;
    for (std::size_t back = 0; back < c.rows.size(); ++back) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(back) + " taken back");
      const std::string id = fresh("back" + std::to_string(n++));
      // The preview each time the list stood at a length: none staged, one, two, …
      std::vector<nlohmann::json> stood = {
          nlohmann::json::parse(result_of("discard_changes", id_args(id)))};
      // stood[k] is the preview answered when k changes were staged; stood[0] comes from
      // discarding an empty list.
      for (const auto& change : c.typed)
        stood.push_back(nlohmann::json::parse(result_of("stage_change", stage(id, change))));
      for (std::size_t i = 1; i <= back; ++i) {
        // After i take-backs the list stands at left = size - i. With the plain edits and i = 1,
        // left is 1, so the preview matches the one after X alone and the undone change is the Y
        // edit.
        const auto answer = nlohmann::json::parse(result_of("unstage_last", id_args(id)));
        const std::size_t left = c.typed.size() - i;
        EXPECT_EQ(answer["staging"], stood[left]);
        EXPECT_EQ(answer["undone"], nlohmann::json::parse(c.typed[left]));
      }
      // The store holds as many changes as that preview counted.
      EXPECT_EQ(staged(id), stood[c.typed.size() - back]["count"].get<std::size_t>());
      const auto applied = result_of("apply_changes", id_args(id));
      if (back == c.typed.size()) {
        // With everything taken back there is nothing to apply, and the file keeps its loaded
        // rows.
        EXPECT_EQ(applied, R"("nothing to apply")");
      }
      EXPECT_EQ(rows(), c.rows[back]);
    }
  }
}

// A row the list deletes is neither deleted again nor changed, with one answer that
// names the change refused, whether or not the list moves keys; nothing is staged,
// and a new row is still taken.
TEST_F(Staging, ARowStagedForDeletionIsNotStagedAgain) {
  if (!test_support::on_path("sqlite3")) GTEST_SKIP() << "the sqlite3 shell is not installed";
  const std::string kAgain = "That row is already staged for deletion.";
  const std::string kChanged =
      "The row id 2 of k is staged for deletion, so it cannot be changed. Take the deletion "
      "back, or apply what is waiting first.";
  struct Case {
    const char* what;
    std::vector<std::string> waiting;
    std::string change;
    std::string refusal;
    std::string rows;  // after a new row is added and everything applied
  };
  // The last case is refused as well, even though its change would only replace the earlier edit
  // of row 2.
  const Case cases[] = {
      {"a second deletion", {gone(2)}, gone(2), kAgain, "1|Ann\n3|Cy\n4|Dee"},
      {"a second deletion while keys move",
       {set(1, "id", literal(5)), gone(2)},
       gone(2),
       kAgain,
       "3|Cy\n4|Dee\n5|Ann"},
      {"an edit of the deleted row",
       {gone(2)},
       set(2, "name", literal("x")),
       kChanged,
       "1|Ann\n3|Cy\n4|Dee"},
      {"an edit of the deleted row while keys move",
       {set(1, "id", literal(5)), gone(2)},
       set(2, "name", literal("x")),
       kChanged,
       "3|Cy\n4|Dee\n5|Ann"},
      {"an edit of the deleted row's key",
       {gone(2)},
       set(2, "id", literal(9)),
       kChanged,
       "1|Ann\n3|Cy\n4|Dee"},
      {"an edit that would take the place of one staged before the deletion",
       {set(2, "name", literal("a")), gone(2)},
       set(2, "name", literal("b")),
       kChanged,
       "1|Ann\n3|Cy\n4|Dee"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string id = fresh("deleted" + std::to_string(n++));
    for (const auto& change : c.waiting) result_of("stage_change", stage(id, change));
    // The insert is staged and taken back once to capture its preview, so the retry after the
    // refusal can be compared with it.
    const std::string before = result_of("stage_change", stage(id, added(4, "Dee")));
    ASSERT_TRUE(call("unstage_last", id_args(id)).ok);
    EXPECT_EQ(error_of("stage_change", stage(id, c.change)), c.refusal);
    // The refused change leaves the waiting list as it was.
    EXPECT_EQ(staged(id), c.waiting.size());
    // The refusal blames nothing else: a new row is taken as before.
    EXPECT_EQ(result_of("stage_change", stage(id, added(4, "Dee"))), before);
    // The count is the waiting changes plus the new row: with one deletion waiting, the answer is
    // 2 statement(s) applied and 2 row(s) changed.
    EXPECT_EQ(result_of("apply_changes", id_args(id)),
              testing::quoted(std::to_string(c.waiting.size() + 1) + " statement(s) applied, " +
                              std::to_string(c.waiting.size() + 1) + " row(s) changed"));
    EXPECT_EQ(rows(), c.rows);
  }
}

// A key left empty is refused when it is staged, for a whole-number key, which SQLite
// would refuse only at Apply, and for a text key, which it would take and never find
// again.
TEST_F(Staging, AKeyCellIsNotLeftEmpty) {
  struct Case {
    const char* what;
    const char* sql;
    std::string change;
    std::string refusal;
  };
  // The refusal names the column as the change spells it: Code in the change, although the table's
  // column is code.
  const Case cases[] = {
      {"an INTEGER PRIMARY KEY", kKeyedSql, set(2, "id", kNullValue),
       "id is the row's key, so it cannot be left empty."},
      {"a TEXT PRIMARY KEY",
       "CREATE TABLE tags(code TEXT PRIMARY KEY, name TEXT); INSERT INTO tags VALUES ('a', 'A');",
       set_in("tags", "code", literal("a"), "Code", kNullValue),
       "Code is the row's key, so it cannot be left empty."},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string id = fresh("key" + std::to_string(n++), c.sql);
    // Bytes before the attempt, to show that the refusal wrote nothing.
    const std::string before = read_file(file);
    EXPECT_EQ(error_of("stage_change", stage(id, c.change)), c.refusal);
    EXPECT_EQ(staged(id), 0u);
    // Not even an empty staging entry is created.
    EXPECT_EQ(host.maps.pending.lock().find(id), nullptr);
    EXPECT_EQ(result_of("apply_changes", id_args(id)), R"("nothing to apply")");
    EXPECT_EQ(read_file(file), before);
  }
}

// A statement the file refuses at Apply is named after SQLite's reason, in the preview's
// words; the list stays staged and the file as it was.
TEST_F(Staging, AFailureAtApplyNamesTheChangeThatFailed) {
  // The CHECK turns an empty name into an error at Apply rather than at staging.
  const char* kChecked =
      "CREATE TABLE k(id INTEGER PRIMARY KEY, name TEXT CHECK (length(name) > 0));"
      "INSERT INTO k VALUES (1, 'Ann'), (2, 'Bob');";
  struct Case {
    const char* what;
    std::string failing;
    std::string answer;
  };
  // "two" is text and id is an INTEGER PRIMARY KEY, so SQLite answers datatype mismatch. The
  // sentence then quotes the change in the preview's words.
  const Case cases[] = {
      {"a rule of the table", set(2, "name", literal("")),
       "the value breaks a rule of the table (length(name) > 0). This change failed, so nothing "
       "was written: Change name to \u201C\u201D in k, row id 2."},
      {"a key that takes whole numbers", set(2, "id", literal("two")),
       "datatype mismatch. This change failed, so nothing was written: Change id to "
       "\u201Ctwo\u201D in k, row id 2."},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string id = fresh("failing" + std::to_string(n++), kChecked);
    const std::string before = read_file(file);
    // A valid change is staged first, to show that it is not written on its own when the later
    // change fails.
    result_of("stage_change", stage(id, set(1, "name", literal("X"))));
    result_of("stage_change", stage(id, c.failing));
    // Applying twice gives the same answer, because the failure leaves the list whole for another
    // try.
    for (int attempt = 0; attempt < 2; ++attempt)
      EXPECT_EQ(error_of("apply_changes", id_args(id)), c.answer);
    // Both changes stay staged, and the file keeps its bytes.
    EXPECT_EQ(staged(id), 2u);
    EXPECT_EQ(read_file(file), before);
  }
}

}  // namespace
}  // namespace quillet
