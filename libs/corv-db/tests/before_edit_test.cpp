/*
 * Tests keep_before_edit_copy, which is expected either to leave a whole copy of data.db named
 * data.db.before-edit or to refuse with one fixed sentence. Each table case builds a fresh
 * 3000-row database in its own temporary folder. A setup step then prepares the folder and may
 * hand back a connection that stays open like another program. The test calls the copy with
 * hurried patience and compares the result, the database and journal bytes, and any leftover part
 * files. Further tests check that refusals leave no copy, that a second call keeps the first copy,
 * and that an open connection keeps working.
 */
#include "corv/db/before_edit.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "corv/db/open_db.hpp"
#include "db_test_support.hpp"

namespace corv::db {
namespace {

using namespace corv::db::testing;
namespace fs = std::filesystem;

// Deleter for Holder; unique_ptr only calls it for a non-null pointer, so an empty Holder closes
// nothing.
struct Closer {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
// A connection another program might hold; none when the case needs none.
using Holder = std::unique_ptr<sqlite3, Closer>;

// Compared with the first eight bytes of a -journal file. This lets the unfinished-write setups
// confirm they really left a journal with content before the copy is asked to refuse.
constexpr unsigned char kJournalMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
// The expected sentences are compared exactly with what keep_before_edit_copy returns, so their
// wording must match it character for character.
constexpr const char* kInUse = "the database is in use by another program";
constexpr const char* kUnfinished =
    "an unfinished write has left a journal beside the file, so it cannot be copied as it is";
constexpr const char* kFolder =
    "data.db.before-edit is a folder, not a copy of the file; move it away and try again";
constexpr const char* kNotWhole =
    "data.db.before-edit is there but is not a whole copy of the file; move it away and try again";

// Patience that gives up at once instead of after minutes.
constexpr BackupPatience kHurried{2, std::chrono::milliseconds(1), std::chrono::milliseconds(0)};

// Opens read-write without creating the file; the connection lives exactly as long as the returned
// Holder.
Holder connect(const fs::path& file) {
  sqlite3* raw = nullptr;
  sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  return Holder(raw);
}

// A failing statement becomes a non-fatal test failure naming the SQL, so a broken setup shows up
// instead of quietly testing a different state.
void run(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << (error ? error : "?");
  }
  sqlite3_free(error);
}

// Every row of t, as text, read through a connection of its own; empty when the file
// cannot be read as a database.
std::vector<std::string> rows_of(const fs::path& file) {
  std::vector<std::string> rows;
  sqlite3* raw = nullptr;
  // Read-only, so reading the copy back cannot change it.
  sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  Holder db(raw);
  sqlite3_stmt* s = nullptr;
  // quote() renders each value as an SQL literal, for example 'row 1' with its quotes, and rowid
  // order keeps insertion order, so a row added last is expected last.
  if (sqlite3_prepare_v2(raw, "SELECT quote(a) FROM t ORDER BY rowid", -1, &s, nullptr) !=
      SQLITE_OK) {
    return rows;
  }
  while (sqlite3_step(s) == SQLITE_ROW) {
    rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
  }
  sqlite3_finalize(s);
  return rows;
}

// Only the permission bits are kept; the file-type bits are masked off, so owner_read plus
// group_read compares as 0440.
unsigned mode_of(const fs::path& file) {
  struct stat st{};
  ::stat(file.c_str(), &st);
  return st.st_mode & 07777;
}

// 3000 rows, 'row 1' to 'row 3000', span enough pages that a two-page cache must spill during a
// whole-table update.
void make_database(const fs::path& file) {
  exec(file,
       "CREATE TABLE t(a);"
       "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 3000)"
       "  INSERT INTO t SELECT printf('row %d', x) FROM n;");
}

// A writer in the middle of a large write: its cache is too small to hold it, so
// pages of the unfinished write already stand in the file and the journal holds the
// old ones.
Holder writer_mid_write(const fs::path& file) {
  Holder writer = connect(file);
  // No COMMIT follows, so the transaction and its lock stay open for as long as the returned
  // Holder lives. The tiny cache forces changed pages into the file before the end.
  run(writer.get(), "PRAGMA cache_size = 2; BEGIN; UPDATE t SET a = a || ' changed';");
  return writer;
}

// What a crash in the middle of that write leaves behind: the file with half of the
// write in it and the journal beside it.
void crashed_mid_write(const fs::path& file) {
  // Builds the mid-write state on a scratch database and copies its file and journal over data.db
  // and its journal while the write is still open. Only then is the scratch write rolled back, so
  // data.db is left looking like a crash.
  const fs::path scratch = sibling(file, ".scratch");
  make_database(scratch);
  Holder writer = writer_mid_write(scratch);
  write_file(file, read_file(scratch));
  write_file(sibling(file, "-journal"), read_file(sibling(scratch, "-journal")));
  run(writer.get(), "ROLLBACK");
}

// Another program that keeps the file for itself with writes still in its log.
Holder holding_log_exclusively(const fs::path& file) {
  // WAL mode is recorded in the file itself, so the connection opened next uses it. Exclusive
  // locking keeps the lock after the insert, and a zero autocheckpoint keeps the row in the -wal
  // instead of the main file.
  exec(file, "PRAGMA journal_mode = WAL;");
  Holder holder = connect(file);
  run(holder.get(),
      "PRAGMA locking_mode = EXCLUSIVE; PRAGMA wal_autocheckpoint = 0;"
      "INSERT INTO t VALUES ('in the log');");
  return holder;
}

bool begins_with_journal_magic(const fs::path& journal) {
  // False for a journal shorter than eight bytes as well as for one with other leading bytes.
  const std::string bytes = read_file(journal);
  return bytes.size() >= sizeof kJournalMagic &&
         std::memcmp(bytes.data(), kJournalMagic, sizeof kJournalMagic) == 0;
}

TEST(BeforeEditCopy, MakesAWholeCopyOnceOrRefusesWithASentence) {
  struct Case {
    const char* what;
    // Prepares the folder around data.db; may hand back a connection to hold meanwhile.
    std::function<Holder(const fs::path& db)> setup;
    const char* error;  // nullptr: a copy is there afterwards
    // What must hold afterwards, beyond the common checks.
    std::function<void(const fs::path& db, const fs::path& copy)> check;
  };
  // Built once from a separate database made the same way, so the expected rows never depend on
  // what a case's setup did to data.db.
  const std::vector<std::string> original_rows = [] {
    TempDir d;
    make_database(d / "x.db");
    return rows_of(d / "x.db");
  }();
  // Ignores the database argument, so it can stand directly as a case's check.
  auto same_rows = [&](const fs::path&, const fs::path& copy) {
    EXPECT_EQ(rows_of(copy), original_rows);
  };
  const Case cases[] = {
      {"a fresh copy", [](auto&) { return Holder(); }, nullptr,
       [&](auto& db, auto& copy) {
         same_rows(db, copy);
         EXPECT_EQ(mode_of(copy), mode_of(db));
       }},
      {"a read-only file gives a read-only copy",
       [](auto& db) {
         // Leaves mode 0440, which the copy is expected to reproduce.
         fs::permissions(db, fs::perms::owner_read | fs::perms::group_read);
         return Holder();
       },
       nullptr,
       [&](auto& db, auto& copy) {
         same_rows(db, copy);
         EXPECT_EQ(mode_of(copy), 0440u);
       }},
      {"a whole copy already there stays as it is",
       [](auto& db) {
         // The existing copy is a different database, with table older, so if it were replaced the
         // byte comparison against .expected would show it.
         exec(sibling(db, ".before-edit"), "CREATE TABLE older(x); INSERT INTO older VALUES (1);");
         write_file(sibling(db, ".expected"), read_file(sibling(db, ".before-edit")));
         return Holder();
       },
       nullptr,
       [](auto& db, auto& copy) {
         EXPECT_TRUE(read_file(copy) == read_file(sibling(db, ".expected")));
       }},
      {"an empty file is no copy and is replaced",
       [](auto& db) {
         write_file(sibling(db, ".before-edit"), "");
         return Holder();
       },
       nullptr, same_rows},
      {"a folder is no copy",
       [](auto& db) {
         // The folder must still be a folder afterwards and the call must answer with kFolder.
         fs::create_directory(sibling(db, ".before-edit"));
         return Holder();
       },
       kFolder, [](auto&, auto& copy) { EXPECT_TRUE(fs::is_directory(copy)); }},
      {"a partial copy is no copy",
       [](auto& db) {
         const std::string bytes = read_file(db);
         // Half of the bytes; the check expects the copy still at half size, so nothing was
         // written over it.
         write_file(sibling(db, ".before-edit"), bytes.substr(0, bytes.size() / 2));
         return Holder();
       },
       kNotWhole,
       [](auto& db, auto& copy) { EXPECT_EQ(read_file(copy).size(), read_file(db).size() / 2); }},
      {"a text file is no copy",
       [](auto& db) {
         write_file(sibling(db, ".before-edit"), "notes");
         return Holder();
       },
       kNotWhole, [](auto&, auto& copy) { EXPECT_EQ(read_file(copy), "notes"); }},
      {"a pipe is no copy and is never waited on",
       [](auto& db) {
         // Opening a FIFO for reading blocks until a writer appears, so this case returning at all
         // shows the pipe was not opened to be read. The check is null because reading it would
         // hang.
         EXPECT_EQ(::mkfifo(sibling(db, ".before-edit").c_str(), 0600), 0);
         return Holder();
       },
       kNotWhole, nullptr},
      {"a stale part file goes first",
       [](auto& db) {
         // Must be gone afterwards, as the loop checks for every case, and must not stop a fresh
         // copy.
         write_file(sibling(db, ".before-edit.part"), "half of an old attempt");
         return Holder();
       },
       nullptr, same_rows},
      {"rows still in the write-ahead log are copied",
       [](auto& db) {
         exec(db, "PRAGMA journal_mode = WAL;");
         Holder writer = connect(db);
         // The new row stays only in the -wal, so the expected rows are the originals plus 'in the
         // log' at the end.
         run(writer.get(), "PRAGMA wal_autocheckpoint = 0; INSERT INTO t VALUES ('in the log');");
         return writer;
       },
       nullptr,
       [&](auto&, auto& copy) {
         auto expected = original_rows;
         expected.push_back("'in the log'");
         EXPECT_EQ(rows_of(copy), expected);
       }},
      {"a file locked by another program is copied byte by byte",
       [](auto& db) {
         Holder holder = connect(db);
         // The held exclusive lock stops another connection reading through sqlite, yet the copy
         // is expected to succeed with the original rows.
         run(holder.get(), "BEGIN EXCLUSIVE");
         return holder;
       },
       nullptr, same_rows},
      {"an empty log does not stop the byte copy",
       [](auto& db) {
         // An empty -wal beside the file must not count as writes still pending.
         write_file(sibling(db, "-wal"), "");
         Holder holder = connect(db);
         run(holder.get(), "BEGIN EXCLUSIVE");
         return holder;
       },
       nullptr, same_rows},
      {"a non-empty log stops the byte copy", holding_log_exclusively, kInUse, nullptr},
      {"a file locked in the middle of a write is not copied",
       [](auto& db) {
         Holder writer = writer_mid_write(db);
         // Confirms the spilled write really left a journal with content before the copy is asked
         // to refuse.
         EXPECT_TRUE(begins_with_journal_magic(sibling(db, "-journal")));
         return writer;
       },
       kUnfinished, nullptr},
      {"a file a crash left with a journal is not copied",
       [](auto& db) {
         crashed_mid_write(db);
         EXPECT_TRUE(begins_with_journal_magic(sibling(db, "-journal")));
         return Holder();
       },
       kUnfinished, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path db = dir / "data.db";
    make_database(db);
    Holder holder = c.setup(db);
    // Snapshots taken while the holder is still open. The after-snapshots are also taken before
    // reset, because closing a mid-write writer rolls its write back and would change the files.
    const std::string db_before = read_file(db);
    const std::string journal_before = read_file(sibling(db, "-journal"));

    auto copy = keep_before_edit_copy(db, kHurried);
    const std::string db_after = read_file(db);
    const std::string journal_after = read_file(sibling(db, "-journal"));
    // Closes any held connection before the checks, so their reads are not blocked by its lock.
    holder.reset();

    const fs::path copy_name = sibling(db, ".before-edit");
    // The name is checked on its own too, in every case.
    EXPECT_EQ(before_edit_copy_name(db), copy_name);
    if (c.error == nullptr) {
      // On failure the returned sentence is printed to show why.
      EXPECT_EQ(copy, copy_name) << (copy ? "" : copy.error());
    } else {
      EXPECT_EQ(copy, std::unexpected(std::string(c.error)));
    }
    // No case, successful or refused, may leave the temporary part file or its journal behind.
    EXPECT_FALSE(fs::exists(sibling(db, ".before-edit.part")));
    EXPECT_FALSE(fs::exists(sibling(db, ".before-edit.part-journal")));
    // The byte-for-byte checks are skipped for every case whose description contains "log";
    // renaming a case therefore changes which checks it gets.
    if (std::string_view(c.what).find("log") == std::string_view::npos) {
      EXPECT_TRUE(db_after == db_before) << "the database itself was written";
      EXPECT_TRUE(journal_after == journal_before) << "the journal was written";
    }
    if (c.check) c.check(db, copy_name);
  }
}

TEST(BeforeEditCopy, WhereNothingWasCopiedNothingIsLeft) {
  struct Case {
    const char* what;
    std::function<Holder(const fs::path& db)> setup;
    const char* error;
  };
  const Case cases[] = {
      {"the log", holding_log_exclusively, kInUse},
      {"the journal",
       [](auto& db) {
         crashed_mid_write(db);
         return Holder();
       },
       kUnfinished},
      {"the part name taken by a folder",
       [](auto& db) {
         fs::create_directory(sibling(db, ".before-edit.part"));
         // A folder with content cannot simply be removed, and the expected answer is the
         // operating system's own message, matched exactly.
         write_file(sibling(db, ".before-edit.part") / "kept", "x");
         return Holder();
       },
       "File exists (os error 17)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path db = dir / "data.db";
    make_database(db);
    Holder holder = c.setup(db);
    auto copy = keep_before_edit_copy(db, kHurried);
    EXPECT_EQ(copy, std::unexpected(std::string(c.error)));
    // After a refusal no copy may exist under the final name.
    EXPECT_FALSE(fs::exists(sibling(db, ".before-edit")));
  }
}

TEST(BeforeEditCopy, ASecondCallKeepsTheFirstCopy) {
  TempDir dir;
  const fs::path db = dir / "data.db";
  make_database(db);
  auto first = keep_before_edit_copy(db);
  ASSERT_TRUE(first.has_value()) << first.error();
  const std::string kept = read_file(*first);
  // Emptying the table changes data.db, so a fresh copy would differ from the first one in bytes
  // and in row count.
  exec(db, "DELETE FROM t;");
  auto second = keep_before_edit_copy(db);
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(*second, *first);
  EXPECT_TRUE(read_file(*second) == kept);
  // Still all 3000 rows, so the copy kept is the one made before the delete.
  EXPECT_EQ(rows_of(*second).size(), 3000u);
}

TEST(BeforeEditCopy, TheOpenConnectionKeepsWorking) {
  TempDir dir;
  const fs::path db = dir / "data.db";
  make_database(db);
  exec(db, "PRAGMA journal_mode = WAL;");
  // A WAL database held open in Browse mode, queried before and after, to show the copy leaves
  // that connection usable.
  auto open = open_file(db, OpenMode::Browse);
  ASSERT_TRUE(open.has_value());
  ASSERT_EQ(
      sqlite3_exec(open->connection.get(), "SELECT count(*) FROM t", nullptr, nullptr, nullptr),
      SQLITE_OK);
  auto copy = keep_before_edit_copy(db);
  ASSERT_TRUE(copy.has_value()) << copy.error();
  EXPECT_EQ(
      sqlite3_exec(open->connection.get(), "SELECT count(*) FROM t", nullptr, nullptr, nullptr),
      SQLITE_OK);
  EXPECT_EQ(rows_of(*copy).size(), 3000u);
}

}  // namespace
}  // namespace corv::db
