#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "corv/db/connection.hpp"
#include "corv/db/file_writes.hpp"
#include "corv/db/open_db.hpp"
#include "corv/db/project.hpp"
#include "corv/posix/temporaries.hpp"
#include "corv/posix/unique_fd.hpp"
#include "db_test_support.hpp"
#include "test_support/files.hpp"

namespace corv::db {
namespace {

using namespace corv::db::testing;
using test_support::names_in;

std::int64_t pragma(const fs::path& file, const std::string& name) {
  auto db = open_connection(file, SQLITE_OPEN_READONLY);
  EXPECT_TRUE(db.has_value());
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db->get(), ("PRAGMA " + name).c_str(), -1, &s, nullptr);
  std::int64_t value = -1;
  if (sqlite3_step(s) == SQLITE_ROW) value = sqlite3_column_int64(s, 0);
  sqlite3_finalize(s);
  return value;
}

// Names come back sorted, matching the alphabetical order of kProjectTableNames.
std::vector<std::string> tables(const fs::path& file) {
  auto db = open_connection(file, SQLITE_OPEN_READONLY);
  EXPECT_TRUE(db.has_value());
  std::vector<std::string> out;
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db->get(), "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name",
                     -1, &s, nullptr);
  while (sqlite3_step(s) == SQLITE_ROW)
    out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
  sqlite3_finalize(s);
  return out;
}

// "(success)" stands in for a value, so a single EXPECT_EQ shows the error sentence whenever a
// write fails.
std::string error_text(const std::expected<void, DbError>& result) {
  return result ? std::string("(success)") : db_error_text(result.error());
}

const std::vector<std::string> kProjectTableNames = {"quillet_about", "quillet_layout",
                                                     "quillet_query"};

// A fresh project gets kProjectMark as its application id and exactly the three project tables.
// The listing proves that nothing else was left beside it.
TEST(NewProject, IsMadeThroughATemporaryAndNeverOverAnOpenFile) {
  TempDir dir;
  const fs::path fresh = dir / "project.quil";
  ASSERT_EQ(error_text(create_project_file(fresh)), "(success)");
  EXPECT_EQ(pragma(fresh, "application_id"), kProjectMark);
  EXPECT_EQ(tables(fresh), kProjectTableNames);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"project.quil"});

  // Replacing: the old content is gone and no temporary stays.
  const fs::path old = dir / "old.db";
  // An existing database is replaced completely: its table keep_me is gone after the write.
  exec(old, "CREATE TABLE keep_me (a); INSERT INTO keep_me VALUES (1);");
  ASSERT_EQ(error_text(create_project_file(old)), "(success)");
  EXPECT_EQ(tables(old), kProjectTableNames);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"old.db", "project.quil"}));

  // A file the program has open (here under a second name) is never replaced.
  const fs::path link = dir / "second-name.db";
  // The held name is the hard link, not old itself, so the refusal depends on the two names being
  // the same file. The sentence shows only the file name.
  ASSERT_EQ(::link(old.c_str(), link.c_str()), 0);
  const std::vector<corv::posix::HeldName> in_use = {{link, {}}};
  EXPECT_EQ(error_text(create_project_file(old, in_use)),
            "old.db is open in Quillet. Close it first, or choose another name.");
}

TEST(NewProject, TakesANameThatLeavesRoomForItsJournalOnly) {
  TempDir dir;
  // With "-journal" after it this name is as long as a file system takes: the project
  // itself can keep a journal, so its writer's temporary has to as well.
  const fs::path long_name = dir / (std::string(242, 'p') + ".quil");
  ASSERT_EQ(error_text(create_project_file(long_name)), "(success)");
  EXPECT_EQ(tables(long_name), kProjectTableNames);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{long_name.filename().string()});
}

