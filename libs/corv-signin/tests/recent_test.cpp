/*
 * Checks the recent-documents store through record_recent, read_recent, state_folder and
 * rfc3339_instant, against files on disk. The fixture points all three state variables into a
 * fresh temporary folder, so the quillet store lands at local/Corvane/recent/quillet.jsonl there.
 * Each test either records through the library or writes store lines by hand, then reads them
 * back. Together the tests pin down the line format, the escaping of non-UTF-8 paths, compaction
 * past the line and size limits, and the merge of per-application files with forget lines. They
 * also cover the refusal of stores that are not plain files.
 */
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "corv/signin/recent.hpp"
#include "corv/signin/state_folder.hpp"
#include "test_support/environment.hpp"
#include "test_support/files.hpp"
#include "test_support/memory.hpp"

namespace corv::signin {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedEnvironment;

class Recent : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "corv-signin-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, which is why the string's own buffer is passed.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    env_.set("LOCALAPPDATA", (root_ / "local").string());
    env_.set("XDG_STATE_HOME", (root_ / "state").string());
    env_.set("HOME", (root_ / "home").string());
    // A one-byte regular file, since the tests expect a missing file to be refused.
    document_ = root_ / "roads.gpkg";
    std::ofstream(document_) << "x";
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path store() const { return root_ / "local" / "Corvane" / "recent" / "quillet.jsonl"; }
  // getline drops each newline, so a final newline adds no element, while a blank line inside the
  // file does.
  std::vector<std::string> lines() const {
    std::ifstream in(store(), std::ios::binary);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  std::string text() const { return test_support::read_file(store()); }
  // Path and title are spliced in unescaped, so callers pass only text that needs no JSON
  // escaping.
  static std::string line_for(const std::string& path, const std::string& title = "t") {
    return R"({"app":"quillet","path":")" + path + R"(","title":")" + title +
           R"(","opened":"2025-03-01T09:15:42Z"})";
  }

  ScopedEnvironment env_;
  fs::path root_;
  fs::path document_;
};

TEST_F(Recent, TheStateFolderComesFromTheFirstVariableSet) {
  struct Case {
    std::optional<std::string> local, state, home;
    std::optional<fs::path> folder;
  };
  // An empty value counts as unset, and a relative XDG_STATE_HOME is passed over, so both fall
  // through to HOME/.local/state.
  const Case cases[] = {
      {"/l", "/s", "/h", fs::path("/l/Corvane")},
      {std::nullopt, "/s", "/h", fs::path("/s/Corvane")},
      {"", "/s", "/h", fs::path("/s/Corvane")},
      {std::nullopt, "relative", "/h", fs::path("/h/.local/state/Corvane")},
      {std::nullopt, std::nullopt, "/h", fs::path("/h/.local/state/Corvane")},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, "", "", std::nullopt},
  };
  for (const auto& c : cases) {
    env_.set("LOCALAPPDATA", c.local);
    env_.set("XDG_STATE_HOME", c.state);
    env_.set("HOME", c.home);
    EXPECT_EQ(state_folder(), c.folder);
  }
  // The last case leaves no usable variable set, so recording has nowhere to write.
  EXPECT_EQ(record_recent("quillet", document_, "roads.gpkg").error(),
            "Corvane has no state directory for recent files");
}

