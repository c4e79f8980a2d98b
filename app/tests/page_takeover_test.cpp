#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "corv/db/open_db.hpp"
#include "db_fixtures.hpp"
#include "desktop/bridge.hpp"
#include "desktop/loopback.hpp"
#include "desktop/page_dialogs.hpp"
#include "desktop/sessions.hpp"
#include "quillet/page_session.hpp"
#include "test_support/http_request.hpp"
#include "test_support/loop_thread.hpp"

// Pages over the real loopback and the real dispatcher: a page that loads anew takes
// over in arrival order, and every page is told what truly happened to its work.
namespace quillet::takeover_test {
namespace {

using namespace quillet::testing;
using test_support::column_texts;
using Json = nlohmann::json;

constexpr int kRepetitions = 20;
constexpr int kRacingPages = 8;
const std::string kToken = "00112233445566778899aabbccddeeff";

struct Reply {
  int status = 0;
  std::string body;
  Json json() const { return Json::parse(body, nullptr, false); }
};

// One request on a connection of its own, as a browser's fetch makes it.
Reply http(std::uint16_t port, std::string_view method, std::string_view path,
           std::string_view body = "", std::optional<std::uint64_t> session = std::nullopt) {
  std::string text = std::string(method) + " " + std::string(path) +
                     " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                     "\r\nX-Quillet-Token: " + kToken + "\r\nContent-Type: application/json\r\n";
  if (session) text += "X-Quillet-Session: " + std::to_string(*session) + "\r\n";
  text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
  auto answer = test_support::http_request(port, text);
  return {answer.status, std::move(answer.body)};
}

std::string js(std::string_view text) { return Json(std::string(text)).dump(); }

std::string id_args(std::string_view id) { return R"({"id":)" + js(id) + "}"; }

std::string insert_args(std::string_view id, int n) {
  return R"({"id":)" + js(id) +
         R"(,"change":{"Insert":{"table":"t","columns":["n"],"values":[{"type":"Integer","value":)" +
         std::to_string(n) + "}]}}}";
}

class Takeover : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path file = dir / "base.db";
  std::atomic<bool> no_threads{false};
  Host host;
  desktop::Runtime runtime{[this](std::function<void()> body) {
    if (no_threads.load())
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread(std::move(body));
  }};
  desktop::Bridge bridge;
  std::unique_ptr<desktop::LoopbackServer> server;
  std::optional<test_support::LoopThread> loop;
  std::mutex arrivals_mutex;
  std::condition_variable arrived;
  std::vector<std::string> arrivals;  // command names, in the order they reached the host

  // The page's own dialogs, as `quillet --serve` has the page draw them; how many
  // the tasks asked for.
  desktop::PageDialogs page_dialogs;
  desktop::ShowDialog show_on_page = page_dialogs.service();
  std::size_t asked = 0;
  // Dialogs held here instead, until the test answers them: no takeover reaches them.
  std::mutex dialogs_mutex;
  std::condition_variable dialog_shown;
  std::vector<desktop::DialogSender> dialogs;

  void wait_for_asked(std::size_t count) {
    std::unique_lock lock(dialogs_mutex);
    ASSERT_TRUE(
        dialog_shown.wait_for(lock, std::chrono::seconds(20), [&] { return asked >= count; }));
  }
  // Every dialog comes to the page's dialogs, and the test hears of it.
  void ask_on_page(desktop::DialogRequest request, desktop::DialogSender sender) {
    show_on_page(std::move(request), std::move(sender));
    {
      const std::lock_guard lock(dialogs_mutex);
      ++asked;
    }
    dialog_shown.notify_all();
  }
  // A task's thread comes to its dialog only once a page newer than the task's began.
  void ask_late() {
    host.show_dialog = [this](desktop::DialogRequest request, desktop::DialogSender sender) {
      while (host.page_session.load() == request.session) std::this_thread::yield();
      ask_on_page(std::move(request), std::move(sender));
    };
  }
  void hold_dialogs() {
    host.show_dialog = [this](desktop::DialogRequest, desktop::DialogSender sender) {
      {
        const std::lock_guard lock(dialogs_mutex);
        dialogs.push_back(std::move(sender));
      }
      dialog_shown.notify_all();
    };
  }