// A "-journal" file beside the target counts as in use. A missing folder reports the
// operating-system error. A name with invalid UTF-8 is refused and shown with the byte escaped as
// \xFF.
TEST(NewProject, RefusesWhatItMustNotTouch) {
  TempDir dir;
  const fs::path busy = dir / "busy.db";
  exec(busy, "CREATE TABLE t (a);");
  write_file(sibling(busy, "-journal"), "x");
  const std::string before = read_file(busy);

  struct Case {
    fs::path target;
    std::string sentence;
  };
  const Case cases[] = {
      {busy, busy.string() + " is in use by another program, or was not closed cleanly. Close it, "
                             "or choose another name."},
      {dir / "no-folder" / "p.quil",
       (dir / "no-folder" / "p.quil").string() +
           " could not be written: No such file or directory (os error 2)"},
      {dir / "bad\xff.quil",
       (dir / "bad\\xFF.quil").string() +
           " cannot be written: its name is not valid text. Choose another name."},
  };
  for (const auto& c : cases) EXPECT_EQ(error_text(create_project_file(c.target)), c.sentence);
  // None of the refusals changed busy.db or left a temporary beside it.
  EXPECT_EQ(read_file(busy), before);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"busy.db", "busy.db-journal"}));

  // A "-shm" alone does not stop the replacement.
  ::unlink(sibling(busy, "-journal").c_str());
  write_file(sibling(busy, "-shm"), "x");
  EXPECT_EQ(error_text(create_project_file(busy)), "(success)");
}

TEST(ReplaceThroughTemporary, SkipsTakenNamesAndCleansUpAfterAFailingWriter) {
  TempDir dir;
  const fs::path target = dir / "t.db";
  write_file(target, "old");
  std::vector<fs::path> used;
  // Take the next few names in advance, as an earlier run of this process id would have.
  for (std::uint64_t n = 0; n < 200; ++n) {
    const fs::path candidate = temporary_name(target, ::getpid(), n);
    EXPECT_EQ(candidate.filename().string(),
              "t.db." + std::to_string(::getpid()) + "-" + std::to_string(n) + ".part");
  }
  // The writer leaves a half-made database plus "-wal" and "-journal" siblings, then fails. The
  // listing afterwards shows that all of them were removed and the old content kept.
  const FileWriter fails = [&](const fs::path& path) -> std::expected<void, DbError> {
    used.push_back(path);
    exec(path, "CREATE TABLE half (a);");
    write_file(sibling(path, "-wal"), "w");
    write_file(sibling(path, "-journal"), "j");
    return std::unexpected(message_error("the writer gave up"));
  };
  EXPECT_EQ(error_text(replace_through_temporary(target, fails)), "the writer gave up");
  // A failing writer is called only once; there is no retry under another name.
  ASSERT_EQ(used.size(), 1u);
  EXPECT_EQ(read_file(target), "old");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"t.db"});
  // A new name is written through a temporary too: a failure leaves nothing under it.
  EXPECT_EQ(error_text(replace_through_temporary(dir / "new.db", fails)), "the writer gave up");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"t.db"});

  // The next name, taken by a write that is still running, is neither reused nor removed.
  const std::string leftover_name = used.back().filename().string();
  // The counter follows the last '-'. For "t.db.<pid>-3.part" the substring is "3.part", and
  // stoull stops at the dot to give 3.
  const std::uint64_t last = std::stoull(leftover_name.substr(leftover_name.rfind('-') + 1));
  const fs::path leftover = temporary_name(target, ::getpid(), last + 1);
  write_file(leftover, "left over");
  // The name is opened and claimed with own_temporary, as a write that is still running would hold
  // it.
  corv::posix::UniqueFd running(::open(leftover.c_str(), O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(corv::posix::own_temporary(running.get(), leftover));
  const FileWriter writes = [&](const fs::path& path) -> std::expected<void, DbError> {
    used.push_back(path);
    write_file(path, "new");
    return {};
  };
  EXPECT_EQ(error_text(replace_through_temporary(target, writes)), "(success)");
  // The claimed name last + 1 is skipped, so the write goes to last + 2, and the held file keeps
  // its content.
  EXPECT_EQ(used.back(), temporary_name(target, ::getpid(), last + 2));
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(read_file(leftover), "left over");

  // ".." names no file, so it is refused before any writer runs.
  EXPECT_EQ(error_text(replace_through_temporary(dir / "..", writes)),
            (dir / "..").string() + " is not a file name");
}

// A project loses its project tables, keeping its own data. A foreign application id such as 42 is
// reset to 0. A GeoPackage keeps kGeoPackageMark and its tables. user_version is carried over in
// every case.
TEST(PlainCopy, DropsTheProgramsMarksAndKeepsTheData) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string sql;
    std::int64_t mark;
    std::vector<std::string> tables;
  };
  const std::string gpkg = std::string(kGeoPackageTables) +
                           "PRAGMA application_id = 1196444423; PRAGMA user_version = 10200;";
  const Case cases[] = {
      {"project.quil",
       "PRAGMA application_id = 1364543820; " + std::string(kProjectSchemaBatch) +
           "CREATE TABLE birds (name); INSERT INTO quillet_query VALUES ('q', 'select 1', '');",
       0,
       {"birds"}},
      {"other.db",
       "PRAGMA application_id = 42; CREATE TABLE t (a); INSERT INTO t VALUES (1);",
       0,
       {"t"}},
      {"old.gpkg",
       gpkg,
       kGeoPackageMark,
       {"gpkg_contents", "gpkg_geometry_columns", "gpkg_spatial_ref_sys"}},
  };
  for (const auto& c : cases) {
    const fs::path source = dir / c.name;
    exec(source, c.sql);
    OpenDb db = browse(source);
    // The copy's name includes spaces and an apostrophe, so the path must survive any quoting the
    // copy uses.
    const fs::path copy = dir / (std::string("copy of ") + c.name + " it's.sqlite");
    ASSERT_EQ(error_text(copy_as_plain_sqlite(db, copy)), "(success)") << c.name;
    EXPECT_EQ(pragma(copy, "application_id"), c.mark) << c.name;
    EXPECT_EQ(tables(copy), c.tables) << c.name;
    EXPECT_EQ(pragma(copy, "user_version"), pragma(source, "user_version")) << c.name;
    // Rebuilt by the vacuum; only the dropped project tables leave free pages.
    if (c.mark != 0 || c.tables == std::vector<std::string>{"t"}) {
      EXPECT_EQ(pragma(copy, "freelist_count"), 0) << c.name;
    }
  }
}