TEST_F(Recent, OneCompactLinePerRecord) {
  const fs::path link = root_ / "link.gpkg";
  fs::create_symlink(document_, link);
  // The link must be stored as its canonical target. The title must be trimmed of spaces, the
  // no-break space and the tab, with its quotes escaped.
  ASSERT_TRUE(record_recent("quillet", link, " \xC2\xA0 roads \"main\".gpkg\t ").has_value());
  const auto all = lines();
  ASSERT_EQ(all.size(), 1u);
  const std::regex form(
      R"re(\{"app":"quillet","path":"([^"]*)","title":"roads \\"main\\".gpkg","opened":"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"\})re");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(all[0], m, form)) << all[0];
  EXPECT_EQ(m[1].str(), fs::canonical(document_).string());
  EXPECT_TRUE(text().ends_with("}\n"));
}

TEST_F(Recent, APathThatIsNoTextIsKeptWholeBesideTheTextEveryReaderHas) {
  const fs::path odd = root_ / "caf\xC3\xA9 \xFF 100%.db";
  const fs::path twin = root_ / "caf\xC3\xA9 \xFE 100%.db";  // the same text, other bytes
  for (const auto& f : {odd, twin}) std::ofstream(f) << "x";
  ASSERT_TRUE(record_recent("quillet", odd, "odd").has_value());
  ASSERT_TRUE(record_recent("quillet", twin, "twin").has_value());
  // Both file names hold one byte that is not UTF-8, so their text forms match: that byte becomes
  // U+FFFD, encoded EF BF BD.
  const std::string text = (fs::canonical(root_) / "caf\xC3\xA9 \xEF\xBF\xBD 100%.db").string();
  // The exact bytes go into path_bytes with percent escapes: 0xFF becomes %FF and the literal
  // percent sign %25, while the é is left as it is.
  const auto first = lines().at(0);
  // A reader that knows only the four members reads a line whose path is text.
  EXPECT_EQ(first, R"({"app":"quillet","path":")" + text + R"(","title":"odd","opened":")" +
                       nlohmann::json::parse(first)["opened"].get<std::string>() +
                       R"(","path_bytes":")" + fs::canonical(root_).string() +
                       R"(/caf)"
                       "\xC3\xA9"
                       R"( %FF 100%25.db"})");

  // Read back through path_bytes, the two documents stay distinct, although their path text is the
  // same.
  std::set<std::string> read;
  for (const auto& e : read_recent()) read.insert(e.path);
  EXPECT_EQ(read,
            (std::set<std::string>{fs::canonical(odd).native(), fs::canonical(twin).native()}));

  // Bytes that do not read as the path text, or that are no escapes, are passed over.
  const std::string opened = R"(","title":"t","opened":"2025-03-01T09:15:42Z","path_bytes":")";
  // /a has path_bytes /b, which does not match its text, so the text is used. /c ends in the
  // incomplete escape %F and keeps its text. /d's lower-case %ff decodes to byte 0xFF.
  std::ofstream(store(), std::ios::binary) << R"({"app":"quillet","path":"/a)" + opened +
                                                  R"(/b"})"
                                                  "\n"
                                           << R"({"app":"quillet","path":"/c)"
                                              "\xEF\xBF\xBD" +
                                                  opened +
                                                  R"(/c%F"})"
                                                  "\n"
                                           << R"({"app":"quillet","path":"/d)"
                                              "\xEF\xBF\xBD" +
                                                  opened +
                                                  R"(/d%ff"})"
                                                  "\n";
  read.clear();
  for (const auto& e : read_recent()) read.insert(e.path);
  EXPECT_EQ(read, (std::set<std::string>{"/a", "/c\xEF\xBF\xBD", "/d\xFF"}));

  // The launcher forgets a path by its text.
  std::ofstream(root_ / "local" / "Corvane" / "recent" / "tambry.jsonl")
      << R"({"path":"/d)"
         "\xEF\xBF\xBD"
         R"(","forget":"2025-03-01T09:15:42Z"})"
         "\n";
  // The forget line names the text form, /d plus U+FFFD, stamped at the very instant the entry was
  // opened. It still removes the entry read as /d followed by byte 0xFF.
  read.clear();
  for (const auto& e : read_recent()) read.insert(e.path);
  EXPECT_EQ(read, (std::set<std::string>{"/a", "/c\xEF\xBF\xBD"}));
}

