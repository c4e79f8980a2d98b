// Every command that writes where a person chose in a save dialog, against every
// target that must not be destroyed: the files open in the program, what is no
// ordinary file, and writes that fail part-way.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "db_fixtures.hpp"
#include "test_support/noise.hpp"
#include "test_support/scratch_disk.hpp"

namespace quillet {
namespace {

using namespace quillet::testing;
using test_support::noise;
using test_support::ScratchDisk;

std::string os_text(int code) {
  return std::generic_category().message(code) + " (os error " + std::to_string(code) + ")";
}

std::string refused(const fs::path& target, std::string_view rest) {
  return target.string() + std::string(rest);
}

// A held name is named by its file name: an open file's own, or one that belongs to it.
const std::string kOpen = "is open in Quillet. Close it first, or choose another name.";
std::string open_in_quillet(const fs::path& chosen) {
  return chosen.filename().string() + " " + kOpen;
}
std::string belongs_to(const fs::path& chosen, const fs::path& open) {
  return chosen.filename().string() + " belongs to " + open.filename().string() + ", which " +
         kOpen;
}
const std::string kFolder = " is a folder. Choose a file name.";
const std::string kNotRegular =
    " is not an ordinary file (a pipe, a device or a socket). Choose another name.";
const std::string kNoFile = " is a link to a file that is not there. Choose another name.";

// Names and kinds of everything in a folder, its subfolders included: the same before
// and after a failed write means nothing was left behind and nothing replaced.
std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const auto status = fs::symlink_status(it->path());
    std::string line = fs::relative(it->path(), folder).string() + " " +
                       std::to_string(static_cast<int>(status.type()));
    if (fs::is_regular_file(status)) {
      const std::string bytes = read_file(it->path());
      line += " " + std::to_string(bytes.size()) + " bytes, hash " +
              std::to_string(std::hash<std::string>{}(bytes));
    }
    out.push_back(std::move(line));
  }
  std::sort(out.begin(), out.end());
  return out;
}

struct Writer {
  const char* command;
  std::string args;
  // The sentence when the system refuses to make the temporary.
  std::function<std::string(const fs::path&, int)> os_sentence;
  // The sentence when the disk fills.
  std::string full_disk;
  // When the writer runs a statement: how to make it fail part-way, and its sentence.
  std::function<void()> fail_statement;
  std::string statement_failure;
};

