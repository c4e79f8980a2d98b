// The writers of chosen files, killed with SIGKILL in the middle of a write: the old
// file is still whole, a new name holds nothing, and what a killed write left beside
// the target is gone once the next write to it has run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "corv/db/csv_export.hpp"
#include "corv/db/file_writes.hpp"
#include "corv/db/workspace.hpp"
#include "db_test_support.hpp"
#include "test_support/noise.hpp"

namespace corv::db {
namespace {

using namespace corv::db::testing;
using test_support::names_in;
using test_support::noise;

// Where the kills come: early in the first page, and further in. Every writer writes
// more than the last of them (an empty project is seven pages).
constexpr rlim_t kKillPoints[] = {1024, 8 * 1024, 20 * 1024};

// Runs the write in a child process that is killed with SIGKILL at the moment one of
// its writes takes a file past `at` bytes; answers whether it died that way.
bool killed_mid_write(const std::function<void()>& write, rlim_t at) {
  const pid_t child = ::fork();
  if (child == 0) {
    const struct rlimit limit{at, at};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    struct sigaction kill_now{};
    kill_now.sa_handler = [](int) { ::kill(::getpid(), SIGKILL); };
    ::sigaction(SIGXFSZ, &kill_now, nullptr);
    write();
    ::_exit(0);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return false;
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// The temporaries beside the folder's files, by size; their side files are not counted.
std::vector<std::uintmax_t> leftovers(const fs::path& folder, std::string_view suffix) {
  std::vector<std::uintmax_t> sizes;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().native().ends_with(suffix)) sizes.push_back(entry.file_size());
  }
  return sizes;
}

struct Writer {
  const char* name;
  const char* suffix;  // of its temporaries
  std::function<bool(const fs::path& source, const fs::path& target)>
      write;  // true when it succeeded
};

const Writer kWriters[] = {
    {"export", ".part",
     [](const fs::path& source, const fs::path& target) {
       OpenDb db = browse(source);
       return export_csv_file(db.connection.get(), "SELECT * FROM t", target, false, {})
           .has_value();
     }},
    {"plain copy", ".part",
     [](const fs::path& source, const fs::path& target) {
       OpenDb db = browse(source);
       return copy_as_plain_sqlite(db, target).has_value();
     }},
    {"new project", ".part",
     [](const fs::path&, const fs::path& target) {
       return create_project_file(target).has_value();
     }},
    {"workspace", ".tmp",
     [](const fs::path&, const fs::path& target) {
       const std::vector<SavedQuery> queries = {{"q", noise(512 * 1024)}};
       return write_workspace_file(target.native(), {}, queries, "0", "Quillet", std::nullopt)
           .has_value();
     }},
};

TEST(KilledWrites, LeaveTheOldFileWholeANewNameEmptyAndNothingPastTheNextWrite) {
  TempDir dir;
  const fs::path source = dir / "source.db";
  exec(source,
       "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT);"
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000)"
       " INSERT INTO t SELECT i, printf('%0100d', i) FROM n;");
  for (const Writer& writer : kWriters) {
    const fs::path folder = dir / writer.name;
    fs::create_directory(folder);
    const fs::path old = folder / "old";
    write_file(old, "old bytes\n");
    const fs::path fresh = folder / "new";

    for (const rlim_t at : kKillPoints) {
      ASSERT_TRUE(killed_mid_write([&] { writer.write(source, old); }, at)) << writer.name << at;
      EXPECT_EQ(read_file(old), "old bytes\n") << writer.name << at;
      ASSERT_TRUE(killed_mid_write([&] { writer.write(source, fresh); }, at)) << writer.name << at;
      EXPECT_FALSE(fs::exists(fs::symlink_status(fresh))) << writer.name << at;
      // Each kill came in the middle and left its temporary with something in it; each
      // killed write had first removed the one the kill before it left.
      const auto sizes = leftovers(folder, writer.suffix);
      EXPECT_EQ(sizes.size(), 2u) << writer.name << at;
      for (const auto size : sizes) EXPECT_GT(size, 0u) << writer.name << at;
    }

    // One more write to each target: no temporary of ours is left, side files included.
    EXPECT_TRUE(writer.write(source, old)) << writer.name;
    EXPECT_NE(read_file(old), "old bytes\n") << writer.name;
    EXPECT_TRUE(writer.write(source, fresh)) << writer.name;
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"new", "old"})) << writer.name;
  }
}

}  // namespace
}  // namespace corv::db
