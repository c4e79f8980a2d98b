/*
 * Checks the sign-in library's settings and preferences stores from outside: which keys the window
 * may read or write, where the settings file is placed, how writes format and replace it, and how
 * bad, deep or contended files are handled. Each fixture points the configuration or state root at
 * a fresh temporary directory through ScopedEnvironment, so every test starts from an empty tree.
 * The multi-process tests fork writers with in_child and poll them with ended while the parent
 * keeps reading the file. Only after that are the writers reaped with exit_status, so each read
 * races a live writer. strays lists leftovers beside the settings file, so tests can require that
 * no temporary survives.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "corv/signin/preferences.hpp"
#include "corv/signin/recent.hpp"
#include "corv/signin/settings.hpp"
#include "test_support/environment.hpp"
#include "test_support/files.hpp"
#include "test_support/temp_dir.hpp"

namespace corv::signin {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::read_file;
using test_support::ScopedEnvironment;
using test_support::TempDir;
using test_support::write_file;

// Each row pairs a key with the answers settings_readable and settings_writable must give.
// accountSite is readable but not writable, and accountToken is neither. The rows expect ui. keys
// to need a suffix of 1 to 64 characters: 64 x's pass and 65 fail. A space, slash, colon,
// non-ASCII letter, upper-case prefix or empty suffix is refused.
TEST(SettingsAllowLists, KeysTheWindowMayReadAndWrite) {
  struct Case {
    std::string key;
    bool readable;
    bool writable;
  };
  const Case cases[] = {
      {"uiTheme", true, true},
      {"titlebar", true, true},
      {"viewPrefs", true, true},
      {"accountName", true, true},
      {"accountState", true, true},
      {"accountCache", true, true},
      {"accountSite", true, false},
      {"accountToken", false, false},
      {"uitheme", false, false},
      {"ui.a", true, true},
      {"ui." + std::string(64, 'x'), true, true},
      {"ui." + std::string(65, 'x'), false, false},
      {"ui.Grid_2.width-px", true, true},
      {"ui.", false, false},
      {"ui", false, false},
      {"UI.a", false, false},
      {"ui.a b", false, false},
      {"ui.caf\xC3\xA9", false, false},
      {"ui.a/b", false, false},
      {"ui.a:b", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    // Streaming the key makes a failing row name itself in the output.
    EXPECT_EQ(settings_readable(c.key), c.readable) << c.key;
    EXPECT_EQ(settings_writable(c.key), c.writable) << c.key;
  }
}

// Points XDG_CONFIG_HOME into the temporary directory and resolves the settings path once, so
// every test writes under dir and never touches the real configuration.
struct SettingsFile : ::testing::Test {
  TempDir dir;
  ScopedEnvironment env;
  fs::path file;
  void SetUp() override {
    env.set("XDG_CONFIG_HOME", (dir.path() / "config").string());
    auto path = settings_path("example.app");
    // A fatal failure here skips the test body, so file is never used while empty.
    ASSERT_TRUE(path) << path.error();
    file = *path;
  }
  // The names in the settings folder other than the file itself.
  std::vector<std::string> strays() const {
    std::vector<std::string> names;
    // Any name here besides the file, such as a leftover .part temporary, means a write did not
    // clean up after itself.
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
      if (entry.path() != file) names.push_back(entry.path().filename().string());
    }
    return names;
  }
};

TEST_F(SettingsFile, PathIsMadeWhereTheConfigurationFolderSays) {
  EXPECT_EQ(file, dir.path() / "config" / "example.app" / "settings.json");
  EXPECT_TRUE(fs::is_directory(file.parent_path())) << "resolving creates the folder";

  // With neither XDG_CONFIG_HOME nor HOME set, resolution has no root to start from, and the exact
  // message is checked.
  env.set("XDG_CONFIG_HOME", std::nullopt);
  env.set("HOME", std::nullopt);
  EXPECT_EQ(settings_path("example.app"),
            std::unexpected(std::string("Failed to resolve app config dir: unknown path")));

  // A plain file at the configuration root makes creating the app folder beneath it fail. Only the
  // message prefix is fixed, because the rest is the system's wording.
  write_file(dir.path() / "blocker", "a file where the folder should be");
  env.set("XDG_CONFIG_HOME", (dir.path() / "blocker").string());
  const auto blocked = settings_path("example.app");
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().starts_with("Failed to create app config dir: ")) << blocked.error();
}

TEST_F(SettingsFile, WritesArePrettySortedAndReplaceTheWholeFile) {
  struct Step {
    std::optional<std::string> before;  // the file's text first; none leaves it as it is
    std::string key;
    json value;
    std::string after;
  };
  // The steps run in order on one file. Storing null removes a key, or writes an empty object when
  // there is no file. Nested objects come out with sorted keys and a two-space indent. A truncated
  // or non-object file is replaced rather than merged, so only the new key survives.
  const Step steps[] = {
      {std::nullopt, "uiTheme", nullptr, "{}"},
      {std::nullopt, "uiTheme", "dark", "{\n  \"uiTheme\": \"dark\"\n}"},
      {std::nullopt, "accountCache", json::parse(R"({"b": [], "a": {}})"),
       "{\n  \"accountCache\": {\n    \"a\": {},\n    \"b\": []\n  },\n  \"uiTheme\": \"dark\"\n}"},
      {std::nullopt, "accountCache", nullptr, "{\n  \"uiTheme\": \"dark\"\n}"},
      {std::nullopt, "ui.z", 1.5, "{\n  \"ui.z\": 1.5,\n  \"uiTheme\": \"dark\"\n}"},
      {"{\"titlebar\": ", "viewPrefs", true, "{\n  \"viewPrefs\": true\n}"},
      {"[1, 2]", "titlebar", "system", "{\n  \"titlebar\": \"system\"\n}"},
  };
  for (const auto& s : steps) {
    // A step with no text keeps whatever the previous step left, which is how keys accumulate
    // across steps.
    if (s.before) write_file(file, *s.before);
    ASSERT_TRUE(store_setting(file, s.key, s.value)) << s.key;
    EXPECT_EQ(read_file(file), s.after) << s.key;
  }
  EXPECT_TRUE(strays().empty());
}

TEST_F(SettingsFile, IsReadableByItsOwnerOnlyFromTheStart) {
  // Under umask 0, a file created with wide permissions and narrowed later would show the extra
  // bits, so expecting exactly 0600 requires the mode to be set at creation. The old mask is
  // restored before any assertion can return early.
  const mode_t old_mask = ::umask(0);  // the mode must not depend on a kind umask
  const auto stored = store_setting(file, "accountToken", "secret");
  ::umask(old_mask);
  ASSERT_TRUE(stored);
  struct stat facts{};
  ASSERT_EQ(::stat(file.c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 0777, 0600u);
}

TEST_F(SettingsFile, ForgettingTheAccountKeepsEverythingElse) {
  // Forgetting with no file yet still writes an empty object.
  ASSERT_TRUE(forget_account(file));
  EXPECT_EQ(read_file(file), "{}");
  // accountToken, accountState, accountCache and accountName are expected to go, while accountSite
  // and unrelated keys stay.
  write_file(file, R"({"accountToken": "t", "accountState": {"name": "Ann"}, "accountCache": [1],
                      "accountName": "Ann", "accountSite": "https://a.example", "titlebar": "system"})");
  ASSERT_TRUE(forget_account(file));
  EXPECT_EQ(load_settings(file),
            json::parse(R"({"accountSite": "https://a.example", "titlebar": "system"})"));
}

TEST_F(SettingsFile, AStrayTemporaryFailsOneWriteAndIsRemoved) {
  ASSERT_TRUE(store_setting(file, "uiTheme", "light"));
  // The next write of this process takes one of the next few counter values.
  std::vector<fs::path> planted;
  // Counter values 0 to 63 are planted, skipping names that already exist. The write must refuse
  // to reuse an existing temporary, reporting the system's "File exists", rather than overwrite
  // it.
  for (int n = 0; n < 64; ++n) {
    planted.push_back(file.native() + "." + std::to_string(::getpid()) + "-" + std::to_string(n) +
                      ".part");
    if (!fs::exists(planted.back())) write_file(planted.back(), "stray");
  }
  const auto failed = store_setting(file, "uiTheme", "dark");
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("File exists"), std::string::npos) << failed.error();
  EXPECT_EQ(load_settings(file), json::parse(R"({"uiTheme": "light"})"));
  // Once the planted names are gone the same write succeeds, which shows they alone caused the
  // failure.
  for (const auto& p : planted) fs::remove(p);
  ASSERT_TRUE(store_setting(file, "uiTheme", "dark"));
  EXPECT_EQ(load_settings(file), json::parse(R"({"uiTheme": "dark"})"));
  EXPECT_TRUE(strays().empty());
}

TEST_F(SettingsFile, BadFilesReadAsEmptyAndNeverStopAWrite) {
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  // Each case spoils the file in a different way; load_settings must give an empty object, and a
  // write must replace the file with just the new key. The pipe is a FIFO with no writer, which a
  // plain blocking open for reading would wait on forever.
  const Case cases[] = {
      {"not JSON", [&] { write_file(file, "uiTheme = dark"); }},
      {"truncated", [&] { write_file(file, "{\"uiTheme\": \"da"); }},
      {"an array", [&] { write_file(file, "[]"); }},
      {"empty", [&] { write_file(file, ""); }},
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
  };
  for (const auto& c : cases) {
    // remove_all also clears the FIFO or anything else left by the previous case.
    fs::remove_all(file);
    c.make();
    EXPECT_EQ(load_settings(file), json::object()) << c.what;
    ASSERT_TRUE(store_setting(file, "ui.k", 1)) << c.what;
    EXPECT_EQ(load_settings(file), json::parse(R"({"ui.k": 1})")) << c.what;
  }
  // A folder in the file's place is read as empty; writing over it fails with a sentence.
  fs::remove_all(file);
  fs::create_directory(file);
  EXPECT_EQ(load_settings(file), json::object());
  const auto refused = store_setting(file, "ui.k", 1);
  ASSERT_FALSE(refused);
  // The error carries the system's wording in "(os error N)" form. The directory must still be
  // there afterwards, with no temporary beside it.
  EXPECT_NE(refused.error().find("(os error "), std::string::npos) << refused.error();
  EXPECT_TRUE(fs::is_directory(file));
  EXPECT_TRUE(strays().empty());
}

TEST_F(SettingsFile, AFileNestedDeeperThanItIsReadIsNeverCutDownByAWrite) {
  const std::string too_deep =
      "The settings file is nested too deeply to change, so nothing was saved.";
  // 100000 nested brackets is deeper than the store will rewrite, yet reading must still give the
  // top-level accountToken. store_setting and forget_account must refuse with the fixed sentence
  // and leave the bytes untouched rather than save a cut-down object.
  const std::string deep = R"({"accountToken": "tok", "viewPrefs": )" + std::string(100000, '[') +
                           std::string(100000, ']') + "}";
  write_file(file, deep);
  EXPECT_EQ(store_setting(file, "ui.k", 1), std::unexpected(too_deep));
  EXPECT_EQ(forget_account(file), std::unexpected(too_deep));
  EXPECT_EQ(read_file(file), deep);
  EXPECT_EQ(load_settings(file)["accountToken"], "tok");

  // The deepest value the page's arguments can carry is kept whole and read back.
  const json page_deepest = json::parse(std::string(128, '[') + std::string(128, ']'));
  fs::remove(file);
  ASSERT_TRUE(store_setting(file, "viewPrefs", page_deepest));
  EXPECT_EQ(load_settings(file)["viewPrefs"], page_deepest);
  ASSERT_TRUE(store_setting(file, "ui.k", 1));
  EXPECT_EQ(load_settings(file)["viewPrefs"], page_deepest);
}

TEST_F(SettingsFile, WritersOfOneProcessNeverLoseEachOthersKeys) {
  std::vector<std::thread> writers;
  // Four threads store 25 distinct keys each. Ending with 100 keys means no thread's
  // read-modify-write overwrote another's result.
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        EXPECT_TRUE(store_setting(file, "ui.t" + std::to_string(t) + "-" + std::to_string(i), i));
      }
    });
  }
  for (auto& w : writers) w.join();
  EXPECT_EQ(load_settings(file).size(), 100u);
}

// Runs `work` in a child process; its exit status.
template <class Work>
pid_t in_child(Work work) {
  // The child leaves through _exit, so it runs no atexit handlers or test teardown inherited from
  // the parent; status 0 means work returned true. The parent gets the pid back and reads the
  // status later through exit_status.
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(work() ? 0 : 1);
  return pid;
}

bool whole_object(const std::string& text) {
  // json::accept checks syntax without throwing, so parse only ever sees valid text. An empty or
  // half-written file counts as torn.
  return json::accept(text) && json::parse(text).is_object();
}

// Whether the child has ended, leaving it to be collected by exit_status.
bool ended(pid_t pid) {
  siginfo_t info{};
  // WNOHANG returns at once and WNOWAIT leaves the child unreaped. si_pid is compared because
  // waitid with WNOHANG returns 0, leaving si_pid zero, while the child is still running.
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

int exit_status(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal gives -1, which fails the comparison with 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(SettingsFile, TwoProcessesWritingAtOnceLeaveAWholeFile) {
  // The seeded uiTheme must survive 400 rewrites by two processes that never touch that key.
  ASSERT_TRUE(store_setting(file, "uiTheme", "light"));
  auto writer = [&](const std::string& key) {
    return [&, key] {
      for (int i = 0; i < 200; ++i) {
        if (!store_setting(file, key, i)) return false;
      }
      return true;
    };
  };
  const pid_t a = in_child(writer("ui.a"));
  const pid_t b = in_child(writer("ui.b"));
  int torn = 0;
  int reads = 0;
  // Read for as long as either writer is at work.
  for (int done = 0; done < 2;) {
    // done is recounted on every pass, and the file is read once more after both children have
    // ended, so the final state is checked too.
    done = 0;
    for (const pid_t p : {a, b}) done += ended(p) ? 1 : 0;
    if (!whole_object(read_file(file))) ++torn;
    ++reads;
  }
  EXPECT_EQ(exit_status(a), 0);
  EXPECT_EQ(exit_status(b), 0);
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
  const json last = load_settings(file);
  EXPECT_EQ(last["uiTheme"], "light");
  // Only one of the writer keys is required; what this test insists on is that the file stays
  // whole.
  EXPECT_TRUE(last.contains("ui.a") || last.contains("ui.b"));
  EXPECT_TRUE(strays().empty());
}

// The tests expect the suite-wide preferences file at LOCALAPPDATA/Corvane/prefs.json. The path is
// built here rather than asked of the library.
struct PreferencesFile : ::testing::Test {
  TempDir dir;
  ScopedEnvironment env;
  fs::path prefs;
  void SetUp() override {
    env.set("LOCALAPPDATA", (dir.path() / "local").string());
    prefs = dir.path() / "local" / "Corvane" / "prefs.json";
  }
};

TEST_F(PreferencesFile, TheSwitchIsWrittenBesideOtherApplicationsMembers) {
  struct Case {
    std::optional<std::string> before;
    bool on;
    std::string after;
  };
  // Other applications' members are kept and written back sorted and indented, and a non-boolean
  // nameInDocuments is overwritten. An array or non-JSON file is replaced by an object holding
  // only the switch.
  const Case cases[] = {
      {std::nullopt, false, "{\n  \"nameInDocuments\": false\n}"},
      {R"({"zeta": [1, {"b": 2, "a": 1}], "alpha": "x", "nameInDocuments": "no"})", false,
       "{\n  \"alpha\": \"x\",\n  \"nameInDocuments\": false,\n  \"zeta\": [\n    1,\n    {\n      "
       "\"a\": 1,\n"
       "      \"b\": 2\n    }\n  ]\n}"},
      {R"(["nameInDocuments"])", true, "{\n  \"nameInDocuments\": true\n}"},
      {"not json", true, "{\n  \"nameInDocuments\": true\n}"},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir.path() / "local");
    if (c.before) write_file(prefs, *c.before);
    ASSERT_TRUE(write_name_in_documents(c.on));
    EXPECT_EQ(read_file(prefs), c.after);
    EXPECT_EQ(read_name_in_documents(), c.on);
    // Exactly one entry in the folder shows the write left no temporary behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(prefs.parent_path()), fs::directory_iterator()),
              1);
  }
}

TEST_F(PreferencesFile, AFileNestedTooDeeplyIsLeftAsItIsAndSaysSo) {
  const std::string deep =
      R"({"theirs": )" + std::string(100000, '[') + std::string(100000, ']') + "}";
  write_file(prefs, deep);
  EXPECT_EQ(write_name_in_documents(false),
            std::unexpected(std::string("The suite's preferences file is nested too deeply to "
                                        "change, so the setting was not saved.")));
  EXPECT_EQ(read_file(prefs), deep) << "another application's members were lost";
  // The deep file has no nameInDocuments member and reads as true.
  EXPECT_TRUE(read_name_in_documents());
}

TEST_F(PreferencesFile, FailuresLeaveTheOldFileAndSaySo) {
  env.set("LOCALAPPDATA", std::nullopt);
  env.set("XDG_STATE_HOME", std::nullopt);
  env.set("HOME", std::nullopt);
  EXPECT_EQ(write_name_in_documents(false),
            std::unexpected(std::string("Corvane has no state directory for its preferences")));

  env.set("LOCALAPPDATA", (dir.path() / "local").string());
  ASSERT_TRUE(write_name_in_documents(false));
  // A folder where the temporary goes stops the write before anything changes.
  const fs::path temporary = prefs.native() + "." + std::to_string(::getpid()) + ".tmp";
  fs::create_directory(temporary);
  const auto failed = write_name_in_documents(true);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("(os error "), std::string::npos) << failed.error();
  EXPECT_FALSE(read_name_in_documents());
}

TEST_F(PreferencesFile, TwoProcessesSwitchingAtOnceLeaveAWholeFile) {
  write_file(prefs, R"({"theme": "dark"})");
  auto switcher = [&] {
    for (int i = 0; i < 200; ++i) {
      // i runs from 0 to 199 and even turns write true, so each process's last write is false.
      if (!write_name_in_documents(i % 2 == 0)) return false;
    }
    return true;
  };
  const pid_t a = in_child(switcher);
  const pid_t b = in_child(switcher);
  int torn = 0;
  for (int done = 0; done < 2;) {
    done = 0;
    for (const pid_t p : {a, b}) done += ended(p) ? 1 : 0;
    if (!whole_object(read_file(prefs))) ++torn;
  }
  EXPECT_EQ(exit_status(a), 0);
  EXPECT_EQ(exit_status(b), 0);
  EXPECT_EQ(torn, 0);
  const json last = json::parse(read_file(prefs));
  EXPECT_EQ(last["theme"], "dark");
  EXPECT_EQ(last["nameInDocuments"], false);  // both ended on an odd turn
}

TEST_F(PreferencesFile, TwoProcessesRecordingRecentFilesLeaveWholeEntries) {
  // Enough openings between them that the store is compacted while both write.
  const fs::path document = dir.path() / "shared.db";
  write_file(document, "");
  auto recorder = [&](const char* title) {
    return [&, title] {
      for (int i = 0; i < 150; ++i) {
        if (!record_recent("quillet", document, title)) return false;
      }
      return true;
    };
  };
  const pid_t a = in_child(recorder("from a"));
  const pid_t b = in_child(recorder("from b"));
  EXPECT_EQ(exit_status(a), 0);
  EXPECT_EQ(exit_status(b), 0);
  const auto store = recent_file("quillet");
  ASSERT_TRUE(store);
  const std::string text = read_file(*store);
  ASSERT_FALSE(text.empty());
  EXPECT_TRUE(text.ends_with("\n"));
  std::size_t lines = 0;
  // Since the text ends in a newline, find never gives npos here, and at = end + 1 steps past each
  // newline until the end.
  for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
    end = text.find('\n', at);
    // With no callback and exceptions off, bad text parses to a discarded value, which is not an
    // object, so a torn line fails the assertion instead of throwing.
    const json entry = json::parse(text.substr(at, end - at), nullptr, false);
    ASSERT_TRUE(entry.is_object()) << text.substr(at, end - at);
    EXPECT_EQ(entry["path"], fs::canonical(document).string());
    ++lines;
  }
  EXPECT_LE(lines, kMostLines);
}

}  // namespace
}  // namespace corv::signin