class ChosenTargets : public DbCommands {
 protected:
  void SetUp() override {
    source = dir / "source.db";
    exec(source,
         "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT);"
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)"
         " INSERT INTO t SELECT i, printf('%0100d', i) FROM n;");
    other = dir / "other.db";
    exec(other, "CREATE TABLE o (a); INSERT INTO o VALUES ('kept');");
    choose("a", source);
    open("a");
    choose("b", other);
    open("b");
    result_of("enable_editing", R"({"id":"b","force":false})");
    ASSERT_TRUE(fs::exists(sibling(other, ".before-edit")));
  }

  void answer_with(const fs::path& chosen) {
    host.show_dialog = [chosen](desktop::DialogRequest, desktop::DialogSender sender) {
      sender.send(chosen);
    };
  }

  std::vector<Writer> writers() {
    const auto could_not = [](const fs::path& target, int code) {
      return target.string() + " could not be written: " + os_text(code);
    };
    const std::string queries =
        R"({"queries":[{"title":"q","sql":")" + noise(64 * 1024) + R"("}]})";
    return {
        {"export_csv",
         R"({"id":"a","sql":"SELECT id, CASE WHEN id = 1000 THEN abs(-9223372036854775808) ELSE name END FROM t","suggested":"t.csv","wkt":false})",
         [](const fs::path&, int code) { return os_text(code); }, os_text(ENOSPC), [] {},
         "integer overflow"},
        {"save_workspace", queries,
         [](const fs::path& target, int code) {
           return "cannot write " + target.string() + ": " + os_text(code);
         },
         os_text(ENOSPC), nullptr, ""},
        {"new_project", "{}", could_not, "database or disk is full", nullptr, ""},
        {"save_as_sqlite", R"({"id":"a","suggested":"copy.sqlite"})", could_not,
         "database or disk is full",
         [this] {
           // The copy is stopped part-way, as a statement that fails among its rows.
           progress_calls = 0;
           auto open = host.maps.open.lock();
           sqlite3_progress_handler(
               open.find("a")->connection.get(), 100,
               [](void* calls) { return ++*static_cast<int*>(calls) > 50 ? 1 : 0; },
               &progress_calls);
         },
         "interrupted"},
    };
  }

  // The export exports without a failing row when the statement is not under test.
  static std::string plain(const Writer& writer) {
    if (std::string_view(writer.command) != "export_csv") return writer.args;
    return R"({"id":"a","sql":"SELECT * FROM t","suggested":"t.csv","wkt":false})";
  }

  // Runs the writer onto the chosen path and checks that it failed with the sentence,
  // that the open files and the target's folder are as they were.
  void expect_refusal(const Writer& writer, const std::string& args, const fs::path& chosen,
                      const std::string& sentence, const std::string& label) {
    const fs::path folder = chosen.parent_path();
    const auto before = listing(folder);
    const auto held = std::vector<std::string>{read_file(source), read_file(other),
                                               read_file(sibling(other, ".before-edit"))};
    answer_with(chosen);
    EXPECT_EQ(error_of(writer.command, args), sentence) << writer.command << " onto " << label;
    EXPECT_EQ(listing(folder), before) << writer.command << " onto " << label;
    const auto after = std::vector<std::string>{read_file(source), read_file(other),
                                                read_file(sibling(other, ".before-edit"))};
    EXPECT_TRUE(after == held) << writer.command << " onto " << label << " changed an open file";
  }

  fs::path source;
  fs::path other;
  int progress_calls = 0;
};