// kMostLines further records push the store past its limit. Compaction leaves one line per path,
// and reading lists the newest first.
TEST_F(Recent, CompactionKeepsThePathsThatAreNoText) {
  const fs::path odd = root_ / "odd\xFF.db";
  std::ofstream(odd) << "x";
  ASSERT_TRUE(record_recent("quillet", odd, "odd").has_value());
  for (std::size_t i = 0; i < kMostLines; ++i)
    ASSERT_TRUE(record_recent("quillet", document_, "roads").has_value());
  ASSERT_EQ(lines().size(), 2u);
  std::vector<std::string> read;
  for (const auto& e : read_recent()) read.push_back(e.path);
  EXPECT_EQ(read, (std::vector<std::string>{fs::canonical(document_).native(),
                                            fs::canonical(odd).native()}));
}

TEST_F(Recent, InvalidRequestsWriteNothing) {
  const fs::path folder = root_ / "folder";
  fs::create_directory(folder);
  // Refused: a missing file, a folder and a device for quillet, an unknown or differently cased
  // application name, and a plain file for satchel.
  const std::pair<const char*, fs::path> cases[] = {
      {"quillet", root_ / "missing.db"},
      {"quillet", folder},
      {"quillet", "/dev/null"},
      {"unknown", document_},
      {"QUILLET", document_},
      {"satchel", document_},
  };
  for (const auto& [app, path] : cases) {
    EXPECT_EQ(record_recent(app, path, "x").error(), "Corvane refused an invalid recent document")
        << app << " " << path;
  }
  // A refusal must not even create the store.
  EXPECT_FALSE(fs::exists(root_ / "local" / "Corvane" / "recent" / "quillet.jsonl"));
  // The one application that records folders.
  ASSERT_TRUE(record_recent("satchel", folder, "folder").has_value());
  EXPECT_TRUE(fs::exists(root_ / "local" / "Corvane" / "recent" / "satchel.jsonl"));
}

TEST_F(Recent, TheFileIsCompactedOnlyPastTwoHundredLines) {
  fs::create_directories(store().parent_path());
  std::string seeded;
  // Paths cycle through /p/0 to /p/59, so the seeded lines repeat each path several times.
  for (int i = 0; i < 198; ++i) seeded += line_for("/p/" + std::to_string(i % 60)) + "\n";
  seeded += "\n";  // a blank line counts
  std::ofstream(store(), std::ios::binary) << seeded;
  ASSERT_EQ(lines().size(), 199u);

  ASSERT_TRUE(record_recent("quillet", document_, "roads").has_value());
  EXPECT_EQ(lines().size(), 200u) << "200 lines stay as they are";

  // This record makes 201 lines, which starts compaction down to 50.
  ASSERT_TRUE(record_recent("quillet", document_, "roads again").has_value());
  const auto kept = lines();
  ASSERT_EQ(kept.size(), 50u);
  // One line per path, each the path's last, in their old order: the document last.
  const auto last = nlohmann::json::parse(kept.back());
  EXPECT_EQ(last["title"], "roads again");
  std::set<std::string> paths;
  for (const auto& line : kept) {
    auto entry = nlohmann::json::parse(line);
    EXPECT_TRUE(paths.insert(entry["path"].get<std::string>()).second) << line;
  }
  // The 49 before it are the last 49 distinct paths of the seeded lines, in order.
  std::vector<std::string> expected;
  for (int i = 198 - 49; i < 198; ++i) expected.push_back("/p/" + std::to_string(i % 60));
  for (std::size_t i = 0; i < 49; ++i) {
    EXPECT_EQ(nlohmann::json::parse(kept[i])["path"], expected[i]) << i;
  }
  // No temporary file is left behind.
  EXPECT_FALSE(fs::exists(store().string() + "." + std::to_string(::getpid()) + ".part"));
}

