#include "corv/posix/replacement.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_support/files.hpp"
#include "test_support/temp_dir.hpp"

namespace corv::posix {
namespace {

namespace fs = std::filesystem;
using test_support::names_in;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

std::atomic<std::uint64_t> counter{0};
const TemporaryNaming kNaming{counter, ".part"};

std::string fault_of(const std::expected<Target, TargetError>& checked) {
  if (checked) return "accepted";
  if (!is_refusal(checked.error().fault)) return "os error " + std::to_string(checked.error().code);
  return target_refusal_text("X", checked.error().fault);
}

// Writes the bytes through the rule and answers what it said.
std::string replace(const fs::path& chosen, std::string_view bytes,
                    std::span<const fs::path> held = {}) {
  auto target = check_target(chosen, held);
  if (!target) return fault_of(target);
  auto pending = PendingFile::create(*target, kNaming);
  if (!pending) return "no temporary";
  if (::write(pending->fd(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    return "short write";
  auto done = pending->commit();
  if (!done)
    return is_refusal(done.error().fault) ? target_refusal_text("X", done.error().fault)
                                          : "os error";
  return "written";
}

TEST(CheckTarget, RefusesWhatIsNoOrdinaryFileAndWhatTheProgramHolds) {
  TempDir dir;
  const fs::path open = dir / "open.db";
  write_file(open, "held bytes");
  const fs::path hard = dir / "hard.db";
  ASSERT_EQ(::link(open.c_str(), hard.c_str()), 0);
  const fs::path soft = dir / "soft.db";
  fs::create_symlink(open, soft);
  const fs::path kept = dir / "open.db.before-edit";
  write_file(kept, "kept bytes");
  fs::create_directory(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  fs::create_symlink(dir / "missing", dir / "dangling");
  fs::create_symlink(dir / "loop", dir / "loop");
  fs::create_symlink("/dev/null", dir / "device");
  fs::create_symlink(dir / "folder", dir / "to-folder");
  write_file(dir / "plain.csv", "old");
  fs::create_symlink(dir / "plain.csv", dir / "to-plain.csv");
  const std::vector<fs::path> held = {open, kept, dir / "gone.db"};

  struct Case {
    fs::path chosen;
    std::string said;
  };
  const Case cases[] = {
      {open, "X is open in Quillet. Close it first, or choose another name."},
      {hard, "X is open in Quillet. Close it first, or choose another name."},
      {soft, "X is open in Quillet. Close it first, or choose another name."},
      {kept, "X is open in Quillet. Close it first, or choose another name."},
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
      {dir / "no-folder" / "new.csv", "accepted"},  // creating the temporary then fails
  };
  for (const auto& c : cases) EXPECT_EQ(fault_of(check_target(c.chosen, held)), c.said) << c.chosen;

  // A link to an ordinary file is written through, in the folder of the file.
  const auto through = check_target(dir / "to-plain.csv", held);
  ASSERT_TRUE(through);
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
    auto pending = PendingFile::create(*check_target(old, {}), kNaming);
    ASSERT_TRUE(pending);
    ASSERT_EQ(::write(pending->fd(), "half", 4), 4);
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
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"link.csv", "old.csv"}));

  // A free name that something takes meanwhile is not written over.
  const fs::path fresh = dir / "fresh.csv";
  auto target = check_target(fresh, {});
  ASSERT_TRUE(target);
  auto pending = PendingFile::create(*target, kNaming);
  ASSERT_TRUE(pending);
  write_file(fresh, "theirs");
  const auto committed = pending->commit();
  ASSERT_FALSE(committed);
  EXPECT_EQ(committed.error().fault, TargetFault::Appeared);
  EXPECT_EQ(read_file(fresh), "theirs");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"fresh.csv", "link.csv", "old.csv"}));
}

TEST(PendingFile, WritesANameAsLongAsTheFileSystemAllows) {
  TempDir dir;
  // 255 bytes is the longest name a Linux file system takes: near it, the whole name
  // and the temporary's own ending after it do not fit.
  for (const std::size_t length : {240u, 255u}) {
    const fs::path chosen = dir / (std::string(length - 4, 'x') + ".csv");
    write_file(chosen, "old");
    EXPECT_EQ(replace(chosen, "new bytes"), "written") << length;
    EXPECT_EQ(read_file(chosen), "new bytes") << length;
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{chosen.filename().string()}) << length;
    fs::remove(chosen);
    EXPECT_EQ(replace(chosen, "fresh"), "written") << length;
    EXPECT_EQ(read_file(chosen), "fresh") << length;
    fs::remove(chosen);
  }
}

TEST(PendingFile, SkipsATemporaryLeftByAKilledRun) {
  TempDir dir;
  const fs::path target = dir / "t.csv";
  const std::uint64_t next = counter.load();
  const fs::path stale = temporary_beside(target, ::getpid(), next, ".part");
  EXPECT_EQ(stale.filename().string(),
            "t.csv." + std::to_string(::getpid()) + "-" + std::to_string(next) + ".part");
  write_file(stale, "left by a killed run");
  EXPECT_EQ(replace(target, "whole"), "written");
  EXPECT_EQ(read_file(target), "whole");
  EXPECT_EQ(read_file(stale), "left by a killed run");
}

}  // namespace
}  // namespace corv::posix