  void wait_for_dialogs(std::size_t shown) {
    std::unique_lock lock(dialogs_mutex);
    ASSERT_TRUE(dialog_shown.wait_for(lock, std::chrono::seconds(20),
                                      [&] { return dialogs.size() >= shown; }));
  }
  // Answers the dialog shown first of those still open.
  void answer_dialog(const fs::path& chosen) {
    wait_for_dialogs(1);
    std::unique_lock lock(dialogs_mutex);
    auto sender = std::move(dialogs.front());
    dialogs.erase(dialogs.begin());
    lock.unlock();
    sender.send(chosen);
  }

  void SetUp() override {
    host.show_dialog = [this](desktop::DialogRequest request, desktop::DialogSender sender) {
      ask_on_page(std::move(request), std::move(sender));
    };
    // Every insert takes a while, so a begin sent after an apply arrives while it runs.
    exec(file,
         "CREATE TABLE t(n INTEGER); CREATE TABLE log(n INTEGER); CREATE TABLE cost(steps);"
         "INSERT INTO cost VALUES (100000);"
         "CREATE TRIGGER slow AFTER INSERT ON t BEGIN INSERT INTO log SELECT new.n FROM "
         "(WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c "
         "WHERE i < (SELECT steps FROM cost)) SELECT max(i) FROM c); END;");
    host.arguments = {file.string()};
    bridge.window_label = "main";
    bridge.program = [this](desktop::InvokeCall call) {
      {
        const std::lock_guard lock(arrivals_mutex);
        arrivals.push_back(call.name);
      }
      arrived.notify_all();
      handle_call(host, runtime, std::move(call));
    };
    desktop::LoopbackOptions options;
    options.bridge = &bridge;
    options.home = dir.path().string();
    options.page_dialogs = &page_dialogs;
    options.page_began = [this](std::uint64_t session, PageBegun answer) {
      begin_page(host, runtime, session, std::move(answer));
    };
    options.token = kToken;
    auto started = desktop::LoopbackServer::start(std::move(options));
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
    loop.emplace();
  }

  void TearDown() override {
    loop.reset();
    server.reset();
  }