TEST_F(Recent, CompactionDropsLinesThatAreNoEntries) {
  fs::create_directories(store().parent_path());
  // Kept, because opened only has to be a string; its instant is not checked when compacting.
  const std::string kept_but_unreadable_time =
      R"({"app":"quillet","path":"/p/time","title":"t","opened":"yesterday"})";
  const std::string other_members =
      R"(  {"extra":1,"app":"other","path":"/p/extra","title":"t","opened":"x"}  )";
  // Each is rejected: a duplicated member, text after the object, a title that is not a string, a
  // missing opened, a non-object, text that is not JSON, and an empty line.
  const std::vector<std::string> invalid = {
      R"({"app":"quillet","path":"/p/dup","path":"/p/dup2","title":"t","opened":"x"})",
      R"({"app":"quillet","path":"/p/trail","title":"t","opened":"x"} x)",
      R"({"app":"quillet","path":"/p/number","title":1,"opened":"x"})",
      R"({"app":"quillet","path":"/p/missing","title":"t"})",
      R"(["app","quillet"])",
      "not json",
      "",
  };
  std::string seeded;
  // 202 seeded lines exceed 200, so the record below compacts the store.
  for (int i = 0; i < 200; ++i) seeded += invalid[i % invalid.size()] + "\n";
  // The CRLF line must come back without its carriage return.
  seeded += kept_but_unreadable_time + "\r\n" + other_members + "\n";
  std::ofstream(store(), std::ios::binary) << seeded;
  ASSERT_TRUE(record_recent("quillet", document_, "roads").has_value());
  const auto kept = lines();
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0], kept_but_unreadable_time);
  EXPECT_EQ(kept[1], R"({"app":"other","path":"/p/extra","title":"t","opened":"x"})");
  EXPECT_EQ(nlohmann::json::parse(kept[2])["title"], "roads");
}

TEST_F(Recent, InstantsReadAsRfc3339) {
  struct Case {
    const char* text;
    std::optional<long long> seconds;  // since 1970; none when it does not read
  };
  // Offsets, a space in place of T, and lower-case t or z are accepted; 08:30 at -00:30 is 09:00
  // UTC, which is 1740819600. Rejected: 29 February outside a leap year, a missing offset,
  // trailing text, month 13, hour 24, and a fraction point with no digits.
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2025-03-01T09:00:00Z", 1740819600},
      {"2025-03-01T11:00:00+02:00", 1740819600},
      {"2025-03-01 09:00:00z", 1740819600},
      {"2025-03-01t08:30:00-00:30", 1740819600},
      {"2024-02-29T00:00:00Z", 1709164800},
      {"2025-02-29T00:00:00Z", std::nullopt},
      {"2025-03-01T09:00:00", std::nullopt},
      {"2025-03-01T09:00:00Zjunk", std::nullopt},
      {"2025-13-01T09:00:00Z", std::nullopt},
      {"2025-03-01T24:00:00Z", std::nullopt},
      {"2025-03-01T09:00:00.Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto instant = rfc3339_instant(c.text);
    if (!c.seconds) {
      EXPECT_FALSE(instant.has_value()) << c.text;
      continue;
    }
    ASSERT_TRUE(instant.has_value()) << c.text;
    // The instant is in nanoseconds, so dividing by 10^9 gives seconds.
    EXPECT_EQ(static_cast<long long>(*instant / 1000000000), *c.seconds) << c.text;
  }
  // Half a second adds 500000000 nanoseconds.
  EXPECT_EQ(*rfc3339_instant("2025-03-01T09:00:00.5Z") - *rfc3339_instant("2025-03-01T09:00:00Z"),
            500000000);
}

