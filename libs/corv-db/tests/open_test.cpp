/*
 * Tests open_file and the connections it makes against real files in temporary folders. The main
 * table pairs each arranged state beside a file (a -wal or -shm companion, read-only permissions,
 * a previous browse) with the read-only reason expected in each of the three open modes. It then
 * checks that reason against SQLite's own view of the connection. Other tests fork a second
 * process to hold a WAL database, read the kernel's lock table to see that opening leaves a
 * reader's locks alone, check the errors for files that are no database, not regular, missing or
 * renamed, and check the settings every connection carries.
 */
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "corv/db/file_writes.hpp"
#include "corv/db/open_db.hpp"
#include "corv/db/schema.hpp"
#include "corv/db/sql.hpp"
#include "db_test_support.hpp"
#include "test_support/name_changes.hpp"

namespace corv::db {
namespace {

using namespace corv::db::testing;
namespace fs = std::filesystem;

using Reason = std::optional<ReadOnlyReason>;
// Short names for the read-only reasons, so each row of the case table fits on a few lines.
constexpr auto kBrowsing = ReadOnlyReason::OpenedForBrowsing;
constexpr auto kInUse = ReadOnlyReason::InUseElsewhere;
constexpr auto kLog = ReadOnlyReason::UnfinishedLog;
constexpr auto kNotWritable = ReadOnlyReason::NotWritable;

// Creates the file, or empties it, giving a zero-length companion.
void touch(const fs::path& file) { write_file(file, ""); }

// A browsing connection that reads once and closes, as the program does.
void browse_once(const fs::path& file) {
  // Reading once makes SQLite actually touch the file, so the companions it leaves are there for
  // the next open. The connection closes when db leaves scope.
  auto db = open_file(file, OpenMode::Browse);
  ASSERT_TRUE(db.has_value()) << db_error_text(db.error());
  ASSERT_TRUE(list_schema_objects(db->connection.get()).has_value());
}

TEST(OpenFile, TheModeAndWhatLiesBesideTheFileDecideTheAccess) {
  struct Case {
    const char* what;
    bool wal_mode;
    std::function<void(const fs::path& folder, const fs::path& file)> arrange;
    Reason browse, edit, force;
  };
  // The three reasons are for Browse, Edit and ForceEdit in that order. ForceEdit is writable in
  // every row. Edit turns read-only for any companion left by something else, but not for what
  // this program's own WAL reader leaves behind.
  const Case cases[] = {
      {"nothing beside it", false, [](auto&, auto&) {}, kBrowsing, std::nullopt, std::nullopt},
      {"an empty log alone", false, [](auto&, auto& f) { touch(sibling(f, "-wal")); }, kBrowsing,
       kLog, std::nullopt},
      {"a log with content alone", false,
       [](auto&, auto& f) { write_file(sibling(f, "-wal"), "frames"); }, kBrowsing, kLog,
       std::nullopt},
      {"a wal-index alone", false, [](auto&, auto& f) { touch(sibling(f, "-shm")); }, kBrowsing,
       kInUse, std::nullopt},
      {"both: the wal-index wins", false,
       [](auto&, auto& f) {
         // With both companions present the wal-index decides, so Edit reports InUseElsewhere
         // rather than UnfinishedLog.
         touch(sibling(f, "-shm"));
         touch(sibling(f, "-wal"));
       },
       kBrowsing, kInUse, std::nullopt},
      {"a folder named like the wal-index", false,
       [](auto&, auto& f) { fs::create_directory(sibling(f, "-shm")); }, kBrowsing, kInUse,
       std::nullopt},
      {"a read-only file, companions beside it", false,
       [](auto&, auto& f) {
         touch(sibling(f, "-shm"));
         touch(sibling(f, "-wal"));
         // Missing write permission outranks both companions: the reason is NotWritable even
         // though -shm and -wal exist.
         fs::permissions(f, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
       },
       kBrowsing, kNotWritable, std::nullopt},
      {"a read-only folder", false,
       [](auto& d, auto&) {
         // Without write permission on the folder, Edit reports NotWritable even though the file
         // itself keeps its write bit.
         fs::permissions(d, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec);
       },
       kBrowsing, kNotWritable, std::nullopt},
      {"what this program's reader left", true, [](auto&, auto& f) { browse_once(f); }, kBrowsing,
       std::nullopt, std::nullopt},
      {"an empty log alone, once browsed", false,
       [](auto&, auto& f) {
         // Browsing does not clear a log that someone else left, so Edit still sees UnfinishedLog
         // afterwards.
         touch(sibling(f, "-wal"));
         browse_once(f);
       },
       kBrowsing, kLog, std::nullopt},
      {"a log with content, once browsed", false,
       [](auto&, auto& f) {
         write_file(sibling(f, "-wal"), "frames of a writer that stopped");
         browse_once(f);
       },
       kBrowsing, kLog, std::nullopt},
  };
  for (const auto& c : cases) {
    const std::pair<OpenMode, Reason> modes[] = {
        {OpenMode::Browse, c.browse}, {OpenMode::Edit, c.edit}, {OpenMode::ForceEdit, c.force}};
    for (const auto& [mode, reason] : modes) {
      // Each mode meets the arranged state afresh: opening may add companions.
      TempDir dir;
      const fs::path folder = dir / "folder";
      fs::create_directory(folder);
      const fs::path file = folder / "data.db";
      // Only the row that needs WAL companions left by this program's reader puts the database in
      // WAL mode.
      exec(file, std::string(c.wal_mode ? "PRAGMA journal_mode=WAL;" : "") +
                     "CREATE TABLE t(a); INSERT INTO t VALUES (1);");
      c.arrange(folder, file);
      auto db = open_file(file, mode);
      ASSERT_TRUE(db.has_value()) << c.what << ": " << db_error_text(db.error());
      EXPECT_EQ(db->read_only, reason) << c.what << ", mode " << static_cast<int>(mode);
      EXPECT_EQ(db->path, file);
      EXPECT_FALSE(db->geopackage);
      // The access is the connection's, not only a label.
      EXPECT_EQ(sqlite3_db_readonly(db->connection.get(), "main"), reason ? 1 : 0) << c.what;
    }
  }
}

// The -wal companion is touched first, so the Shm, Wal order of the result is not creation order.
// Both companions are empty, hence log_empty.
TEST(OpenFile, CompanionsAreReportedShmFirst) {
  TempDir dir;
  const fs::path file = dir / "a.db";
  exec(file, "CREATE TABLE t(a)");
  touch(sibling(file, "-wal"));
  touch(sibling(file, "-shm"));
  auto probe = probe_file(file);
  ASSERT_TRUE(probe.has_value());
  EXPECT_EQ(probe->sidecars, (std::vector<Sidecar>{Sidecar::Shm, Sidecar::Wal}));
  EXPECT_TRUE(probe->is_sqlite);
  EXPECT_TRUE(probe->writable);
  EXPECT_FALSE(probe->wal_index_idle);
  EXPECT_TRUE(probe->log_empty);
}

// The locks this process holds on a file, from the kernel's table.
std::size_t locks_of_this_process(const fs::path& file) {
  // Files are matched by device and inode, the way /proc/locks names them, not by path. A file
  // that cannot be stat'ed counts as holding no locks.
  struct stat st{};
  if (::stat(file.c_str(), &st) != 0) return 0;
  char id[64];
  // Builds the " pid major:minor:inode " fields of a /proc/locks line, with the device numbers in
  // two-digit hex as the kernel prints them. The spaces on both sides keep, for example, pid 12
  // from matching inside pid 123.
  std::snprintf(id, sizeof id, " %d %02x:%02x:%llu ", static_cast<int>(::getpid()),
                major(st.st_dev), minor(st.st_dev), static_cast<unsigned long long>(st.st_ino));
  std::size_t n = 0;
  std::istringstream table(read_file("/proc/locks"));
  // Each matching line counts once; only whether the count is above zero is used.
  for (std::string line; std::getline(table, line);) {
    if (line.find(id) != std::string::npos) ++n;
  }
  return n;
}

TEST(OpenFile, OurOwnOpenReaderDoesNotCountAsAnotherProgram) {
  TempDir dir;
  const fs::path file = dir / "wal.db";
  exec(file, "PRAGMA journal_mode=WAL; CREATE TABLE t(a); INSERT INTO t VALUES (1);");
  auto reader = open_file(file, OpenMode::Browse);
  ASSERT_TRUE(reader.has_value());
  ASSERT_TRUE(list_schema_objects(reader->connection.get()).has_value());
  ASSERT_TRUE(fs::exists(sibling(file, "-shm")));
  ASSERT_TRUE(fs::exists(sibling(file, "-wal")));
  // This precondition makes the later check meaningful: without a lock held here, keeping it could
  // not be tested.
  ASSERT_GT(locks_of_this_process(file), 0u) << "a WAL reader holds a lock on its file";
  auto editor = open_file(file, OpenMode::Edit);
  ASSERT_TRUE(editor.has_value());
  EXPECT_EQ(editor->read_only, std::nullopt);
  // Looking at the file did not drop the reader's locks, as closing a descriptor of
  // the file would have (all of them at once). The number of lines is no measure:
  // SQLite may release a passing lock meanwhile, and the kernel merges adjacent ranges.
  editor.value().connection.reset();
  EXPECT_GT(locks_of_this_process(file), 0u);
  EXPECT_TRUE(list_schema_objects(reader->connection.get()).has_value());
}

// Another process that holds the WAL database open until told to stop.
class OtherProcess {
 public:
  // Two pipes order the handshake. The child opens the file and runs a query so it is holding the
  // database, then writes one byte on ready. The parent blocks on ready, so the constructor
  // returns only once the child holds the file. The child then blocks on stop until the destructor
  // writes to it.
  explicit OtherProcess(const fs::path& file) {
    int ready[2];
    int stop[2];
    if (::pipe(ready) != 0 || ::pipe(stop) != 0) ADD_FAILURE() << "no pipe";
    pid_ = ::fork();
    if (pid_ == 0) {
      sqlite3* db = nullptr;
      // The child leaves through _exit, so it runs none of the parent's gtest or static
      // destructors.
      sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
      sqlite3_exec(db, "SELECT count(*) FROM t", nullptr, nullptr, nullptr);
      char byte = 1;
      if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
      if (::read(stop[0], &byte, 1) < 0) ::_exit(1);
      sqlite3_close(db);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(stop[0]);
    // The parent keeps only the write end of stop and, until it has read from it, the read end of
    // ready. The child's ends were closed on this side.
    stop_ = stop[1];
    char byte = 0;
    if (::read(ready[0], &byte, 1) != 1) ADD_FAILURE() << "the other process did not start";
    ::close(ready[0]);
  }
  // Writing the stop byte lets the child close its connection and exit. waitpid waits for it, so
  // its hold on the file is gone before the caller opens the file again.
  ~OtherProcess() {
    char byte = 1;
    if (::write(stop_, &byte, 1) != 1) ADD_FAILURE() << "cannot stop the other process";
    ::close(stop_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

 private:
  pid_t pid_ = -1;
  int stop_ = -1;
};

TEST(OpenFile, AnotherProgramHoldingTheFileKeepsItReadOnly) {
  TempDir dir;
  const fs::path file = dir / "wal.db";
  exec(file, "PRAGMA journal_mode=WAL; CREATE TABLE t(a); INSERT INTO t VALUES (1);");
  browse_once(file);  // the same companions as a reader leaves
  {
    OtherProcess other(file);
    auto db = open_file(file, OpenMode::Edit);
    ASSERT_TRUE(db.has_value());
    EXPECT_EQ(db->read_only, kInUse);
  }
  // Once the other process has been stopped, the same Edit open gets full access.
  auto db = open_file(file, OpenMode::Edit);
  ASSERT_TRUE(db.has_value());
  EXPECT_EQ(db->read_only, std::nullopt);
}

TEST(OpenFile, FilesThatAreNoDatabaseFailInEveryMode) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string bytes;
  };
  // The cases are an empty file, the fifteen header characters with no terminator, plain text, and
  // a 116-byte file whose header differs in one character. All must fail with the same sentence.
  const Case cases[] = {
      {"empty.db", ""},
      {"fifteen.db", std::string("SQLite format 3")},
      {"notes.db", "These are my notes, not a database.\n"},
      {"near.db", std::string("SQLite format 4\0", 16) + std::string(100, '\0')},
  };
  for (const auto& c : cases) {
    const fs::path file = dir / c.name;
    write_file(file, c.bytes);
    for (auto mode : {OpenMode::Browse, OpenMode::Edit, OpenMode::ForceEdit}) {
      auto db = open_file(file, mode);
      ASSERT_FALSE(db.has_value()) << c.name;
      EXPECT_EQ(db_error_text(db.error()), file.string() + " is not a SQLite database") << c.name;
    }
    // No mode may change the bytes or leave a rollback journal behind.
    EXPECT_EQ(read_file(file), c.bytes) << c.name << " was changed";
    EXPECT_FALSE(fs::exists(sibling(file, "-journal")));
  }
}

// A FIFO, a folder and /dev/null are all refused as not regular files, so opening never waits on a
// FIFO.
TEST(OpenFile, OnlyRegularFilesAreOpenedSoNothingWaits) {
  TempDir dir;
  const fs::path fifo = dir / "pipe.db";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path folder = dir / "folder.db";
  fs::create_directory(folder);
  for (const fs::path& path : {fifo, folder, fs::path("/dev/null")}) {
    for (auto mode : {OpenMode::Browse, OpenMode::Edit, OpenMode::ForceEdit}) {
      auto db = open_file(path, mode);
      ASSERT_FALSE(db.has_value()) << path;
      EXPECT_EQ(db_error_text(db.error()), path.string() + " is not a regular file");
    }
  }
}

TEST(OpenFile, ARelativeNameBeginningWithFileIsAFileName) {
  TempDir dir;
  // Read as a URI, file:data.db would open data.db, the decoy. Finding real_table shows that the
  // name was taken as a path.
  exec(dir / "file:data.db", "CREATE TABLE real_table(a)");
  exec(dir / "data.db", "CREATE TABLE decoy(a)");
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  for (const char* name : {"file:data.db", "./file:data.db"}) {
    auto db = open_file(name, OpenMode::Browse);
    ASSERT_TRUE(db.has_value()) << name << ": " << db_error_text(db.error());
    auto objects = list_schema_objects(db->connection.get());
    ASSERT_TRUE(objects.has_value());
    ASSERT_EQ(objects->size(), 1u);
    EXPECT_EQ(objects->front().name, "real_table") << name;
  }
  // As a URI this would be an empty database in memory.
  exec(dir / "file:data.db?mode=memory", "CREATE TABLE named_so(a)");
  auto db = open_file("file:data.db?mode=memory", OpenMode::Browse);
  ASSERT_TRUE(db.has_value());
  EXPECT_EQ(list_schema_objects(db->connection.get())->front().name, "named_so");
  // Restores the working directory that was changed for the relative names above.
  fs::current_path(before);
}

TEST(OpenFile, APathIsBytesNotText) {
  TempDir dir;
  // The name holds UTF-8 for é and a lone 0xFF byte, which is not valid UTF-8. Opening must still
  // work, and the path must come back byte for byte.
  const fs::path file = dir / "caf\xC3\xA9 \xFF.db";
  exec(file, "CREATE TABLE t(a)");
  auto db = open_file(file, OpenMode::Edit);
  ASSERT_TRUE(db.has_value()) << db_error_text(db.error());
  EXPECT_EQ(db->path, file);
  EXPECT_EQ(db->read_only, std::nullopt);
  const fs::path text = dir / "not \xFF a database.db";
  write_file(text, "text");
  // In error text the byte that is not UTF-8 appears as the escape \xFF, while the path itself
  // stays bytes.
  EXPECT_EQ(db_error_text(open_file(text, OpenMode::Browse).error()),
            (dir / "not \\xFF a database.db").string() + " is not a SQLite database");
}

TEST(OpenFile, AMissingFileIsNeverCreated) {
  TempDir dir;
  for (auto mode : {OpenMode::Browse, OpenMode::Edit, OpenMode::ForceEdit}) {
    auto db = open_file(dir / "missing.db", mode);
    ASSERT_FALSE(db.has_value());
    // The operating system's error text is passed through. The empty folder afterwards shows that
    // no mode created the file.
    EXPECT_EQ(db_error_text(db.error()), "No such file or directory (os error 2)");
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// An open database is the file SQLite opened, whatever happens to its names later:
// whether it is still where it was opened, what a writer may not replace, and what
// opening it again under the same expectation finds all follow that file.
TEST(OpenFile, AnOpenDatabaseIsTheFileItOpenedWhateverHappensToItsNames) {
  // Each kind of name change runs in a fresh folder, and SCOPED_TRACE labels any failure with its
  // description.
  for (const auto& [change, why] : test_support::kNameChanges) {
    SCOPED_TRACE(why);
    TempDir dir;
    // The path is made canonical so that it matches the resolved name SQLite reports, even if the
    // temporary folder's own path passes through links.
    const fs::path file = fs::canonical(dir.path()) / "x.db";
    const fs::path link = dir / "current.db";
    const fs::path other = dir / "other.db";
    exec(file, "CREATE TABLE t(a);");
    exec(other, "CREATE TABLE o(a);");
    fs::create_symlink(file, link);
    auto db = open_file(link, OpenMode::Edit);
    ASSERT_TRUE(db.has_value()) << db_error_text(db.error());
    ASSERT_TRUE(db->identity.has_value());
    EXPECT_EQ(db->identity->target, file) << "SQLite's own name, past the link";
    EXPECT_EQ(db->identity->file, file_key(file));
    EXPECT_TRUE(in_place(*db));
    // While nothing has changed, opening again with the recorded file key succeeds.
    auto again = open_file(link, OpenMode::Browse, db->identity->file);
    EXPECT_TRUE(again.has_value());

    test_support::change_name(change, file, link, other);
    EXPECT_FALSE(in_place(*db));
    // After the change, held_files must still list every name by which the open file can be
    // reached or written: the link, the file, and its journal and wal names.
    const auto held = held_files(*db);
    const auto& held_path = &corv::posix::HeldName::path;
    for (const fs::path& name : {link, file, sibling(file, "-journal"), sibling(file, "-wal")})
      EXPECT_NE(std::ranges::find(held, name, held_path), held.end()) << name;
    if (change == test_support::NameChange::Moved) {
      EXPECT_NE(std::ranges::find(held, sibling(file, ".moved"), held_path), held.end())
          << "the file under the name it has now";
    }
    // Some changes remove the link. Where it still exists, it no longer leads to the recorded
    // file, so opening it with the old key fails with the choose-again sentence.
    if (fs::exists(link)) {
      auto elsewhere = open_file(link, OpenMode::Browse, db->identity->file);
      ASSERT_FALSE(elsewhere.has_value());
      EXPECT_EQ(db_error_text(elsewhere.error()),
                "current.db was moved, replaced or deleted after it was chosen. Choose it again "
                "to open it.");
    }
  }
}

TEST(Connection, EveryConnectionHasTheSecuritySettings) {
  TempDir dir;
  const fs::path file = dir / "a.db";
  exec(file, "CREATE TABLE t(a)");
  std::vector<Connection> connections;
  for (auto mode : {OpenMode::Browse, OpenMode::Edit, OpenMode::ForceEdit}) {
    auto db = open_file(file, mode);
    ASSERT_TRUE(db.has_value());
    connections.push_back(std::move(db->connection));
  }
  // A connection made directly with open_connection, not through open_file, must carry the same
  // settings.
  auto created = open_connection(dir / "new.db", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  ASSERT_TRUE(created.has_value());
  connections.push_back(std::move(*created));
  for (const auto& c : connections) {
    sqlite3* db = c.get();
    const std::pair<int, int> settings[] = {
        {SQLITE_DBCONFIG_DEFENSIVE, 1},
        {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
        {SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0},
        {SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0},
    };
    for (const auto& [op, wanted] : settings) {
      int value = -2;
      // Passing -1 reads the setting without changing it. Starting at -2 makes a value that was
      // never written show up as a mismatch.
      sqlite3_db_config(db, op, -1, &value);
      EXPECT_EQ(value, wanted) << "setting " << op;
    }
    // value_or(0) turns a failed query into a mismatch instead of a crash.
    EXPECT_EQ(query_integer(db, "PRAGMA busy_timeout").value_or(0), 5000);
    // Preparing the call succeeds; the refusal comes only when it is stepped.
    auto load = prepare(db, "SELECT load_extension('/nonexistent/extension')");
    ASSERT_TRUE(load.has_value());
    auto stepped = step(load->get());
    ASSERT_FALSE(stepped.has_value());
    EXPECT_EQ(db_error_text(stepped.error()), "not authorized");
  }
  // Extended result codes: a failed step tells which constraint failed.
  sqlite3* db = connections.back().get();
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE u(a UNIQUE); INSERT INTO u VALUES (1)", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  auto again = prepare(db, "INSERT INTO u VALUES (1)");
  ASSERT_TRUE(again.has_value());
  // Getting SQLITE_CONSTRAINT_UNIQUE rather than plain SQLITE_CONSTRAINT shows that extended
  // result codes are on.
  EXPECT_EQ(sqlite3_step(again->get()), SQLITE_CONSTRAINT_UNIQUE);
  EXPECT_EQ(db_error_text(sqlite_failure(db, SQLITE_CONSTRAINT_UNIQUE)),
            "a must be unique in u: another row already has that value");
}

TEST(Connection, ABrowsingConnectionRefusesToWrite) {
  TempDir dir;
  const fs::path file = dir / "a.db";
  exec(file, "CREATE TABLE t(a)");
  const std::string before = read_file(file);
  auto db = open_file(file, OpenMode::Browse);
  ASSERT_TRUE(db.has_value());
  // The insert prepares fine; the refusal comes at step as SQLITE_READONLY, and the file's bytes
  // are compared to show nothing was written.
  auto insert = prepare(db->connection.get(), "INSERT INTO t VALUES (1)");
  ASSERT_TRUE(insert.has_value());
  auto stepped = step(insert->get());
  ASSERT_FALSE(stepped.has_value());
  EXPECT_EQ(db_error_text(stepped.error()), "attempt to write a readonly database");
  EXPECT_EQ(std::get<DbError::Sqlite>(stepped.error().kind).extended_code, SQLITE_READONLY);
  EXPECT_EQ(read_file(file), before);
}

}  // namespace
}  // namespace corv::db
