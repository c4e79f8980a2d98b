#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "db_fixtures.hpp"
#include "test_support/name_changes.hpp"

namespace quillet {
namespace {

using namespace quillet::testing;
namespace fs = std::filesystem;

void make_table(const fs::path& file) {
  exec(file, "CREATE TABLE t(a); INSERT INTO t VALUES ('one'), ('two');");
}

// The values of t in a file, read through a connection of its own.
std::vector<std::string> values_in(const fs::path& file) {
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

std::string enable(std::string_view id, bool force = false) {
  return "{\"id\":" + quoted(id) + ",\"force\":" + (force ? "true" : "false") + "}";
}

class EnableEditing : public DbCommands {
 protected:
  // The read-only reason of the database open under the id, or "writable"; "closed"
  // when nothing is open under it.
  std::string state_of(std::string_view id) {
    auto open = host.maps.open.lock();
    const auto* db = open.find(id);
    if (!db) return "closed";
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
    const fs::path folder = dir / c.id;
    fs::create_directory(folder);
    const fs::path file = folder / "data.db";
    make_table(file);
    choose(c.id, file);
    open(c.id);
    // Something staged before editing was switched on stays staged.
    host.maps.pending.lock().insert(c.id, {corv::db::Delete{"t", {"a", std::string("one")}}});
    c.setup(file);

    const auto answer = call("enable_editing", enable(c.id, c.force));
    EXPECT_EQ(answer.ok, c.ok);
    EXPECT_EQ(answer.body, c.answer);
    EXPECT_EQ(state_of(c.id), c.state);
    EXPECT_FALSE(fs::exists(sibling(file, ".before-edit.part")));
    EXPECT_EQ(host.maps.pending.lock().find(c.id)->size(), 1u);
    EXPECT_EQ(values_in(file), kValues);
    c.check(file, sibling(file, ".before-edit"));
  }
}

TEST_F(EnableEditing, TheFirstCopyIsKeptForGood) {
  const fs::path file = dir / "data.db";
  make_table(file);
  choose("a", file);
  open("a");
  EXPECT_EQ(result_of("enable_editing", enable("a")), "null");
  const std::string first = read_file(sibling(file, ".before-edit"));
  ASSERT_FALSE(first.empty());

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
  EXPECT_EQ(error_of("enable_editing", enable("nobody")), std::string(kNotOpen));
  choose("a", file);
  EXPECT_EQ(error_of("enable_editing", enable("a")), std::string(kNotOpen));  // chosen, not open
  EXPECT_EQ(error_of("enable_editing", R"({"id":"a"})"),
            "invalid args `force` for command `enable_editing`: command enable_editing missing "
            "required key force");
  open("a");
  poison(host.maps.open);
  EXPECT_EQ(error_of("enable_editing", enable("a")), std::string(kOpenUnknown));
  poison(host.maps.paths);
  EXPECT_EQ(error_of("enable_editing", enable("a")), std::string(kNotOpen));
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
  const auto id_args = [](std::string_view rest) {
    return std::string(R"({"id":"w")") + std::string(rest) + "}";
  };
  const Write writes[] = {
      {"apply_changes", true,
       [&](const std::string&) {
         result_of(
             "stage_change",
             R"({"id":"w","change":{"Insert":{"table":"t","columns":["a"],"values":[{"type":"Text","value":"three"}]}}})");
       },
       id_args(""),
       [&](const std::string& id) { EXPECT_EQ(host.maps.pending.lock().find(id)->size(), 1u); }},
      {"apply_import", true,
       [&](const std::string& id) {
         host.maps.imports.lock().insert(id, HeldImport{"t", {{"a"}}, std::nullopt});
       },
       id_args(""),
       [&](const std::string& id) { EXPECT_NE(host.maps.imports.lock().find(id), nullptr); }},
      {"enable_editing", false, nullptr, id_args(R"(,"force":false)"),
       [&](const std::string& id) {
         EXPECT_EQ(state_of(id), "opened for browsing");
         EXPECT_FALSE(fs::exists(dir / "w.quil.before-edit"));
       }},
      {"run_query", true, nullptr, id_args(R"(,"sql":"VACUUM","limit":1)"), nullptr},
      {"save_query", true, nullptr, id_args(R"(,"name":"q","sql":"SELECT 1")"), nullptr},
  };
  const fs::path project = dir / "project.quil";
  exec(project,
       "PRAGMA application_id = 1364543820; CREATE TABLE t(a); INSERT INTO t VALUES ('one');");
  for (const auto& [change, why] : test_support::kNameChanges) {
    for (const auto& write : writes) {
      SCOPED_TRACE(std::string(write.command) + ", " + why);
      const fs::path file = dir / "w.quil";
      const fs::path link = dir / "w-link.quil";
      const fs::path elsewhere = dir / "elsewhere.quil";
      for (const auto& old : {file, sibling(file, ".moved"), link, elsewhere}) fs::remove(old);
      fs::copy_file(project, file);
      fs::copy_file(project, elsewhere);
      fs::create_symlink(file, link);
      const fs::path reached = change == test_support::NameChange::Repointed ? link : file;
      choose("w", reached);
      open("w", write.editing);
      if (write.waiting) write.waiting("w");
      test_support::change_name(change, file, link, elsewhere);

      EXPECT_EQ(error_of(write.command, write.args),
                reached.filename().string() +
                    " was moved, replaced or deleted after it was opened, so nothing was written. "
                    "Close it and open it again.");
      if (write.kept) write.kept("w");
      // Nothing was written, and reads go on from the file that was opened.
      EXPECT_EQ(result_of("count_rows", R"({"id":"w","object":"t"})"), "1");
      EXPECT_EQ(result_of("list_queries", R"({"id":"w"})"), "[]");
      result_of("discard_changes", R"({"id":"w"})");
      result_of("discard_import", R"({"id":"w"})");
      result_of("close_database", R"({"id":"w"})");
    }
  }
}

}  // namespace
}  // namespace quillet