TEST_F(Recent, ReadingMergesTheSuitesFilesNewestFirst) {
  const fs::path folder = root_ / "local" / "Corvane" / "recent";
  fs::create_directories(folder);
  auto line = [](const std::string& app, const std::string& path, const std::string& opened) {
    return R"({"app":")" + app + R"(","path":")" + path + R"(","title":"t","opened":")" + opened +
           "\"}\n";
  };
  // pennon is read first, quillet fourth, almanac last.
  test_support::write_file(folder / "pennon.jsonl",
                           line("pennon", "/shared", "2025-03-01T10:00:00Z") +
                               line("pennon", "/same-instant", "2025-03-01T08:00:00Z"));
  // quillet's file also holds lines that must be dropped: text that is not JSON, a blank line, a
  // pennon line in quillet's file, and an unreadable time.
  test_support::write_file(
      folder / "quillet.jsonl",
      line("quillet", "/a", "2025-03-01T09:00:00Z") + "not json\n\n" +
          line("quillet", "/a", "2025-03-01T09:30:00+01:00") +  // older: 08:30Z
          line("quillet", "/shared", "2025-03-01T09:00:00Z") +
          line("pennon", "/wrong-file", "2025-03-01T12:00:00Z") +
          line("quillet", "/bad-time", "yesterday") +
          line("quillet", "/same-instant", "2025-03-01T08:00:00Z") +
          line("quillet", "/forgotten", "2025-03-01T07:00:00Z") +
          line("quillet", "/kept", "2025-03-01T06:00:01Z"));
  test_support::write_file(folder / "almanac.jsonl",
                           line("almanac", "/later-file", "2025-03-01T08:00:00Z"));
  // A forget removes a path when it is at or after the entry's instant. /forgotten goes at an
  // equal instant, while /kept stays because its forget is one second older. The unreadable forget
  // time for /a is ignored.
  test_support::write_file(folder / "tambry.jsonl",
                           R"({"path":"/forgotten","forget":"2025-03-01T07:00:00Z"})"
                           "\n"
                           R"({"path":"/kept","forget":"2025-03-01T06:00:00Z"})"
                           "\n"
                           R"({"path":"/a","forget":"not a time"})"
                           "\n");

  std::vector<std::string> got;
  for (const auto& e : read_recent()) got.push_back(e.app + " " + e.path + " " + e.opened);
  // Each path appears once, from its newest line. Pennon's 10:00 /shared beats quillet's 09:00,
  // and /a keeps its 09:00Z line over 09:30+01:00, which is 08:30Z. The opened text is kept as
  // written.
  const std::vector<std::string> want = {
      "pennon /shared 2025-03-01T10:00:00Z",
      "quillet /a 2025-03-01T09:00:00Z",
      // Equal instants: the line read later comes first and wins its path.
      "almanac /later-file 2025-03-01T08:00:00Z",
      "quillet /same-instant 2025-03-01T08:00:00Z",
      "quillet /kept 2025-03-01T06:00:01Z",
  };
  EXPECT_EQ(got, want);
}

TEST_F(Recent, AFailedCompactionKeepsEveryLine) {
  for (int i = 0; i < 201; ++i)
    ASSERT_TRUE(record_recent("quillet", document_, "roads").has_value());
  // 201 records of one path cross the limit and compact to that single line.
  EXPECT_EQ(lines().size(), 1u);
  // A folder in the temporary's place stops the compaction: the store must still be whole.
  const fs::path part = store().string() + "." + std::to_string(::getpid()) + ".part";
  // With 199 more, the store holds 200 lines, one short of compaction.
  for (int i = 0; i < 199; ++i)
    ASSERT_TRUE(record_recent("quillet", document_, "roads").has_value());
  fs::create_directories(part / "blocker");
  EXPECT_FALSE(record_recent("quillet", document_, "roads").has_value());
  // The new line is already appended when compaction fails, so 201 lines remain, although the call
  // reports failure.
  EXPECT_EQ(lines().size(), 201u);
}

}  // namespace
}  // namespace corv::signin

