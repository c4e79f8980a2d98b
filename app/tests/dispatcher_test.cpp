/*
 * Checks how commands are dispatched: the table of names and kinds, unknown names, the
 * dialog-backed task commands and the sentences the maps answer when they are unusable.
 * ScriptedDialogs stands in for the host's dialog service. It records each request and pairs open
 * dialogs with queued answers in order, so a test may queue an answer before or after the dialog
 * opens. DispatcherTest installs that service in SetUp, before any command runs. The last group
 * builds its own Host and Runtime, whose thread starter fails on demand, to show that every call
 * is still answered.
 */
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include "host_fixture.hpp"
#include "quillet/dialogs.hpp"
#include "quillet/wire/json_read.hpp"

namespace quillet {
namespace {

using desktop::DialogKind;
using desktop::DialogRequest;
using namespace quillet::testing;

// Records every dialog asked for and answers each from a queue of choices, holding
// it open until an answer is queued.
struct ScriptedDialogs {
  // Guards every member below, because the service may be called from task threads while the test
  // thread queues answers.
  std::mutex mutex;
  std::condition_variable changed;
  // Every request in arrival order, never cleared, so tests read it by count and by its last
  // entry.
  std::vector<DialogRequest> asked;
  // Senders of dialogs still waiting for an answer, oldest first.
  std::deque<desktop::DialogSender> open;
  // Queued choices: std::nullopt stands for a cancelled dialog, and a path for a chosen file.
  std::deque<desktop::DialogChoice> answers;

  desktop::ShowDialog service() {
    // The callable captures this, so the ScriptedDialogs must outlive every task that can still
    // open a dialog.
    return [this](DialogRequest request, desktop::DialogSender sender) {
      std::lock_guard lock(mutex);
      asked.push_back(std::move(request));
      open.push_back(std::move(sender));
      flush();
      // Wakes wait_for_asked after each new request.
      changed.notify_all();
    };
  }
  void answer(desktop::DialogChoice choice) {
    std::lock_guard lock(mutex);
    answers.push_back(std::move(choice));
    // An answer queued ahead of time is held until a dialog opens; this is how the tests answer
    // calls that block until their result.
    flush();
  }
  bool wait_for_asked(std::size_t n) {
    std::unique_lock lock(mutex);
    // Returns false after 20 seconds rather than hanging, so an ASSERT on the result fails the
    // test instead.
    return changed.wait_for(lock, std::chrono::seconds(20), [&] { return asked.size() >= n; });
  }

