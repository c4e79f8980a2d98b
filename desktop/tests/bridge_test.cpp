/*
 * Tests the bridge that takes invoke calls from a window's page. For "plugin:" names, the allowed
 * predicate gates the call by window label and then the builtins table answers it; every other
 * name goes straight to the program callback. Further tests cover reply_text, which turns an
 * answer into text the script engine accepts, and background_css, which must give the same CSS
 * under a decimal-comma locale. EventHub keeps listener bookkeeping, and builtin arguments that
 * are nested too deeply are refused. make_bridge and call share one Recorded object, so each test
 * reads the program calls and answers in the order they happened.
 */
#include "desktop/bridge.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "desktop/events.hpp"
#include "desktop/window.hpp"

namespace desktop {
namespace {

// A decimal comma for numbers, as GTK's start-up takes it from a German desktop's
// locale. Made for the test from a source of its own in a folder of its own; it
// stays inactive on a machine that cannot compile a locale.
class CommaLocale {
 public:
  // Each step that fails returns early and leaves active_ false, so the test can skip instead of
  // failing on a machine without localedef.
  CommaLocale() {
    std::string folder = (std::filesystem::temp_directory_path() / "comma-locale-XXXXXX").string();
    // mkdtemp writes the chosen name over the XXXXXX inside the string itself. folder_ is set only
    // once that succeeds, so the destructor removes only a folder this object made.
    if (::mkdtemp(folder.data()) == nullptr) return;
    folder_ = folder;
    const std::string source = folder_.string() + "/comma.def";
    const std::string target = folder_.string() + "/comma";
    std::ofstream(source) << "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\n"
                             "grouping 3;3\nEND LC_NUMERIC\n";
    // -c: the other categories are left undefined on purpose.
    const char* argv[] = {"localedef", "-c", "-i", source.c_str(), target.c_str(), nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    // localedef's output is sent to /dev/null so it does not clutter the test log.
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned =
        posix_spawnp(&pid, "localedef", &quiet, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&quiet);
    // A nonzero result means localedef could not be started at all, for example because it is not
    // on PATH.
    if (spawned != 0) return;
    int status = 0;
    ::waitpid(pid, &status, 0);  // the missing categories make it exit 1, written all the same
    ::setenv("LOCPATH", folder_.c_str(), 1);
    // The name is copied because the string setlocale returns may be overwritten by later calls.
    // If the constructor returned before this line, the destructor restores "C".
    previous_ = std::setlocale(LC_NUMERIC, nullptr);
    // The locale counts as active only if it both loads from LOCPATH and really reports a comma as
    // its decimal point.
    active_ = std::setlocale(LC_NUMERIC, "comma") != nullptr &&
              std::localeconv()->decimal_point == std::string(",");
  }
  ~CommaLocale() {
    std::setlocale(LC_NUMERIC, previous_.c_str());
    ::unsetenv("LOCPATH");
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  // A copy would restore the locale and delete the folder a second time.
  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;

  bool active() const { return active_; }

 private:
  std::filesystem::path folder_;
  std::string previous_ = "C";
  bool active_ = false;
};

struct Recorded {
  std::vector<std::string> program_calls;
  std::vector<Answer> answers;
};

// Only the label "main" is granted anything, and only four operations. Of those, only minimize has
// a builtin here. The program lambda captures r by reference, so r must outlive the returned
// bridge.
Bridge make_bridge(Recorded& r) {
  Bridge bridge;
  bridge.window_label = "main";
  bridge.allowed = [](std::string_view op, std::string_view label) {
    return label == "main" && (op == "plugin:window|minimize" || op == "plugin:updater|check" ||
                               op == "plugin:event|listen" || op == "plugin:event|unlisten");
  };
  bridge.builtins["plugin:window|minimize"] =
      [](std::string_view) -> std::expected<std::string, std::string> { return "null"; };
  bridge.program = [&r](InvokeCall call) {
    r.program_calls.push_back(call.name);
    call.resolver.resolve("true");
  };
  return bridge;
}

// Every answer, from a builtin, a refusal or the program, arrives through this resolver and is
// appended to r.answers.
void call(const Bridge& bridge, Recorded& r, std::string name, std::string args = "{}") {
  bridge.handle({std::move(name), std::move(args),
                 Resolver([&r](Answer a) { r.answers.push_back(std::move(a)); })});
}

TEST(Bridge, RoutesBuiltinsThroughTheTableAndProgramCommandsStraight) {
  Recorded r;
  const Bridge bridge = make_bridge(r);
  call(bridge, r, "plugin:window|minimize");
  call(bridge, r, "plugin:window|show");    // not in the table
  call(bridge, r, "plugin:updater|check");  // allowed, not built here
  call(bridge, r, "read_rows");             // a program command: never gated
  // A bare prefix with no operation is still a plugin name: it is refused and never reaches the
  // program.
  call(bridge, r, "plugin:");
  ASSERT_EQ(r.answers.size(), 5u);
  EXPECT_TRUE(r.answers[0].ok);
  EXPECT_EQ(r.answers[1].body, "plugin:window|show is not allowed for the window main");
  EXPECT_EQ(r.answers[2].body, "Command plugin:updater|check not found");
  EXPECT_TRUE(r.answers[3].ok);
  EXPECT_FALSE(r.answers[4].ok);
  // Only the non-plugin command reached the program callback; allowed but unbuilt operations did
  // not.
  EXPECT_EQ(r.program_calls, std::vector<std::string>{"read_rows"});
}

TEST(Bridge, AnotherWindowGetsNoGrant) {
  Recorded r;
  Bridge bridge = make_bridge(r);
  // Same table, different label: the predicate checks the label first, so even minimize is
  // refused.
  bridge.window_label = "second";
  call(bridge, r, "plugin:window|minimize");
  ASSERT_EQ(r.answers.size(), 1u);
  EXPECT_EQ(r.answers[0].body, "plugin:window|minimize is not allowed for the window second");
}

TEST(Bridge, TheWindowsReplyIsTextTheScriptEngineTakes) {
  // The script engine turns text that is not UTF-8 into an empty string and stops a
  // C string at its first NUL, so a message must reach it as valid UTF-8 without NULs.
  struct Case {
    const char* name;
    Answer answer;
    std::string reply;
  };
  // A reply is "1" for success or "0" for failure followed by the body. Each byte that cannot be
  // read as UTF-8, and each NUL, becomes U+FFFD. So the two bytes of the cut sequence give two
  // replacements, and the lone byte in the path gives one.
  const Case cases[] = {
      {"result", {true, R"({"a":"caf\u00e9"})"}, R"(1{"a":"caf\u00e9"})"},
      {"message", {false, "caf\xC3\xA9.db is not there"}, "0caf\xC3\xA9.db is not there"},
      {"a path that is not UTF-8",
       {false, "/data/caf\xE9.db is not a SQLite database"},
       "0/data/caf\xEF\xBF\xBD.db is not a SQLite database"},
      {"a cut sequence at the end",
       {false, std::string("t has no column \xE2\x82")},
       "0t has no column \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"a NUL inside",
       {false, std::string("t has no column a\0b", 19)},
       "0t has no column a\xEF\xBF\xBD"
       "b"},
  };
  for (const auto& c : cases) EXPECT_EQ(reply_text(c.answer), c.reply) << c.name;
}

TEST(WindowBackground, TheStyleReadsTheSameInEveryLocale) {
  // The last colour has a fraction and values out of range; this test checks only that each is
  // accepted and yields exactly three commas.
  const char* colours[] = {R"({"color":[255,255,255,255]})", R"({"color":[16,32,48,128]})",
                           R"({"color":[0,0,0,0]})", R"({"color":[12.4,300,-5,51]})"};
  std::vector<std::string> plain;
  for (const char* args : colours) {
    const auto css = background_css(args);
    ASSERT_TRUE(css) << args;
    // rgba() takes four numbers: a comma inside a number would make it five.
    EXPECT_EQ(std::ranges::count(*css, ','), 3) << *css;
    plain.push_back(*css);
  }
  // The plain results were made under the default locale before this switch, so each one under the
  // comma locale must match them byte for byte.
  const CommaLocale comma;
  if (!comma.active()) GTEST_SKIP() << "no locale with a decimal comma can be made here";
  for (std::size_t i = 0; i < std::size(colours); ++i) {
    EXPECT_EQ(background_css(colours[i]).value_or("refused"), plain[i]) << colours[i];
  }
}

TEST(EventHub, TracksListenersByEventAndId) {
  Recorded r;
  Bridge bridge = make_bridge(r);
  EventHub events;
  // This registers the listen and unlisten builtins that make_bridge already allows for "main".
  events.add_builtins(bridge);
  EXPECT_FALSE(events.listened("close-requested"));
  call(bridge, r, "plugin:event|listen", R"({"event":"close-requested","id":1})");
  call(bridge, r, "plugin:event|listen", R"({"event":"close-requested","id":2})");
  EXPECT_TRUE(events.listened("close-requested"));
  EXPECT_FALSE(events.listened("focus"));
  call(bridge, r, "plugin:event|unlisten", R"({"event":"close-requested","id":1})");
  // Listeners are tracked by id, so the event stays listened while id 2 remains.
  EXPECT_TRUE(events.listened("close-requested"));
  call(bridge, r, "plugin:event|unlisten", R"({"event":"close-requested","id":2})");
  EXPECT_FALSE(events.listened("close-requested"));
  call(bridge, r, "plugin:event|listen", R"({"event":"close-requested","id":3})");
  events.forget_all();
  EXPECT_FALSE(events.listened("close-requested"));
  // A non-string event name is answered with an error.
  call(bridge, r, "plugin:event|listen", R"({"event":5})");
  EXPECT_FALSE(r.answers.back().ok);
}

TEST(Bridge, BuiltinArgumentsNestedDeeplyAreRefusedWithTheOperationsSentence) {
  // 100000 nested brackets on each side.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_EQ(builtin_arguments(R"({"color":[1,2,3,4]})"),
            nlohmann::json::parse(R"({"color":[1,2,3,4]})"));
  EXPECT_TRUE(builtin_arguments(deep).is_null());
  EXPECT_TRUE(builtin_arguments("{").is_null());
  // Arguments that fail to parse become null, so background_css reports its own missing-colour
  // sentence instead of a parser error.
  EXPECT_EQ(background_css(R"({"color":[1,2,3,4],"x":)" + deep + "}"),
            std::unexpected(std::string("a colour needs red, green, blue and alpha")));

  Recorded r;
  Bridge bridge = make_bridge(r);
  EventHub events;
  events.add_builtins(bridge);
  call(bridge, r, "plugin:event|listen", R"({"event":"focus","id":1,"x":)" + deep + "}");
  ASSERT_FALSE(r.answers.back().ok);
  EXPECT_EQ(r.answers.back().body, "a listener needs an event name and a numeric id");
  EXPECT_FALSE(events.listened("focus"));
}

}  // namespace
}  // namespace desktop