namespace corv::signin {
namespace {

TEST_F(Recent, TheStoreIsOnlyEverAPlainFile) {
  const std::string refused =
      "The recent-files list is not a plain file, so the document was not recorded.";
  const fs::path other = root_ / "other.txt";
  const fs::path deep_folder = root_ / "deep";
  std::ofstream(other) << "someone else's\n";
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
  };
  const Case cases[] = {
      {"a pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
      {"a link to another file", [&](const fs::path& p) { fs::create_symlink(other, p); }},
      {"a link to a missing file",
       [&](const fs::path& p) { fs::create_symlink(root_ / "nowhere", p); }},
      {"a link to a device", [](const fs::path& p) { fs::create_symlink("/dev/null", p); }},
  };
  for (const auto& c : cases) {
    // The whole recent folder is recreated for each case, so that no earlier case's store remains.
    fs::remove_all(store().parent_path());
    fs::create_directories(store().parent_path());
    c.make(store());
    const auto done = record_recent("quillet", document_, "roads");
    ASSERT_FALSE(done) << c.what;
    EXPECT_EQ(done.error(), refused) << c.what;
    EXPECT_TRUE(read_recent().empty()) << c.what;
  }
  // The link's target was not written, and no missing target was created.
  EXPECT_EQ(test_support::read_file(other), "someone else's\n");
  EXPECT_FALSE(fs::exists(root_ / "nowhere"));
  // After all that, a plain store records again.
  fs::remove_all(store().parent_path());
  ASSERT_TRUE(record_recent("quillet", document_, "roads").has_value());
  EXPECT_EQ(read_recent().size(), 1u);
}

TEST_F(Recent, ReadingAndRecordingAreBoundedInTimeAndMemory) {
  fs::create_directories(store().parent_path());
  // This application's file a link to a device that never ends, another one past
  // the size any store reaches, and a third that reads.
  fs::create_symlink("/dev/zero", store());
  {
    // The loop stops only after more than kMostStoreBytes are written, so tally.jsonl is over the
    // limit.
    std::ofstream huge(store().parent_path() / "tally.jsonl", std::ios::binary);
    const std::string line = line_for("/big") + "\n";
    for (std::uint64_t written = 0; written <= kMostStoreBytes; written += line.size())
      huge << line;
  }
  test_support::write_file(
      store().parent_path() / "pennon.jsonl",
      R"({"app":"pennon","path":"/p.doc","title":"p","opened":"2025-03-01T09:15:42Z"})"
      "\n");
  // Memory growth is measured from here. The endless link and the oversized file must be refused
  // or passed over within 16 MiB, leaving only pennon's entry.
  const test_support::PeakGrowth growth;
  EXPECT_EQ(record_recent("quillet", document_, "roads"),
            std::unexpected(std::string(
                "The recent-files list is not a plain file, so the document was not recorded.")));
  const auto entries = read_recent();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].path, "/p.doc");
  EXPECT_LT(growth.bytes(), 16 * test_support::kMiB);
}

// A store written past kMostStoreBytes keeps none of its old lines once a new record compacts it.
TEST_F(Recent, AStoreGrownPastItsSizeIsCompactedToTheNewEntry) {
  fs::create_directories(store().parent_path());
  {
    std::ofstream huge(store(), std::ios::binary);
    const std::string line = line_for("/big") + "\n";
    for (std::uint64_t written = 0; written <= kMostStoreBytes; written += line.size())
      huge << line;
  }
  ASSERT_TRUE(record_recent("quillet", document_, "roads").has_value());
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_EQ(read_recent().at(0).title, "roads");
}

TEST_F(Recent, ALineNestedTooDeeplyIsSkipped) {
  fs::create_directories(store().parent_path());
  // 100000 nested arrays. The line must be skipped while the line before it is still read.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string deep_line =
      R"({"app":"quillet","path":"/deep","title":"t","opened":"2025-03-01T09:15:42Z","x":)" + deep +
      "}";
  test_support::write_file(store(), line_for("/kept") + "\n" + deep_line + "\n");
  const auto entries = read_recent();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].path, "/kept");
}

}  // namespace
}  // namespace corv::signin