 private:
  void flush() {
    // Pairs the oldest dialog with the oldest answer. With two dialogs open and one answer queued,
    // only the first dialog is answered.
    while (!open.empty() && !answers.empty()) {
      open.front().send(std::move(answers.front()));
      open.pop_front();
      answers.pop_front();
    }
  }
};

class DispatcherTest : public HostFixture {
 protected:
  ScriptedDialogs dialogs;
  void SetUp() override { host.show_dialog = dialogs.service(); }
};

TEST(CommandTable, HoldsExactlyTheFiftyFiveCommandsWithTheirKinds) {
  const std::map<std::string_view, CommandKind> expected = {
      {"read_rows", CommandKind::Ordinary},
      {"count_rows", CommandKind::Ordinary},
      {"list_objects", CommandKind::Ordinary},
      {"file_facts", CommandKind::Ordinary},
      {"foreign_keys", CommandKind::Ordinary},
      {"follow_key", CommandKind::Ordinary},
      {"run_query", CommandKind::Ordinary},
      {"open_database", CommandKind::Ordinary},
      {"close_database", CommandKind::Ordinary},
      {"enable_editing", CommandKind::Ordinary},
      {"stage_change", CommandKind::Ordinary},
      {"discard_changes", CommandKind::Ordinary},
      {"unstage_last", CommandKind::Ordinary},
      {"apply_changes", CommandKind::Ordinary},
      {"plan_import_matched", CommandKind::Ordinary},
      {"plan_import_held_new", CommandKind::Ordinary},
      {"apply_import", CommandKind::Ordinary},
      {"discard_import", CommandKind::Ordinary},
      {"save_query", CommandKind::Ordinary},
      {"list_queries", CommandKind::Ordinary},
      {"launch_workspace", CommandKind::Ordinary},
      {"read_workspace", CommandKind::Ordinary},
      {"file_shape", CommandKind::Ordinary},
      {"read_layer", CommandKind::Ordinary},
      {"read_layer_values", CommandKind::Ordinary},
      {"set_setting", CommandKind::Ordinary},
      {"get_setting", CommandKind::Ordinary},
      {"can_update_in_place", CommandKind::Ordinary},
      {"titlebar_default", CommandKind::Ordinary},
      {"titlebar_install", CommandKind::Ordinary},
      {"titlebar_set_max_button", CommandKind::Ordinary},
      {"titlebar_max_hovered", CommandKind::Ordinary},
      {"titlebar_appearance", CommandKind::Ordinary},
      {"name_in_documents_get", CommandKind::Ordinary},
      {"name_in_documents_preview", CommandKind::Ordinary},
      {"name_in_documents_set", CommandKind::Ordinary},
      {"reveal_in_folder", CommandKind::Ordinary},
      {"open_in_browser", CommandKind::Ordinary},
      {"package_managed", CommandKind::Ordinary},
      {"about_info", CommandKind::Ordinary},
      {"recent_databases", CommandKind::Ordinary},
      {"open_recent_database", CommandKind::Ordinary},
      {"pick_database", CommandKind::Task},
      {"new_project", CommandKind::Task},
      {"open_workspace", CommandKind::Task},
      {"save_workspace", CommandKind::Task},
      {"save_as_sqlite", CommandKind::Task},
      {"check_integrity", CommandKind::Task},
      {"plan_import", CommandKind::Task},
      {"plan_import_new", CommandKind::Task},
      {"export_csv", CommandKind::Task},
      {"account_exchange", CommandKind::Task},
      {"account_whoami", CommandKind::Task},
      {"account_destinations", CommandKind::Task},
      {"account_sign_out", CommandKind::Task},
  };
  // Guards the expectation itself: 42 Ordinary entries plus 13 Task entries.
  ASSERT_EQ(expected.size(), 55u);
  std::map<std::string_view, CommandKind> actual;
  for (const auto& command : command_table()) {
    // emplace returns false for a name already seen, which flags a duplicate in the table.
    EXPECT_TRUE(actual.emplace(command.name, command.kind).second) << "twice: " << command.name;
  }
  EXPECT_EQ(actual, expected);
}

TEST_F(DispatcherTest, OtherNamesAreNotFound) {
  // Matching is exact: a changed case, a leading or trailing space, a missing letter or an empty
  // name each miss.
  for (std::string_view name : {"read_rowsX", "Read_rows", "read_rows ", "read_row", " read_rows",
                                "", "begin_sign_in", "file_watch", "plugin:window|close"}) {
    EXPECT_EQ(error_of(name), "Command " + std::string(name) + " not found");
    // Dispatching directly returns false and leaves the resolver unanswered. The not-found
    // sentence comes from the path that error_of takes.
    desktop::InvokeCall call{std::string(name), "{}", desktop::Resolver([](desktop::Answer) {})};
    EXPECT_FALSE(dispatch(host, runtime, call));
    EXPECT_FALSE(call.resolver.answered()) << "an unknown name is left to the caller to answer";
  }
}

TEST_F(DispatcherTest, TheEightDialogsShowTheirKindsFiltersAndNames) {
  using F = desktop::DialogFilter;
  const F databases{"Databases", {"gpkg", "sqlite", "sqlite3", "db", "quil"}};
  const F workspace{"Quillet workspace", {"quil"}};
  const F csv_in{"Comma separated values", {"csv", "txt"}};
  struct Case {
    const char* command;
    const char* args;
    DialogKind kind;
    std::vector<F> filters;
    std::optional<std::string> default_name;
  };
  const Case cases[] = {
      {"pick_database", "{}", DialogKind::Open, {databases}, std::nullopt},
      {"open_workspace", "{}", DialogKind::Open, {workspace}, std::nullopt},
      {"plan_import", R"({"id":"a","table":"t"})", DialogKind::Open, {csv_in}, std::nullopt},
      {"plan_import_new", R"({"id":"a"})", DialogKind::Open, {csv_in}, std::nullopt},
      {"new_project",
       "{}",
       DialogKind::Save,
       {F{"Quillet project", {"quil"}}, F{"SQLite database", {"sqlite", "db"}}},
       "project.quil"},
      {"save_as_sqlite",
       R"({"id":"a","suggested":"copy of a.sqlite"})",
       DialogKind::Save,
       {F{"SQLite database", {"sqlite", "db", "gpkg"}}},
       "copy of a.sqlite"},
      {"export_csv",
       R"({"id":"a","sql":"select 1","suggested":"result.csv","wkt":false})",
       DialogKind::Save,
       {F{"Comma separated values", {"csv"}}},
       "result.csv"},
      {"save_workspace", R"({"queries":[]})", DialogKind::Save, {workspace}, "workspace.quil"},
  };
  std::size_t n = 0;
  for (const auto& c : cases) {
    dialogs.answer(std::nullopt);  // cancel: every dialog command answers null
    EXPECT_EQ(result_of(c.command, c.args), "null") << c.command;
    // Each command opens exactly one dialog, so the count rises by one per case.
    ASSERT_EQ(dialogs.asked.size(), ++n) << c.command;
    const DialogRequest& r = dialogs.asked.back();
    EXPECT_EQ(r.kind, c.kind) << c.command;
    EXPECT_EQ(r.filters, c.filters) << c.command;
    EXPECT_EQ(r.default_name, c.default_name) << c.command;
  }
  // Cancelled dialogs register no chosen paths.
  EXPECT_EQ(host.maps.paths.lock().entries().size(), 0u);
}

TEST_F(DispatcherTest, TasksAreInFlightTogetherWhileOrdinaryCommandsGoOn) {
  const std::pair<const char*, const char*> tasks[] = {
      {"pick_database", "{}"},
      {"pick_database", "{}"},
      {"open_workspace", "{}"},
      {"new_project", "{}"},
      {"plan_import", R"({"id":"a","table":"t"})"},
      {"save_workspace", R"({"queries":[]})"},
  };
  std::vector<std::future<desktop::Answer>> pending;
  // Two runs of the same command are in flight together as well.
  for (const auto& [name, args] : tasks) pending.push_back(start(name, args));
  // Every dialog is open at once: no task waits for another to finish.
  ASSERT_TRUE(dialogs.wait_for_asked(std::size(tasks)));
  // The command thread is not held up by the open dialogs.
  EXPECT_EQ(result_of("can_update_in_place"), "true");
  // One cancel per dialog releases all six tasks, and each answers null.
  for (std::size_t i = 0; i < std::size(tasks); ++i) dialogs.answer(std::nullopt);
  for (auto& f : pending) {
    auto answer = f.get();
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.body, "null");
  }
}

TEST_F(DispatcherTest, PickDatabaseRegistersEachChoiceUnderANewId) {
  // The same path is picked twice; its name holds a byte that is not valid text.
  dialogs.answer(std::filesystem::path("/data/caf\xC3\xA9 \xFF.db"));
  dialogs.answer(std::filesystem::path("/data/caf\xC3\xA9 \xFF.db"));
  const std::string first = result_of("pick_database");
  const std::string second = result_of("pick_database");
  const auto a = *wire::parse_json(first);
  const auto b = *wire::parse_json(second);
  EXPECT_EQ(first.substr(0, 7), R"({"id":")");
  // The answer keeps the leading bytes but writes the last one as a backslash escape. The map
  // checked below stores the path's bytes unchanged.
  EXPECT_EQ(a["name"], "caf\xC3\xA9 \\xFF.db");
  // Each pick gets a new id even for the same file, so the map ends with two entries.
  EXPECT_NE(a["id"], b["id"]);
  auto paths = host.maps.paths.lock();
  ASSERT_NE(paths.find(a["id"].get<std::string>()), nullptr);
  EXPECT_EQ(*paths.find(a["id"].get<std::string>()), "/data/caf\xC3\xA9 \xFF.db");
  EXPECT_EQ(paths.entries().size(), 2u);
}

TEST_F(DispatcherTest, ADialogThatNeverAnswersClosesTheChannel) {
  // Dropping the sender without answering, or having no dialog service at all, ends the task with
  // the closed-channel sentence.
  host.show_dialog = [](DialogRequest, desktop::DialogSender) {};  // drops the sender
  EXPECT_EQ(error_of("pick_database"), "receiving on a closed channel");
  host.show_dialog = nullptr;
  EXPECT_EQ(error_of("new_project"), "receiving on a closed channel");
}

TEST_F(DispatcherTest, ArgumentErrorsOfTasksComeBeforeAnyDialog) {
  // The missing suggested key is found while the arguments are read, so no dialog is asked for.
  EXPECT_EQ(error_of("save_as_sqlite", R"({"id":"a"})"),
            "invalid args `suggested` for command `save_as_sqlite`: command save_as_sqlite missing "
            "required key suggested");
  EXPECT_TRUE(dialogs.asked.empty());
}

TEST_F(DispatcherTest, MapCommandsWithNothingThere) {
  // Closing an id with nothing open answers null, and does so again the second time.
  EXPECT_EQ(result_of("close_database", R"({"id":"0123"})"), "null");
  EXPECT_EQ(result_of("close_database", R"({"id":"0123"})"), "null");
  // Discarding with nothing staged answers an empty staging rather than an error.
  EXPECT_EQ(result_of("discard_changes", R"({"id":"0123"})"),
            R"({"count":0,"preview":[],"sql":[],"cautions":[],"refused":false})");
  EXPECT_EQ(result_of("discard_import", R"({"id":"0123"})"), "null");
}

TEST_F(DispatcherTest, PoisonedMapsAnswerTheirSentences) {
  // Poisoned maps stay poisoned for the rest of the test. Only the paths map has its own sentence;
  // the open, pending and imports maps answer as if nothing were open.
  poison(host.maps.paths);
  dialogs.answer(std::filesystem::path("/data/a.db"));
  EXPECT_EQ(error_of("pick_database"), "the chosen files are in an unknown state");
  poison(host.maps.open);
  EXPECT_EQ(error_of("close_database", R"({"id":"x"})"), std::string(kNotOpen));
  poison(host.maps.pending);
  EXPECT_EQ(error_of("discard_changes", R"({"id":"x"})"), std::string(kNotOpen));
  poison(host.maps.imports);
  EXPECT_EQ(error_of("discard_import", R"({"id":"x"})"), std::string(kNotOpen));
}

// A system out of threads: every call still gets one answer, a sentence, and the
// program goes on once threads can start again.
TEST(DispatcherWithoutThreads, EachCallAnswersASentenceAndLaterCallsRun) {
  // Shared with the thread starter, so the test can switch failing off after the first calls.
  auto failing = std::make_shared<std::atomic<bool>>(true);
  Host host;
  desktop::Runtime runtime([failing](std::function<void()> body) {
    // Each thread start fails with EAGAIN while failing holds true.
    if (failing->load()) throw std::system_error(EAGAIN, std::generic_category());
    return std::thread(std::move(body));
  });
  // Blocks on the future until the resolver runs, so a call that was never answered would hang
  // here. answered lives on this frame, so each call must be answered before call returns.
  auto call = [&](std::string_view name, std::string_view args) {
    std::promise<desktop::Answer> answered;
    auto answer = answered.get_future();
    handle_call(host, runtime,
                desktop::InvokeCall{std::string(name), std::string(args),
                                    desktop::Resolver([&answered](desktop::Answer a) {
                                      answered.set_value(std::move(a));
                                    })});
    return answer.get();
  };
  const std::string sentence =
      "the command could not start, as the system would not start another thread: Resource "
      "temporarily unavailable (os error 11); close some of the open work and try again";
  // Task commands and ordinary commands both get the same sentence, built from the thread error.
  for (const auto& [name, args] :
       {std::pair{"pick_database", "{}"}, std::pair{"count_rows", R"({"id":"x","object":"t"})"},
        std::pair{"check_integrity", R"({"id":"x"})"}, std::pair{"about_info", "{}"}}) {
    const auto answer = call(name, args);
    EXPECT_FALSE(answer.ok) << name;
    EXPECT_EQ(answer.body, sentence) << name;
  }
  // The refused reads, a task's too, are no longer in flight: nothing waits to stop them.
  EXPECT_EQ(host.reads.in_flight(), 0u);
  // Once threads start again, count_rows runs and answers that x is not open, and about_info
  // succeeds.
  failing->store(false);
  EXPECT_EQ(call("count_rows", R"({"id":"x","object":"t"})").body, std::string(kNotOpen));
  EXPECT_TRUE(call("about_info", "{}").ok);
}

TEST_F(DispatcherTest, DiscardImportEmptiesBothSlots) {
  // x has an entry in both imports and unmatched, and y only in unmatched. Discarding x clears
  // both slots for x and leaves y alone.
  host.maps.imports.lock().insert("x", HeldImport{"t", {{"a"}}, std::nullopt});
  host.maps.unmatched.lock().insert("x", HeldFile{"t", {}, "stem"});
  host.maps.unmatched.lock().insert("y", HeldFile{"t", {}, "stem"});
  EXPECT_EQ(result_of("discard_import", R"({"id":"x"})"), "null");
  EXPECT_EQ(host.maps.imports.lock().find("x"), nullptr);
  EXPECT_EQ(host.maps.unmatched.lock().find("x"), nullptr);
  EXPECT_NE(host.maps.unmatched.lock().find("y"), nullptr);
}

}  // namespace
}  // namespace quillet