TEST_F(ChosenTargets, NothingChosenInASaveDialogIsDestroyed) {
  const fs::path hard = dir / "hard-link.db";
  ASSERT_EQ(::link(other.c_str(), hard.c_str()), 0);
  fs::create_directory(dir / "folder");
  write_file(dir / "folder" / "inside.txt", "in the folder");
  ASSERT_EQ(::mkfifo((dir / "pipe.csv").c_str(), 0644), 0);
  fs::create_symlink(dir / "nowhere" / "gone.csv", dir / "dangling.csv");
  write_file(dir / "old.csv", "old bytes\n");

  struct Case {
    const char* label;
    fs::path chosen;
    std::string sentence;
  };
  const Case cases[] = {
      {"the open database", other, open_in_quillet(other)},
      {"its before-edit copy", sibling(other, ".before-edit"),
       belongs_to(sibling(other, ".before-edit"), other)},
      {"a hard link to it", hard, open_in_quillet(hard)},
      {"a folder", dir / "folder", refused(dir / "folder", kFolder)},
      {"a pipe", dir / "pipe.csv", refused(dir / "pipe.csv", kNotRegular)},
      {"a link to nothing", dir / "dangling.csv", refused(dir / "dangling.csv", kNoFile)},
  };
  for (const Writer& writer : writers()) {
    for (const auto& c : cases)
      expect_refusal(writer, plain(writer), c.chosen, c.sentence, c.label);
    if (writer.fail_statement) {
      writer.fail_statement();
      expect_refusal(writer, writer.args, dir / "old.csv", writer.statement_failure,
                     "a file, failing part-way");
      writer.fail_statement();
      expect_refusal(writer, writer.args, dir / "new.csv", writer.statement_failure,
                     "a new name, failing part-way");
      sqlite3_progress_handler(host.maps.open.lock().find("a")->connection.get(), 0, nullptr,
                               nullptr);
    }
  }
  // The source of a copy or an export is open too.
  answer_with(source);
  EXPECT_EQ(error_of("export_csv",
                     R"({"id":"a","sql":"SELECT * FROM t","suggested":"t.csv","wkt":false})"),
            open_in_quillet(source));
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

// SQLite reads, and may delete, a side file it did not make: a name it would use is
// held even while nothing is there.
TEST_F(ChosenTargets, TheSideNamesOfAnOpenFileAreHeldWhetherOrNotTheyAreThere) {
  // `other` is open with editing on, so its copy before editing is there; `source` has none.
  const fs::path twin = dir / "twin.db";
  fs::create_directory_symlink(dir.path(), dir / "folder-link");
  ASSERT_EQ(::link(source.c_str(), twin.c_str()), 0);
  std::vector<fs::path> made;
  auto present = [&](const fs::path& file) {
    if (!fs::exists(file)) {
      write_file(file, "");
      made.push_back(file);
    }
    return file;
  };
  auto linked = [&](const fs::path& name, const fs::path& to, bool hard) {
    if (hard)
      EXPECT_EQ(::link(to.c_str(), name.c_str()), 0) << name;
    else
      fs::create_symlink(to, name);
    return name;
  };
  struct Case {
    std::string label;
    fs::path chosen;
    fs::path open;  // the open file it belongs to
  };
  const Case cases[] = {
      {"a journal that is there", present(sibling(other, "-journal")), other},
      {"a journal that is not", sibling(source, "-journal"), source},
      {"a log that is there", present(sibling(other, "-wal")), other},
      {"a log that is not", sibling(source, "-wal"), source},
      {"a shared index that is there", present(sibling(other, "-shm")), other},
      {"a shared index that is not", sibling(source, "-shm"), source},
      {"a copy before editing that is there", sibling(other, ".before-edit"), other},
      {"a copy before editing that is not", sibling(source, ".before-edit"), source},
      {"the journal of the copy before editing", sibling(other, ".before-edit-journal"), other},
      // The name the copy is written under before it takes its own.
      {"the temporary of a copy before editing", sibling(source, ".before-edit.part"), source},
      {"a temporary of a copy before editing that is there",
       present(sibling(other, ".before-edit.part")), other},
      {"the journal of that temporary", sibling(other, ".before-edit.part-journal"), other},
      {"a hard link to a journal that is there",
       linked(dir / "hard.csv", sibling(other, "-journal"), true), other},
      {"the journal of a hard link to the open file", sibling(twin, "-journal"), source},
      {"a link to a log that is there", linked(dir / "soft.csv", sibling(other, "-wal"), false),
       other},
      {"a link to a journal that is not",
       linked(dir / "dangling-journal.csv", sibling(source, "-journal"), false), source},
      {"a link, through a linked folder, to a log that is not",
       linked(dir / "through.csv", dir / "folder-link" / "source.db-wal", false), source},
  };
  for (const Writer& writer : writers()) {
    for (const auto& c : cases) {
      expect_refusal(writer, plain(writer), c.chosen, belongs_to(c.chosen, c.open), c.label);
    }
  }
  for (const auto& file : made) fs::remove(file);

  // A name beside them that nobody holds is written.
  for (const Writer& writer : writers()) {
    for (const char* ending : {".before-edit.part2", "-journal.csv", ".before-edit.partial"}) {
      const fs::path free = sibling(other, ending);
      answer_with(free);
      EXPECT_TRUE(call(writer.command, plain(writer)).ok) << writer.command << " onto " << free;
      EXPECT_TRUE(fs::is_regular_file(free)) << writer.command << " onto " << free;
      fs::remove(free);
    }
  }
}

// A folder at a side name would stop SQLite from ever writing the open file again: no
// writer makes one, nor any folder on the way to a name it then refuses.
TEST_F(ChosenTargets, NoFolderIsMadeAtAHeldNameOrOnTheWayToOne) {
  const fs::path journal = sibling(other, "-journal");
  struct Case {
    const char* label;
    fs::path chosen;
    fs::path held;  // what the workspace names as held
    fs::path open;  // the open file it belongs to
  };
  const Case cases[] = {
      {"into the journal's name", journal / "ws.out", journal, other},
      {"deep under the journal's name", journal / "a" / "b" / "ws.out", journal, other},
      {"back out of a new folder onto the journal", dir / "nosuch" / ".." / journal.filename(),
       journal, other},
      {"back out of two new folders onto the log",
       dir / "n1" / "n2" / ".." / ".." / sibling(source, "-wal").filename(),
       sibling(source, "-wal"), source},
      {"into the copy before editing of a file not yet edited",
       sibling(source, ".before-edit") / "ws.out", sibling(source, ".before-edit"), source},
      {"into the temporary of a copy before editing",
       sibling(source, ".before-edit.part") / "ws.out", sibling(source, ".before-edit.part"),
       source},
  };
  for (const Writer& writer : writers()) {
    const bool makes_folders = std::string_view(writer.command) == "save_workspace";
    for (const auto& c : cases) {
      const auto before = listing(dir.path());
      answer_with(c.chosen);
      const std::string expected =
          makes_folders ? belongs_to(c.held, c.open) : writer.os_sentence(c.chosen, ENOENT);
      EXPECT_EQ(error_of(writer.command, plain(writer)), expected)
          << writer.command << " " << c.label;
      EXPECT_EQ(listing(dir.path()), before) << writer.command << " " << c.label;
    }
  }
  // The open file still takes its edits.
  result_of("stage_change", R"({"id":"b","change":{"Insert":{"table":"o","columns":["a"],)"
                            R"("values":[{"type":"Text","value":"added"}]}}})");
  result_of("apply_changes", R"({"id":"b"})");
  EXPECT_EQ(test_support::column_texts(other, "SELECT a FROM o ORDER BY rowid"),
            (std::vector<std::string>{"kept", "added"}));
  result_of("close_database", R"({"id":"b"})");
  open("b", true);

  // A folder that is free is made, and a workspace written into it; one that `..` only
  // passes through is not.
  answer_with(dir / "made" / "deeper" / "ws.quil");
  EXPECT_TRUE(call("save_workspace", plain(writers()[1])).ok);
  EXPECT_TRUE(fs::is_regular_file(dir / "made" / "deeper" / "ws.quil"));
  answer_with(dir / "passed" / ".." / "beside.quil");
  EXPECT_TRUE(call("save_workspace", plain(writers()[1])).ok);
  EXPECT_TRUE(fs::is_regular_file(dir / "beside.quil"));
  EXPECT_FALSE(fs::exists(dir / "passed"));
}

// What is held is the file as it was opened: a link re-pointed since, or a move, changes
// nothing of it.
TEST_F(ChosenTargets, TheHeldNamesAreThoseOfTheFileAsItWasOpened) {
  // Reached through a link that now leads to another file.
  const fs::path reached = dir / "current.db";
  const fs::path was = dir / "was.db";
  const fs::path now = dir / "now.db";
  exec(was, "CREATE TABLE w (a); INSERT INTO w VALUES (1);");
  exec(now, "CREATE TABLE n (a);");
  fs::create_symlink(was, reached);
  choose("l", reached);
  open("l", true);
  fs::remove(reached);
  fs::create_symlink(now, reached);
  // Moved to another name.
  const fs::path opened = dir / "opened.db";
  const fs::path moved = dir / "moved.db";
  exec(opened, "CREATE TABLE m (a); INSERT INTO m VALUES (1);");
  choose("m", opened);
  open("m", true);
  fs::rename(opened, moved);

  // What belongs to a file is said to belong to it by the name it was opened by, the
  // one the page shows.
  struct Case {
    std::string label;
    fs::path chosen;
    std::string sentence;
  };
  const Case cases[] = {
      {"the file the re-pointed link led to", was, open_in_quillet(was)},
      {"its journal", sibling(was, "-journal"), belongs_to(sibling(was, "-journal"), reached)},
      {"its log", sibling(was, "-wal"), belongs_to(sibling(was, "-wal"), reached)},
      {"its shared index", sibling(was, "-shm"), belongs_to(sibling(was, "-shm"), reached)},
      {"its copy before editing", sibling(was, ".before-edit"),
       belongs_to(sibling(was, ".before-edit"), reached)},
      {"the moved file under its new name", moved, open_in_quillet(moved)},
      {"the journal SQLite names after the old name", sibling(opened, "-journal"),
       belongs_to(sibling(opened, "-journal"), opened)},
      {"the log SQLite names after the old name", sibling(opened, "-wal"),
       belongs_to(sibling(opened, "-wal"), opened)},
      {"the old name itself", opened, open_in_quillet(opened)},
      // The person opened it by this name, wherever the link leads now.
      {"the re-pointed link", reached, open_in_quillet(reached)},
  };
  const auto held_bytes = [&] { return std::vector{read_file(was), read_file(moved)}; };
  const auto before = held_bytes();
  for (const Writer& writer : writers()) {
    for (const auto& c : cases)
      expect_refusal(writer, plain(writer), c.chosen, c.sentence, c.label);
  }
  EXPECT_EQ(held_bytes(), before);
}

TEST_F(ChosenTargets, AReadOnlyFolderOrAFullDiskLeavesTheOldFile) {
  std::string why_not;
  // As root, permissions do not stop a write; a read-only disk does.
  const bool root = ::geteuid() == 0;
  const fs::path locked = dir / "locked";
  std::unique_ptr<ScratchDisk> read_only;
  if (root) {
    read_only = ScratchDisk::mount_at(locked, 1 << 20, why_not);
    if (!read_only) GTEST_SKIP() << why_not;
  }
  fs::create_directories(locked);
  write_file(locked / "old.csv", "old bytes\n");
  if (root) {
    ASSERT_TRUE(read_only->make_read_only());
  } else {
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  }
  const int code = root ? EROFS : EACCES;
  for (const Writer& writer : writers()) {
    expect_refusal(writer, plain(writer), locked / "old.csv",
                   writer.os_sentence(locked / "old.csv", code), "a read-only folder");
    expect_refusal(writer, plain(writer), locked / "new.csv",
                   writer.os_sentence(locked / "new.csv", code),
                   "a new name in a read-only folder");
  }

  const fs::path small = dir / "small";
  auto full = ScratchDisk::mount_at(small, 1 << 20, why_not);
  if (!full) GTEST_SKIP() << why_not;
  write_file(small / "old.csv", "old bytes\n");
  ASSERT_TRUE(full->fill_leaving(4096));
  for (const Writer& writer : writers()) {
    expect_refusal(writer, plain(writer), small / "old.csv", writer.full_disk,
                   "a file on a full disk");
    expect_refusal(writer, plain(writer), small / "new.csv", writer.full_disk,
                   "a new name on a full disk");
  }
}

TEST_F(ChosenTargets, ALinkToAFileIsWrittenThroughAndStaysALink) {
  for (const Writer& writer : writers()) {
    const fs::path file = dir / (std::string(writer.command) + ".out");
    write_file(file, "old bytes\n");
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    const fs::path link = dir / (std::string(writer.command) + ".link");
    fs::create_symlink(file, link);
    answer_with(link);
    EXPECT_TRUE(call(writer.command, plain(writer)).ok) << writer.command;
    EXPECT_TRUE(fs::is_symlink(link)) << writer.command;
    EXPECT_NE(read_file(file), "old bytes\n") << writer.command;
    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << writer.command << " kept the permissions";
  }
}

}  // namespace
}  // namespace quillet