  // How long each insert's trigger counts.
  void slow_inserts(int steps) { exec(file, "UPDATE cost SET steps = " + std::to_string(steps)); }
  Reply post(std::string_view path, std::string_view body, std::optional<std::uint64_t> session) {
    return http(server->port(), "POST", path, body, session);
  }
  Reply call(std::string_view name, std::string_view args, std::optional<std::uint64_t> session) {
    return post("/ipc/" + std::string(name), args, session);
  }
  // Sends a call without waiting for its answer, once it has reached the host: what is
  // sent next arrives after it.
  std::future<Reply> send_ahead(std::string name, std::string args, std::uint64_t session) {
    const std::size_t before = arrivals_of(name);
    auto answer = std::async(std::launch::async, [this, name, args = std::move(args), session] {
      return call(name, args, session);
    });
    std::unique_lock lock(arrivals_mutex);
    const bool came = arrived.wait_for(lock, std::chrono::seconds(20), [&] {
      return static_cast<std::size_t>(std::ranges::count(arrivals, name)) > before;
    });
    EXPECT_TRUE(came) << name << " never arrived";
    return answer;
  }
  // A page's begin: its session number and the names of the files it dropped.
  std::pair<std::uint64_t, Json> begin() {
    const Reply reply = post("/session/begin", "", std::nullopt);
    EXPECT_EQ(reply.status, 200) << reply.body;
    const Json answer = reply.json();
    return {answer.value("session", std::uint64_t{0}), answer.value("dropped", Json::array())};
  }
  // A begin that must not wait on a dialog: the dialogs still wait unanswered when it
  // comes back. Should it wait on one, they are let go so that the test can end.
  std::pair<std::uint64_t, Json> begin_while_dialogs_wait() {
    auto begun = std::async(std::launch::async, [this] { return begin(); });
    if (begun.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << "the begin waits on a dialog no one can answer";
      page_dialogs.cancel_all();
    }
    return begun.get();
  }
  Reply get(std::string_view path, std::uint64_t session) {
    return http(server->port(), "GET", path, "", session);
  }
  std::size_t arrivals_of(std::string_view name) {
    const std::lock_guard lock(arrivals_mutex);
    return static_cast<std::size_t>(std::ranges::count(arrivals, name));
  }
  // The launch file, chosen and opened for editing by a page: its id.
  std::string open_for_editing(std::uint64_t session) {
    const Reply chosen = call("launch_workspace", "{}", session);
    EXPECT_EQ(chosen.status, 200) << chosen.body;
    const std::string id = chosen.json().value("id", "");
    const Reply opened =
        call("open_database", R"({"id":)" + js(id) + R"(,"editing":true})", session);
    EXPECT_EQ(opened.status, 200) << opened.body;
    return id;
  }
  std::size_t open_files() { return host.maps.open.lock().entries().size(); }
  std::size_t staged_changes() {
    std::size_t n = 0;
    auto pending = host.maps.pending.lock();
    for (const auto& [id, changes] : pending.entries()) n += changes.list.size();
    return n;
  }
  std::string rows_of_t() { return std::to_string(column_texts(file, "SELECT n FROM t").size()); }
};

const Json kNothingDropped = Json::array();
const Json kBaseDropped = Json::array({"base.db"});

// An apply that arrived before the new page's begin is written, answered so, and not
// called dropped; the earlier page is refused from then on and its file closed.
TEST_F(Takeover, AnApplyThatArrivedFirstIsWrittenAndNotCalledDropped) {
  for (int round = 1; round <= kRepetitions; ++round) {
    const auto [old_page, none] = begin();
    const std::string id = open_for_editing(old_page);
    ASSERT_EQ(call("stage_change", insert_args(id, round), old_page).status, 200);
    auto apply = send_ahead("apply_changes", id_args(id), old_page);
    const auto [new_page, dropped] = begin();
    const Reply applied = apply.get();
    EXPECT_EQ(applied.status, 200) << applied.body;
    EXPECT_EQ(applied.json(), "1 statement(s) applied, 1 row(s) changed");
    EXPECT_EQ(dropped, kNothingDropped) << "round " << round;
    EXPECT_EQ(rows_of_t(), std::to_string(round)) << "the applied row is in the file";
    const Reply late = call("apply_changes", id_args(id), old_page);
    EXPECT_EQ(late.status, 409);
    EXPECT_EQ(late.json(), desktop::kTakenOverText);
    const Reply closed = call(
        "read_rows", R"({"id":)" + js(id) + R"(,"object":"t","offset":0,"limit":1})", new_page);
    EXPECT_EQ(closed.json(), kNotOpen) << "the earlier page's file was closed";
    EXPECT_EQ(open_files(), 0u);
    EXPECT_EQ(host.maps.identities.lock().find(id), nullptr) << "the id is forgotten";
  }
}

// A stage the earlier page sent behind its long apply arrives before the begin: the
// apply is written and the stage answered, then the takeover drops the stage and says
// so; nothing of it reaches the file or the new page's Apply.
TEST_F(Takeover, AStageQueuedBeforeTheBeginIsDroppedAndSaidSo) {
  slow_inserts(300'000);
  for (int round = 1; round <= kRepetitions; ++round) {
    const auto [old_page, none] = begin();
    const std::string id = open_for_editing(old_page);
    ASSERT_EQ(call("stage_change", insert_args(id, round), old_page).status, 200);
    auto apply = send_ahead("apply_changes", id_args(id), old_page);
    auto stage = send_ahead("stage_change", insert_args(id, -round), old_page);
    const auto [new_page, dropped] = begin();
    EXPECT_EQ(apply.get().json(), "1 statement(s) applied, 1 row(s) changed");
    const Reply staged = stage.get();
    EXPECT_EQ(staged.status, 200) << staged.body;
    EXPECT_EQ(dropped, kBaseDropped) << "round " << round;
    EXPECT_EQ(staged_changes(), 0u) << "nothing crosses into the new page";
    const std::string mine = open_for_editing(new_page);
    EXPECT_EQ(call("apply_changes", id_args(mine), new_page).json(), "nothing to apply");
    EXPECT_EQ(rows_of_t(), std::to_string(round)) << "the applied row alone";
  }
}

// A read the earlier page still waits for would hold the new page back: it is stopped
// while it runs, an endless console statement as much as an integrity check.
TEST_F(Takeover, AReadOfTheEarlierPageIsStopped) {
  // Enough rows under an index that the check takes seconds.
  exec(file,
       "CREATE TABLE many(code TEXT); WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
       "FROM c WHERE i < 300000) INSERT INTO many SELECT hex(randomblob(16)) FROM c;"
       "CREATE INDEX many_code ON many(code);");
  struct Case {
    const char* command;
    const char* args;  // after the id
  };
  const Case cases[] = {
      {"run_query",
       R"(,"sql":"WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c) SELECT count(*) FROM c","limit":1)"},
      {"check_integrity", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const auto [old_page, none] = begin();
    const std::string id = open_for_editing(old_page);
    auto read = send_ahead(c.command, R"({"id":)" + js(id) + c.args + "}", old_page);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!host.reads.running(id) &&
           read.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < deadline) {
    }
    EXPECT_TRUE(host.reads.running(id)) << "it never ran where a stop reaches it";
    const auto [new_page, dropped] = begin();
    const Reply stopped = read.get();
    EXPECT_EQ(stopped.status, 400);
    EXPECT_EQ(stopped.json(), kReadStopped);
    EXPECT_EQ(dropped, kNothingDropped);
  }
}

// Pages loading at once: whatever order their begins arrive in, the newest page's
// answered stage survives, and an older page's stage that was answered 200 is named by
// a newer begin as dropped. Each page's file is closed by the next begin.
TEST_F(Takeover, RacingBeginsLeaveTheNewestPagesStageAndSayWhatTheyDropped) {
  // bench/racing_takeovers runs many more rounds, with the other cores kept busy.
  const char* asked = std::getenv("QUILLET_RACING_ROUNDS");
  const int rounds = asked != nullptr ? std::atoi(asked) : kRepetitions;
  for (int round = 1; round <= rounds; ++round) {
    struct Page {
      std::uint64_t session = 0;
      Json dropped;
      int stage_status = 0;
      std::string id;
    };
    std::vector<Page> pages(kRacingPages);
    std::vector<std::thread> loads;
    for (auto& page : pages) {
      loads.emplace_back([this, &page] {
        std::tie(page.session, page.dropped) = begin();
        const Reply chosen = call("launch_workspace", "{}", page.session);
        if (chosen.status != 200) return;
        page.id = chosen.json().value("id", "");
        if (call("open_database", R"({"id":)" + js(page.id) + R"(,"editing":true})", page.session)
                .status != 200)
          return;
        page.stage_status = call("stage_change", insert_args(page.id, 1), page.session).status;
      });
    }
    for (auto& load : loads) load.join();
    std::ranges::sort(pages, {}, &Page::session);
    const Page& newest = pages.back();
    EXPECT_EQ(newest.stage_status, 200) << "round " << round;
    EXPECT_EQ(staged_changes(), 1u) << "round " << round;
    EXPECT_NE(host.maps.pending.lock().find(newest.id), nullptr);
    EXPECT_EQ(open_files(), 1u) << "the older pages' files are closed";
    for (std::size_t k = 0; k + 1 < pages.size(); ++k) {
      if (pages[k].stage_status != 200) continue;
      const bool told =
          std::any_of(pages.begin() + static_cast<std::ptrdiff_t>(k) + 1, pages.end(),
                      [](const Page& later) { return later.dropped == kBaseDropped; });
      EXPECT_TRUE(told) << "page " << pages[k].session << "'s answered stage was lost unsaid";
    }
    EXPECT_EQ(call("discard_changes", id_args(newest.id), newest.session).status, 200);
  }
}

// A begin while the earlier page's dialogs wait (Save, Save as, Open, each kind of
// place): no one can answer them now, so they answer as cancelled as it arrives. Each
// task answers as a cancelled dialog does and gives its places up, and the begin is
// answered though no dialog ever was; the earlier page is told it was taken over.
TEST_F(Takeover, ABeginCancelsTheEarlierPagesWaitingDialogsAndNeverWaitsOnThem) {
  const auto [old_page, none] = begin();
  const std::string id = open_for_editing(old_page);
  ASSERT_EQ(call("stage_change", insert_args(id, 1), old_page).status, 200);
  const std::vector<std::pair<std::string, std::string>> tasks{
      {"export_csv",
       R"({"id":)" + js(id) + R"(,"sql":"SELECT 1 AS one","suggested":"t.csv","wkt":false})"},
      {"save_as_sqlite", R"({"id":)" + js(id) + R"(,"suggested":"copy.sqlite"})"},
      {"plan_import", R"({"id":)" + js(id) + R"(,"table":"t"})"},
      {"pick_database", "{}"},
      {"new_project", "{}"},
  };
  std::vector<std::future<Reply>> answers;
  for (const auto& [name, args] : tasks) {
    answers.push_back(send_ahead(name, args, old_page));
    wait_for_asked(answers.size());
  }
  const auto [new_page, dropped] = begin_while_dialogs_wait();
  EXPECT_EQ(dropped, kBaseDropped) << "the staged insert";
  for (std::size_t k = 0; k < tasks.size(); ++k) {
    const Reply answered = answers[k].get();
    EXPECT_EQ(answered.status, 200) << tasks[k].first << ": " << answered.body;
    EXPECT_EQ(answered.body, "null") << tasks[k].first;
  }
  EXPECT_EQ(page_dialogs.pending(), std::nullopt);
  const Reply told = get("/session/status", old_page);
  EXPECT_EQ(told.status, 409);
  EXPECT_EQ(told.json(), desktop::kTakenOverStatusText);
  EXPECT_TRUE(host.maps.paths.lock().entries().empty()) << "nothing was chosen";
  EXPECT_TRUE(host.maps.imports.lock().entries().empty()) << "nothing was planned";

  // The newer page's own dialog waits for it, and it alone answers it.
  auto chosen = send_ahead("pick_database", "{}", new_page);
  wait_for_asked(tasks.size() + 1);
  const Reply shown = get("/dialog/pending", new_page);
  ASSERT_EQ(shown.status, 200) << shown.body;
  ASSERT_TRUE(shown.json().is_object()) << shown.body;
  const std::string answer = R"({"id":)" + std::to_string(shown.json().value("id", 0)) +
                             R"(,"path":)" + js(file.string()) + "}";
  EXPECT_EQ(post("/dialog/answer", answer, new_page).status, 200);
  EXPECT_EQ(chosen.get().json().value("name", ""), "base.db");
}

// Tasks of the earlier page that arrived before the begin but come to their dialogs
// after it: neither page is shown them, and they answer as cancelled at once, so the
// begin behind the export's file place is answered.
TEST_F(Takeover, ADialogAskedAfterTheBeginByAnEarlierTaskAnswersAsCancelledAtOnce) {
  ask_late();
  const auto [old_page, none] = begin();
  const std::string id = open_for_editing(old_page);
  auto exported = send_ahead(
      "export_csv",
      R"({"id":)" + js(id) + R"(,"sql":"SELECT 1 AS one","suggested":"t.csv","wkt":false})",
      old_page);
  auto picked = send_ahead("pick_database", "{}", old_page);
  const auto [new_page, dropped] = begin_while_dialogs_wait();
  EXPECT_EQ(exported.get().body, "null");
  EXPECT_EQ(picked.get().body, "null");
  wait_for_asked(2);
  EXPECT_EQ(page_dialogs.pending(), std::nullopt);
  EXPECT_EQ(get("/dialog/pending", new_page).body, "null") << "the newer page is shown none";
}

// Tasks of the earlier page whose dialogs, deaf to takeovers, are answered after the
// begin (as a dialog answered a moment before it is, when the task's thread comes to
// its turn after it): one with its file's place, taken when it arrived, finishes first
// and is answered as it went; one that would take its lists place after the takeover
// does nothing and is refused as every call of a tab taken over is.
TEST_F(Takeover, TasksWhoseDialogsAreAnsweredAfterTheBeginAreAnsweredTruly) {
  hold_dialogs();
  const auto [old_page, none] = begin();
  const std::string id = open_for_editing(old_page);
  auto exported = send_ahead(
      "export_csv",
      R"({"id":)" + js(id) + R"(,"sql":"SELECT 1 AS one","suggested":"t.csv","wkt":false})",
      old_page);
  wait_for_dialogs(1);
  auto picked = send_ahead("pick_database", "{}", old_page);
  wait_for_dialogs(2);
  const auto before = host.page_session.load();
  auto begun = std::async(std::launch::async, [this] { return begin(); });
  while (host.page_session.load() == before) std::this_thread::yield();
  answer_dialog(dir / "out.csv");
  answer_dialog(file);
  const Reply wrote = exported.get();
  EXPECT_EQ(wrote.status, 200) << wrote.body;
  EXPECT_EQ(test_support::read_file(dir / "out.csv"), "one\n1\n");
  const Reply chose = picked.get();
  EXPECT_EQ(chose.status, 409);
  EXPECT_EQ(chose.json(), desktop::kTakenOverText);
  begun.get();
  EXPECT_TRUE(host.maps.paths.lock().entries().empty()) << "no id was chosen for the earlier page";
}

// A page asks whether it is still the newest without acting: the earlier one is told
// it was taken over, the newest that it goes on.
TEST_F(Takeover, ATakenOverPageLearnsItFromTheSessionStatus) {
  const auto [first, none] = begin();
  EXPECT_EQ(http(server->port(), "GET", "/session/status", "", first).status, 200);
  const auto [second, dropped] = begin();
  const Reply old = http(server->port(), "GET", "/session/status", "", first);
  EXPECT_EQ(old.status, 409);
  EXPECT_EQ(old.json(), desktop::kTakenOverStatusText);
  EXPECT_EQ(http(server->port(), "GET", "/session/status", "", second).status, 200);
}

// With no thread to be had, the takeover still takes place, in its turn, and says
// truly what it dropped; a page's later call is refused with a sentence, never lost.
TEST_F(Takeover, ABeginWithNoThreadToRunOnStillTakesOverTruly) {
  // No worker of the lanes ever starts, so none is idle when the begins come.
  no_threads = true;
  const auto [old_page, none] = begin();
  auto opened = corv::db::open_file(file, corv::db::OpenMode::Edit);
  ASSERT_TRUE(opened);
  host.maps.paths.lock().insert("a", file);
  host.maps.open.lock().insert("a", std::move(*opened));
  host.maps.pending.lock().insert(
      "a",
      {{corv::db::Change{corv::db::Insert{"t", {"n"}, {corv::db::Literal{std::int64_t{7}}}}}}, {}});
  const auto [new_page, dropped] = begin();
  EXPECT_EQ(dropped, kBaseDropped);
  EXPECT_EQ(staged_changes(), 0u);
  EXPECT_EQ(open_files(), 0u);
  EXPECT_EQ(call("stage_change", insert_args("a", 1), old_page).status, 409);
  const Reply refused = call("launch_workspace", "{}", new_page);
  EXPECT_EQ(refused.status, 400);
  EXPECT_NE(refused.json().get<std::string>().find("would not start another thread"),
            std::string::npos)
      << refused.body;
  no_threads = false;
  const std::string id = open_for_editing(new_page);
  EXPECT_EQ(call("stage_change", insert_args(id, 1), new_page).status, 200);
  EXPECT_EQ(call("apply_changes", id_args(id), new_page).json(),
            "1 statement(s) applied, 1 row(s) changed");
  EXPECT_EQ(rows_of_t(), "1");
}

}  // namespace
}  // namespace quillet::takeover_test
