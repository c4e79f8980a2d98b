/*
 * Tests replacing a chosen file through a temporary: check_target decides whether a name may be
 * written and how a refusal reads, PendingFile::create makes the temporary beside it, and commit
 * puts it in the chosen name's place. The replace helper runs those steps in order and turns each
 * outcome into a word or the refusal text, so cases compare as strings. Temporaries are named like
 * the chosen name plus ".pid-counter.part", which later tests rebuild through temporary_beside to
 * stage leftovers and names taken by others.
 */
#include "corv/posix/replacement.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "corv/posix/unique_fd.hpp"
#include "test_support/files.hpp"
#include "test_support/temp_dir.hpp"

namespace corv::posix {
namespace {

namespace fs = std::filesystem;
using test_support::names_in;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// One counter for the whole test binary; the skipping test reads its current value to learn the
// next name a write will try.
std::atomic<std::uint64_t> counter{0};
const TemporaryNaming kNaming{counter, ".part"};

// Three kinds of answer: "accepted", "os error" with the code for failures that are not refusals,
// or the refusal's own sentence.
std::string fault_of(const fs::path& chosen, const std::expected<Target, TargetError>& checked) {
  if (checked) return "accepted";
  if (!is_refusal(checked.error().fault)) return "os error " + std::to_string(checked.error().code);
  return target_refusal_text(chosen, checked.error());
}

// Writes the bytes through the rule and answers what it said.
std::string replace(const fs::path& chosen, std::string_view bytes,
                    std::span<const HeldName> held = {}) {
  // Check, create, write, commit, in that order; each stage answers with its own word, so a
  // failing case shows where it stopped.
  auto target = check_target(chosen, held);
  if (!target) return fault_of(chosen, target);
  auto pending = PendingFile::create(*target, kNaming, held);
  if (!pending) return "no temporary";
  // write returns -1 on error, which also differs from the size, so both a failure and a partial
  // write land here.
  if (::write(pending->fd(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    return "short write";
  auto done = pending->commit();
  // A refusal at commit, such as a name that appeared meanwhile, reads as the sentence; other
  // commit errors lose their code.
  if (!done)
    return is_refusal(done.error().fault) ? target_refusal_text(chosen, done.error()) : "os error";
  return "written";
}

TEST(CheckTarget, RefusesWhatIsNoOrdinaryFileAndWhatTheProgramHolds) {
  TempDir dir;
  const fs::path open = dir / "open.db";
  write_file(open, "held bytes");
  const fs::path hard = dir / "hard.db";
  // hard.db is the same file as the held open.db under another name, and is expected to be refused
  // as open.
  ASSERT_EQ(::link(open.c_str(), hard.c_str()), 0);
  const fs::path soft = dir / "soft.db";
  fs::create_symlink(open, soft);
  const fs::path kept = dir / "open.db.before-edit";
  write_file(kept, "kept bytes");
  fs::create_directory(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  fs::create_symlink(dir / "missing", dir / "dangling");
  // A link to itself cannot be resolved and is expected to read like a dangling link.
  fs::create_symlink(dir / "loop", dir / "loop");
  fs::create_symlink("/dev/null", dir / "device");
  fs::create_symlink(dir / "folder", dir / "to-folder");
  write_file(dir / "plain.csv", "old");
  fs::create_symlink(dir / "plain.csv", dir / "to-plain.csv");
  const fs::path kept_link = dir / "kept-link";
  ASSERT_EQ(::link(kept.c_str(), kept_link.c_str()), 0);
  // An empty owner marks a name held in its own right; the others belong to open.db. gone.db is
  // held though no file is there, and is still refused.
  const std::vector<HeldName> held = {
      {open, {}}, {kept, open}, {dir / "open.db-journal", open}, {dir / "gone.db", {}}};

  // A held name is named by its file name, with what it belongs to; the others by the
  // whole path ("X").
  const std::string open_here = "is open in Quillet. Close it first, or choose another name.";
  const auto belongs = [&](std::string_view name) {
    return std::string(name) + " belongs to open.db, which " + open_here;
  };
  struct Case {
    fs::path chosen;
    std::string said;
  };
  const Case cases[] = {
      {open, "open.db " + open_here},
      {hard, "hard.db " + open_here},
      {soft, "soft.db " + open_here},
      {kept, belongs("open.db.before-edit")},
      {kept_link, belongs("kept-link")},
      {dir / "open.db-journal", belongs("open.db-journal")},
      // The journal SQLite would use beside another name of the open file.
      {dir / "hard.db-journal", belongs("hard.db-journal")},
      {dir / "gone.db", "gone.db " + open_here},
      {dir / "folder", "X is a folder. Choose a file name."},
      {dir / "to-folder", "X is a folder. Choose a file name."},
      {dir / "fifo",
       "X is not an ordinary file (a pipe, a device or a socket). Choose another name."},
      {dir / "device",
       "X is not an ordinary file (a pipe, a device or a socket). Choose another name."},
      {dir / "dangling", "X is a link to a file that is not there. Choose another name."},
      {dir / "loop", "X is a link to a file that is not there. Choose another name."},
      {dir / "plain.csv", "accepted"},
      {dir / "new.csv", "accepted"},
      {dir / "open.db-journal2", "accepted"},
      {dir / "no-folder" / "new.csv", "accepted"},  // creating the temporary then fails
  };
  for (const auto& c : cases) {
    std::string said = fault_of(c.chosen, check_target(c.chosen, held));
    // Only texts that start with the whole path get the "X"; held names are spoken by their file
    // name and stay as they are.
    if (said.starts_with(c.chosen.string())) said.replace(0, c.chosen.string().size(), "X");
    EXPECT_EQ(said, c.said) << c.chosen;
  }

  // A link to an ordinary file is written through, in the folder of the file.
  const auto through = check_target(dir / "to-plain.csv", held);
  ASSERT_TRUE(through);
  // Compared in canonical form, since the target resolves the link to the file it names.
  EXPECT_EQ(through->file, fs::canonical(dir / "plain.csv"));
}

TEST(PendingFile, ReplacesOnlyWhenCommittedAndLeavesNothingBehind) {
  TempDir dir;
  const fs::path old = dir / "old.csv";
  write_file(old, "old bytes");
  ASSERT_EQ(::chmod(old.c_str(), 0600), 0);
  const fs::path link = dir / "link.csv";
  fs::create_symlink(old, link);

  // Dropped before the commit: the old file as it was, no temporary, no side files.
  {
    // The inner scope drops the pending file without a commit.
    auto pending = PendingFile::create(*check_target(old, {}), kNaming);
    ASSERT_TRUE(pending);
    ASSERT_EQ(::write(pending->fd(), "half", 4), 4);
    // A side file made by hand: the check below expects dropping the pending file to remove it
    // along with the temporary.
    write_file(pending->temporary().native() + "-journal", "j");
  }
  EXPECT_EQ(read_file(old), "old bytes");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"link.csv", "old.csv"}));

  // Written through the link: the link stays a link, the permissions stay.
  EXPECT_EQ(replace(link, "new bytes"), "written");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_file(old), "new bytes");
  struct stat st{};
  ASSERT_EQ(::stat(old.c_str(), &st), 0);
  // The replacement keeps the old file's 0600 permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"link.csv", "old.csv"}));

  // A free name that something takes meanwhile is not written over.
  const fs::path fresh = dir / "fresh.csv";
  auto target = check_target(fresh, {});
  ASSERT_TRUE(target);
  auto pending = PendingFile::create(*target, kNaming);
  ASSERT_TRUE(pending);
  // Another writer creates the name between create and commit; commit must refuse with Appeared
  // rather than rename over it.
  write_file(fresh, "theirs");
  const auto committed = pending->commit();
  ASSERT_FALSE(committed);
  EXPECT_EQ(committed.error().fault, TargetFault::Appeared);
  EXPECT_EQ(read_file(fresh), "theirs");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"fresh.csv", "link.csv", "old.csv"}));
}