// The source is recognised through its own path, a symbolic link and a hard link. A held name, and
// a "-wal" beside a file (even an empty one), also stop the copy. The rest of the test checks that
// no target, not even the held one, was changed, and that no file appeared under the rejected name
// or the altered spelling.
TEST(PlainCopy, RefusesTheSourceItselfAndFilesItMustNotReplace) {
  TempDir dir;
  const fs::path source = dir / "a.db";
  exec(source, "CREATE TABLE t (a); INSERT INTO t VALUES (1);");
  const fs::path link = dir / "link.db";
  fs::create_symlink(source, link);
  const fs::path hard = dir / "hard.db";
  ASSERT_EQ(::link(source.c_str(), hard.c_str()), 0);
  const fs::path other = dir / "other.db";
  exec(other, "CREATE TABLE o (a);");
  const fs::path busy = dir / "busy.db";
  exec(busy, "CREATE TABLE b (a);");
  write_file(sibling(busy, "-wal"), "");
  OpenDb db = browse(source);
  const std::string before = read_file(source);
  const std::vector<corv::posix::HeldName> in_use = {{other, {}}};

  struct Case {
    fs::path target;
    std::string sentence;
  };
  const Case cases[] = {
      {source, source.string() + " is the database being copied. Choose another name."},
      {link, link.string() + " is the database being copied. Choose another name."},
      {hard, hard.string() + " is the database being copied. Choose another name."},
      {other, "other.db is open in Quillet. Close it first, or choose another name."},
      {busy, busy.string() + " is in use by another program, or was not closed cleanly. Close it, "
                             "or choose another name."},
      {dir / "x\xfe.db",
       (dir / "x\\xFE.db").string() +
           " cannot be written: its name is not valid text. Choose another name."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(error_text(copy_as_plain_sqlite(db, c.target, in_use)), c.sentence);
  EXPECT_EQ(read_file(source), before);
  EXPECT_EQ(tables(other), std::vector<std::string>{"o"});
  EXPECT_FALSE(fs::exists(dir / "x\xfe.db"));
  EXPECT_FALSE(fs::exists(dir / "x\xEF\xBF\xBD.db"));

  // Replacing an ordinary file works, leaving only the copy.
  ASSERT_EQ(error_text(copy_as_plain_sqlite(db, other)), "(success)");
  EXPECT_EQ(tables(other), std::vector<std::string>{"t"});
}

}  // namespace
}  // namespace corv::db
