// A file whose writer was killed in the middle of a large write opens in every mode,
// at its last committed state, after a copy of the file and its journal is kept.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "corv/db/open_db.hpp"
#include "corv/db/recovery.hpp"
#include "corv/db/sql.hpp"
#include "db_test_support.hpp"

namespace corv::db {
namespace {

using namespace corv::db::testing;
namespace fs = std::filesystem;

constexpr int kBatches = 20;

// The moments of the write at which the writer is killed.
enum class Moment { FirstBatch, Halfway, BeforeCommit, AfterCommit };

// Runs in a child: a write of 20 batches of 5,000 rows, each batch also changing every
// old row, with a tiny page cache so changed pages spill into the file long before the
// commit. Reports each step on `out` and then waits to be killed.
[[noreturn]] void write_and_wait(const fs::path& file, Moment moment, int out) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  auto run = [&](const std::string& sql) {
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) _exit(3);
  };
  auto tell = [&](char c) {
    if (::write(out, &c, 1) != 1) _exit(4);
  };
  run("PRAGMA cache_size = 8; BEGIN");
  for (int batch = 1; batch <= kBatches; ++batch) {
    run("UPDATE t SET v = v + 1 WHERE id <= 2000; "
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
        "INSERT INTO t(v, note) SELECT i, printf('%.40c', 'x') FROM n");
    if ((batch == 1 && moment == Moment::FirstBatch) ||
        (batch == kBatches / 2 && moment == Moment::Halfway)) {
      tell('k');
    }
  }
  if (moment == Moment::BeforeCommit) tell('k');
  run("COMMIT");
  tell('k');
  for (;;) ::pause();
}

struct Counted {
  std::int64_t rows = 0;
  std::int64_t sum = 0;
  bool operator==(const Counted&) const = default;
};

Counted count(sqlite3* db) {
  return {query_integer(db, "SELECT count(*) FROM t").value_or(-1),
          query_integer(db, "SELECT sum(v) FROM t").value_or(-1)};
}

class Recovering : public ::testing::Test {
 protected:
  void SetUp() override { file_ = make_file("first"); }

  // A table of 2,000 rows in a folder of its own.
  fs::path make_file(const std::string& folder) {
    fs::create_directories(dir_.path() / folder);
    const fs::path file = dir_.path() / folder / "big.db";
    exec(file, R"(
      CREATE TABLE t(id INTEGER PRIMARY KEY, v INTEGER, note TEXT);
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)
      INSERT INTO t(v, note) SELECT i, 'before' FROM n;
    )");
    return file;
  }

  // Starts the writer, waits for its report of the moment, and kills it outright.
  void kill_writer_at(Moment moment) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipe_fds[0]);
      write_and_wait(file_, moment, pipe_fds[1]);
    }
    ::close(pipe_fds[1]);
    char c = 0;
    const auto got = ::read(pipe_fds[0], &c, 1);
    ::close(pipe_fds[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(got, 1) << "the writer stopped early: " << status;
  }

  TempDir dir_;
  fs::path file_;
  const Counted before_{2000, 2001000};
};

TEST_F(Recovering, AWriterKilledMidWriteLeavesTheLastCommittedStateInEveryMode) {
  struct Case {
    Moment moment;
    OpenMode mode;
  };
  const Case cases[] = {
      {Moment::FirstBatch, OpenMode::Browse},      {Moment::Halfway, OpenMode::Browse},
      {Moment::BeforeCommit, OpenMode::Browse},    {Moment::Halfway, OpenMode::Edit},
      {Moment::BeforeCommit, OpenMode::ForceEdit},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.moment) * 10 + static_cast<int>(c.mode));
    file_ = make_file("case" + std::to_string(++n));
    kill_writer_at(c.moment);
    const fs::path journal = sibling(file_, "-journal");
    ASSERT_TRUE(fs::exists(journal)) << "the kill left no journal to undo";

    fs::path copy;
    {
      auto db = open_file(file_, c.mode);
      ASSERT_TRUE(db.has_value()) << db_error_text(db.error());
      EXPECT_EQ(count(db->connection.get()), before_);
      ASSERT_TRUE(db->recovered_copy.has_value());
      copy = *db->recovered_copy;
    }
    EXPECT_EQ(copy, sibling(file_, ".before-recovery"));
    EXPECT_EQ(recovery_sentence(file_, Recovery{copy}),
              "big.db was left half-written by a program that stopped while writing to it: "
              "its last finished state is shown, and the file as it was is kept with its "
              "journal as big.db.before-recovery.");
    EXPECT_FALSE(fs::exists(journal) && read_file(journal).starts_with("\xd9\xd5\x05\xf9"))
        << "the journal beside the file is still hot";

    // The kept pair is the file as the writer left it: opened itself, it undoes the
    // same write and reads the same state.
    ASSERT_TRUE(fs::exists(sibling(copy, "-journal")));
    auto again = open_file(copy, OpenMode::Browse);
    ASSERT_TRUE(again.has_value()) << db_error_text(again.error());
    EXPECT_EQ(count(again->connection.get()), before_);

    // Nothing left to undo: the next open keeps no copy.
    auto second = open_file(file_, OpenMode::Browse);
    ASSERT_TRUE(second.has_value());
    EXPECT_FALSE(second->recovered_copy.has_value());
    EXPECT_FALSE(fs::exists(sibling(file_, ".before-recovery-2")));
  }
}

TEST_F(Recovering, AFinishedWriteIsKeptAndNothingIsCopied) {
  kill_writer_at(Moment::AfterCommit);
  auto db = open_file(file_, OpenMode::Browse);
  ASSERT_TRUE(db.has_value()) << db_error_text(db.error());
  EXPECT_FALSE(db->recovered_copy.has_value());
  EXPECT_EQ(count(db->connection.get()).rows, 2000 + kBatches * 5000);
  EXPECT_FALSE(fs::exists(sibling(file_, ".before-recovery")));
}

TEST_F(Recovering, ACopyNameInUseIsNeverOverwritten) {
  write_file(sibling(file_, ".before-recovery"), "mine");
  write_file(sibling(file_, ".before-recovery-2-journal"), "mine too");
  kill_writer_at(Moment::Halfway);
  auto db = open_file(file_, OpenMode::Browse);
  ASSERT_TRUE(db.has_value()) << db_error_text(db.error());
  EXPECT_EQ(db->recovered_copy, sibling(file_, ".before-recovery-3"));
  EXPECT_EQ(read_file(sibling(file_, ".before-recovery")), "mine");
  EXPECT_EQ(read_file(sibling(file_, ".before-recovery-2-journal")), "mine too");
}

TEST_F(Recovering, AFolderThatCannotBeWrittenLeavesTheFileAsItWas) {
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser writes any folder";
  kill_writer_at(Moment::Halfway);
  const std::string journal_before = read_file(sibling(file_, "-journal"));
  const fs::path folder = file_.parent_path();
  ::chmod(folder.c_str(), 0555);
  auto db = open_file(file_, OpenMode::Browse);
  ::chmod(folder.c_str(), 0755);
  ASSERT_FALSE(db.has_value());
  EXPECT_TRUE(
      db_error_text(db.error())
          .starts_with(
              "big.db was left half-written by a program that stopped while writing to it, and the "
              "unfinished write cannot be undone safely: a copy of it could not be kept first"))
      << db_error_text(db.error());
  EXPECT_EQ(read_file(sibling(file_, "-journal")), journal_before);
}

}  // namespace
}  // namespace corv::db