// With pid 4242 and counter 3 the ending ".4242-3.part" is 12 bytes; temporary_beside allows 255
// minus 8 for "-journal", 247, so both 236- and 251-byte stems plus ".csv" are cut to 235 bytes
// before the ending.
TEST(PendingFile, WritesANameAsLongAsTheFileSystemAllows) {
  TempDir dir;
  // 255 bytes is the longest name a Linux file system takes: near it, the whole name
  // and the temporary's own ending after it do not fit.
  for (const std::size_t length : {240u, 255u}) {
    const fs::path chosen = dir / (std::string(length - 4, 'x') + ".csv");
    write_file(chosen, "old");
    EXPECT_EQ(replace(chosen, "new bytes"), "written") << length;
    EXPECT_EQ(read_file(chosen), "new bytes") << length;
    // Only the chosen name remains: the shortened temporary is gone.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{chosen.filename().string()}) << length;
    fs::remove(chosen);
    // Second pass: the name is free, so nothing is replaced.
    EXPECT_EQ(replace(chosen, "fresh"), "written") << length;
    EXPECT_EQ(read_file(chosen), "fresh") << length;
    fs::remove(chosen);
  }
}

TEST(PendingFile, SkipsATakenNameAndRemovesWhatAKilledRunLeft) {
  TempDir dir;
  const fs::path target = dir / "t.csv";
  const fs::path open = dir / "open.db";
  write_file(open, "held");
  // Names a write to t.csv would make: left by killed runs, so nobody holds them.
  const std::vector<std::string> left = {
      "t.csv.4242-0.part",     "t.csv.4242-0.part-journal",
      "t.csv.4242-0.part-wal", "t.csv.4242-0.part-shm",
      "t.csv.77-12.tmp",       "t.csv.4194304-18446744073709551615.part"};
  // Near misses of the naming, which are someone else's.
  const std::vector<std::string> theirs = {"t.csv.04242-0.part",
                                           "t.csv.4242-00.part",
                                           "t.csv.0-1.part",
                                           "t.csv.4242-0.part.bak",
                                           "t.csv.4242-0.partial",
                                           "t.csv.4242.part",
                                           "t.csv.4242-0.PART",
                                           "t.csv.-0.part",
                                           "t.csv.4242-.part",
                                           "xt.csv.4242-0.part",
                                           "t.csvx.4242-0.part",
                                           "t.csv.4242-1.part-journal",
                                           "t.csv.99999999999999999999-0.part",
                                           "other.csv.4242-0.part"};
  for (const auto& name : left) write_file(dir / name, "left");
  for (const auto& name : theirs) write_file(dir / name, "theirs");
  // What matches the naming but is a folder, a link, held by the program or locked by a
  // write that is still running stays as well.
  fs::create_directory(dir / "t.csv.5-0.part");
  write_file(dir / "elsewhere", "elsewhere");
  // O_NOFOLLOW makes the open fail on a link, so neither it nor its target is touched.
  fs::create_symlink(dir / "elsewhere", dir / "t.csv.6-0.part");
  write_file(dir / "t.csv.7-0.part", "held by name");
  // Shares open.db's file, which is held, and is expected to stay though its own name is not in
  // the list.
  ASSERT_EQ(::link(open.c_str(), (dir / "t.csv.8-0.part").c_str()), 0);
  const fs::path running = dir / "t.csv.9-0.part";
  write_file(running, "running");
  // own_temporary takes an open-file-description lock on byte 0; the sweep opens its own
  // description, whose lock attempt then fails, so the file is spared.
  auto lock = std::make_unique<UniqueFd>(::open(running.c_str(), O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(own_temporary(lock->get(), running));
  const std::vector<HeldName> held = {{open, {}}, {dir / "t.csv.7-0.part", open}};

  // The next name to be tried is taken as well: it is skipped, not reused.
  const fs::path taken = temporary_beside(target, ::getpid(), counter.load(), ".part");
  write_file(taken, "taken");
  auto taker = std::make_unique<UniqueFd>(::open(taken.c_str(), O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(own_temporary(taker->get(), taken));

  EXPECT_EQ(replace(target, "whole", held), "written");
  EXPECT_EQ(read_file(target), "whole");
  std::vector<std::string> kept = theirs;
  for (const char* name : {"t.csv", "open.db", "elsewhere", "t.csv.5-0.part", "t.csv.6-0.part",
                           "t.csv.7-0.part", "t.csv.8-0.part", "t.csv.9-0.part"}) {
    kept.emplace_back(name);
  }
  kept.push_back(taken.filename().string());
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(names_in(dir.path()), kept);
  EXPECT_EQ(read_file(running), "running");
  EXPECT_EQ(read_file(dir / "elsewhere"), "elsewhere");

  // Once their writes end, the next write to the target removes them.
  lock.reset();
  taker.reset();
  EXPECT_EQ(replace(target, "again", held), "written");
  EXPECT_FALSE(fs::exists(running));
  EXPECT_FALSE(fs::exists(taken));
}

TEST(PendingFile, AWriteRunningInAnotherProcessKeepsItsTemporary) {
  TempDir dir;
  const fs::path target = dir / "t.csv";
  write_file(target, "old");
  // ready tells the parent the child's temporary is written; go tells the child to commit.
  int ready[2];
  int go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    auto pending = PendingFile::create(*check_target(target, {}), kNaming);
    // Distinct exit codes show which step failed; _exit leaves the child without running the
    // parent's exit handlers.
    if (!pending || ::write(pending->fd(), "theirs", 6) != 6) ::_exit(2);
    char c = 0;
    if (::write(ready[1], "r", 1) != 1 || ::read(go[0], &c, 1) != 1) ::_exit(3);
    ::_exit(pending->commit() ? 0 : 1);
  }
  ASSERT_GT(child, 0);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  const auto theirs = names_in(dir.path());
  // t.csv and the child's temporary.
  ASSERT_EQ(theirs.size(), 2u);

  // Our write sweeps the folder, but the child's lock spares its temporary, and our own temporary
  // is gone after the commit.
  EXPECT_EQ(replace(target, "ours", {}), "written");
  EXPECT_EQ(names_in(dir.path()), theirs);
  ASSERT_EQ(::write(go[1], "g", 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "their commit failed";
  // The child commits last, so its bytes win.
  EXPECT_EQ(read_file(target), "theirs");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"t.csv"});
  for (const int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
}

}  // namespace
}  // namespace corv::posix
