/*
 * Starts a real LoopbackServer on a loopback port for each test and drives it over TCP. Requests
 * go either through the shared request helper, sending one request with Connection: close, or
 * through Client, which keeps its own socket so a test can send part of a request, read one
 * response and leave the connection open, or watch for the server's close. SetUp wires a bridge
 * whose program echoes each call, both dialog services, and a start_worker hook the tests switch
 * between starting a thread, throwing and holding the job. The RequestHead tests call
 * declared_length and names_this_server directly on libsoup headers and GLib URIs, with no server.
 */
#include "desktop/loopback.hpp"
#include "desktop/request_head.hpp"
#include "desktop/sessions.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <glib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "descriptor_count.hpp"
#include "page_file_support.hpp"
#include "test_support/http_request.hpp"
#include "test_support/loop_thread.hpp"

namespace desktop {
namespace {

using testing::compress;
using testing::descriptors_down_to;
using testing::open_descriptors;

using Response = test_support::HttpResponse;
const auto request = test_support::http_request;

// A connection of our own, for tests that keep it open between requests.
struct Client {
  // Stays -1 when the connect fails, so send_all then returns false at once and receive gives -1
  // once its poll times out.
  int fd = -1;
  // Connects to the IPv4 loopback address only; a failed connect closes the socket at once, so the
  // destructor has nothing left to close.
  explicit Client(std::uint16_t port) : fd(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(fd);
      fd = -1;
    }
  }
  ~Client() {
    if (fd >= 0) close(fd);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends what the peer takes; false once it stops taking.
  bool send_all(std::string_view text) {
    while (!text.empty()) {
      // MSG_NOSIGNAL makes a write to a connection the server already closed fail with an error
      // instead of raising SIGPIPE and ending the test program; a zero or negative count ends the
      // loop, so a closed peer gives false rather than spinning.
      const auto n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // Waits for bytes (or the end) for at most 20 s; -1 when nothing came.
  ssize_t receive(char* buf, std::size_t size) {
    pollfd p{fd, POLLIN, 0};
    // The 20 000 ms poll bounds every read, so a server that neither answers nor closes fails the
    // test instead of hanging it; a ready socket may still give 0 from recv, which is the peer's
    // close.
    if (poll(&p, 1, 20000) <= 0) return -1;
    return ::recv(fd, buf, size, 0);
  }
  // One response whose body has a Content-Length, leaving the connection open.
  Response response() {
    Response r;
    std::string raw;
    char buf[4096];
    std::size_t split = std::string::npos;
    // The blank line ending the headers may arrive across several recv calls; a close or timeout
    // before it returns r with its default status.
    while ((split = raw.find("\r\n\r\n")) == std::string::npos) {
      const auto n = receive(buf, sizeof buf);
      if (n <= 0) return r;
      raw.append(buf, static_cast<std::size_t>(n));
    }
    // The status code sits at bytes 9 to 11 of a status line such as "HTTP/1.1 200 OK", 9 being
    // the length of "HTTP/1.1 ".
    r.status = std::stoi(raw.substr(9, 3));
    r.headers = raw.substr(0, split);
    r.body = raw.substr(split + 4);
    const auto at = r.headers.find("Content-Length: ");
    // 16 is the length of "Content-Length: ", so stoul starts at the digits and stops at the CR;
    // with no such header the length is 0 and only bytes already read past the headers form the
    // body.
    const std::size_t length = at == std::string::npos ? 0 : std::stoul(r.headers.substr(at + 16));
    // Reads no further than the announced length, so bytes of any later response stay on the
    // socket; a close or timeout leaves the body short.
    while (r.body.size() < length) {
      const auto n = receive(buf, sizeof buf);
      if (n <= 0) break;
      r.body.append(buf, static_cast<std::size_t>(n));
    }
    return r;
  }
  // True once the server closed its end.
  bool closed_by_peer() {
    char buf[256];
    // Drains whatever the server still sends until recv reports the end with 0; a 20 s silence or
    // an error counts as not closed.
    for (;;) {
      const auto n = receive(buf, sizeof buf);
      if (n == 0) return true;
      if (n < 0) return false;
    }
  }
};

// The options take the addresses of bridge, dialogs and page_dialogs, which are declared before
// server and so outlive it; TearDown also resets server explicitly before the members go.
class Loopback : public ::testing::Test {
 protected:
  std::vector<std::uint8_t> index = compress("<html><head></head><body>hi</body></html>");
  std::vector<std::uint8_t> script = compress("let x = 1;");
  std::vector<PageFile> files{{"/index.html", index}, {"/main.js", script}};
  Bridge bridge;
  ScriptedDialogs dialogs;
  PageDialogs page_dialogs;
  // How the server starts the work of a request: a thread, a failure, or kept here.
  enum class Workers { Start, Fail, Keep };
  // workers and kept_jobs are guarded by this mutex because start_worker runs on the server's side
  // while the test thread switches the mode; workers_changed wakes a test waiting for a job to be
  // kept.
  std::mutex workers_mutex;
  std::condition_variable workers_changed;
  Workers workers = Workers::Start;
  std::vector<WorkerJob> kept_jobs;
  std::unique_ptr<LoopbackServer> server;
  std::optional<test_support::LoopThread> loop;
  // The wrong token the tests send differs from this one only in its last character, so the server
  // must compare the whole value.
  const std::string token = "0123456789abcdef0123456789abcdef";
  // 1 << 20 is 1 048 576 bytes, the most a request body may hold; the size tests build bodies just
  // at and just past it.
  static constexpr std::size_t kLimit = 1 << 20;

  void SetUp() override {
    bridge.window_label = "main";
    // Only this one operation is allowed for the window named main, so any other plugin name is
    // refused before the program sees it.
    bridge.allowed = [](std::string_view op, std::string_view) {
      return op == "plugin:updater|check";
    };
    // Echoes each call as {"name":...,"args":...} with the raw argument text pasted in, so a test
    // sees exactly what the server passed on; a call named fail is rejected with a message holding
    // quotes, which the server must escape in its JSON answer.
    bridge.program = [](InvokeCall call) {
      if (call.name == "fail") {
        call.resolver.reject("a \"quoted\" failure");
      } else {
        call.resolver.resolve("{\"name\":\"" + call.name + "\",\"args\":" + call.args + "}");
      }
    };
    LoopbackOptions options;
    options.page_files = files;
    options.policy = {"default-src 'self'", ""};
    options.page_api_script = "window.__DESKTOP__ = {};";
    options.bridge = &bridge;
    options.scripted_dialogs = &dialogs;
    options.page_dialogs = &page_dialogs;
    options.home = "/";
    // A begin that finds nothing to drop.
    options.page_began = [](std::uint64_t,
                            std::move_only_function<void(std::vector<std::string>)> answer) {
      answer({});
    };
    // Fail throws an errc::resource_unavailable_try_again system_error to test a thread that
    // cannot start, and Keep stores the job and notifies, so a test decides when it runs.
    options.start_worker = [this](WorkerJob job) {
      std::lock_guard lock(workers_mutex);
      if (workers == Workers::Fail)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      if (workers == Workers::Keep) {
        kept_jobs.push_back(std::move(job));
        workers_changed.notify_all();
        return;
      }
      std::thread(std::move(job)).detach();
    };
    options.token = token;
    options.most_request_bytes = kLimit;
    // One idle second lets the stalled-request test see its connection closed well inside Client's
    // 20 s wait.
    options.idle_seconds = 1;
    auto started = LoopbackServer::start(std::move(options));
    // A failed ASSERT in SetUp stops the test before its body runs; started.error() names the
    // reason.
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
    loop.emplace();
  }

  void TearDown() override {
    loop.reset();
    server.reset();
  }

  // The Host value the server accepts as its own; the tests also use it to build the Origin and
  // the expected CORS origin.
  std::string host() const { return "127.0.0.1:" + std::to_string(server->port()); }

  // Connection: close asks the server to end the connection after its answer; extra must be whole
  // header lines, each ending in CRLF.
  Response get(const std::string& target, const std::string& extra = "") {
    return request(server->port(), "GET " + target + " HTTP/1.1\r\nHost: " + host() +
                                       "\r\nConnection: close\r\n" + extra + "\r\n");
  }
  Response post(const std::string& target, const std::string& body, const std::string& extra) {
    return request(
        server->port(),
        "POST " + target + " HTTP/1.1\r\nHost: " + host() +
            "\r\nConnection: close\r\nContent-Type: application/json\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\n" + extra + "\r\n" + body);
  }
  // Carries the token in a header, one of the two ways a call is authenticated here; the other is
  // the quillet_token cookie.
  std::string auth() const { return "X-Quillet-Token: " + token + "\r\n"; }
  // A call on a connection that stays open.
  std::string call(const std::string& name, const std::string& body) const {
    // Without Connection: close this HTTP/1.1 request asks to keep the connection open, which
    // KeepsNoConnectionItHasNoUseFor relies on.
    return "POST /ipc/" + name + " HTTP/1.1\r\nHost: " + host() + "\r\n" + auth() +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }
};

TEST_F(Loopback, TheAddressCarriesTheToken) {
  // The token travels in the query of the address the page first opens.
  EXPECT_EQ(server->address(), "http://" + host() + "/?token=" + token);
  EXPECT_NE(server->port(), 0);
}

TEST_F(Loopback, EntryPageSetsTheCookieAndCarriesThePageApi) {
  // Only the entry page takes the token from the query; its answer moves it into an HttpOnly,
  // SameSite=Strict cookie for the page's later requests.
  auto r = get("/?token=" + token);
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(
      r.headers.find("Set-Cookie: quillet_token=" + token + "; Path=/; HttpOnly; SameSite=Strict"),
      std::string::npos)
      << r.headers;
  EXPECT_NE(r.headers.find("Content-Security-Policy: default-src 'self'"), std::string::npos);
  EXPECT_NE(r.headers.find("Access-Control-Allow-Origin: http://" + host()), std::string::npos);
  // The page API script tag is put at the very start of the head, and the rest of the page comes
  // back as it was compressed.
  EXPECT_EQ(r.body,
            "<html><head><script "
            "src=\"/__desktop__/page_api.js\"></script></head><body>hi</body></html>");

  auto api = get("/__desktop__/page_api.js", "Cookie: quillet_token=" + token + "\r\n");
  EXPECT_EQ(api.status, 200);
  EXPECT_EQ(api.body, "window.__DESKTOP__ = {};");
  // The token cookie is found among other cookies in one header, and only the HTML entry page
  // carries the Content-Security-Policy header.
  auto js = get("/main.js", "Cookie: other=1; quillet_token=" + token + "\r\n");
  EXPECT_EQ(js.status, 200);
  EXPECT_EQ(js.headers.find("Content-Security-Policy"), std::string::npos);
}

TEST_F(Loopback, RefusesRequestsWithoutTheTokenOrFromElsewhere) {
  const std::string wrong = "0123456789abcdef0123456789abcdee";
  struct Case {
    const char* name;
    Response response;
  };
  // Every response is fetched while the array is built, and all must be 403: the token must be
  // right and come from a header or cookie for a call, and Host and Origin must each be given once
  // and name this server, so two Host headers are refused even when both are ours, and a request
  // without Host is refused too.
  const Case cases[] = {
      {"no token", get("/")},
      {"wrong token", get("/?token=" + wrong)},
      {"token in the query of a call", post("/ipc/read_rows?token=" + token, "{}", "")},
      {"wrong cookie", get("/main.js", "Cookie: quillet_token=" + wrong + "\r\n")},
      {"foreign host",
       request(server->port(), "GET /?token=" + token +
                                   " HTTP/1.1\r\nHost: evil.example\r\nConnection: close\r\n\r\n")},
      {"rebound name",
       request(server->port(), "GET /?token=" + token + " HTTP/1.1\r\nHost: attacker.localhost:" +
                                   std::to_string(server->port()) +
                                   "\r\nConnection: close\r\n\r\n")},
      {"other port",
       request(server->port(), "GET /?token=" + token +
                                   " HTTP/1.1\r\nHost: 127.0.0.1:1\r\nConnection: close\r\n\r\n")},
      {"foreign origin", post("/ipc/read_rows", "{}", auth() + "Origin: http://evil.example\r\n")},
      {"dialog queue without token", post("/test/dialog", R"({"path":null})", "")},
      {"a foreign host first, ours last",
       request(server->port(), "GET /?token=" + token +
                                   " HTTP/1.1\r\nHost: evil.example\r\nHost: " + host() +
                                   "\r\nConnection: close\r\n\r\n")},
      {"ours twice",
       request(server->port(), "GET /?token=" + token + " HTTP/1.1\r\nHost: " + host() +
                                   "\r\nhost: " + host() + "\r\nConnection: close\r\n\r\n")},
      {"no host", request(server->port(), "GET /?token=" + token + " HTTP/1.0\r\n\r\n")},
      {"a foreign origin first, ours last",
       post("/ipc/read_rows", "{}",
            auth() + "Origin: http://evil.example\r\nOrigin: http://" + host() + "\r\n")},
  };
  for (const auto& c : cases) EXPECT_EQ(c.response.status, 403) << c.name;
  EXPECT_EQ(
      get("/?token=" + token, "Origin: http://localhost:" + std::to_string(server->port()) + "\r\n")
          .status,
      200);
}

TEST_F(Loopback, CallsAnswerTheResultOrTheErrorAsJson) {
  // The echo shows the arguments exactly as posted, and authentication by header works for calls.
  auto ok = post("/ipc/read_rows", R"({"id":"x"})", auth());
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, R"({"name":"read_rows","args":{"id":"x"}})");

  auto failed = post("/ipc/fail", "{}", "Cookie: quillet_token=" + token + "\r\n");
  EXPECT_EQ(failed.status, 400);
  // The cookie alone authenticates a call; a rejection answers 400 with the message as a JSON
  // string, its quotes escaped.
  EXPECT_EQ(failed.body, R"("a \"quoted\" failure")");

  // The percent escapes are decoded before the name is used: the answer names
  // plugin:updater|check, the one allowed operation, and it is answered as not found rather than
  // as not allowed.
  auto escaped = post("/ipc/plugin%3Aupdater%7Ccheck", "{}", auth());
  EXPECT_EQ(escaped.status, 400);
  EXPECT_EQ(escaped.body, R"("Command plugin:updater|check not found")");

  // Any name outside the allow list is refused, and the sentence names the window label set in
  // SetUp.
  auto refused = post("/ipc/plugin%3Awindow%7Cshow", "{}", auth());
  EXPECT_EQ(refused.body, R"("plugin:window|show is not allowed for the window main")");

  // Calls take POST only, so GET answers 405.
  EXPECT_EQ(get("/ipc/read_rows", auth()).status, 405);
}

TEST_F(Loopback, ScriptedDialogsQueueAnswersAndListWhatWasAsked) {
  // The queue takes a path string or null for a cancel; a number or a body that is not JSON is
  // refused with 400.
  EXPECT_EQ(post("/test/dialog", R"({"path":"/tmp/a.db"})", auth()).status, 200);
  EXPECT_EQ(post("/test/dialog", R"({"path":null})", auth()).status, 200);
  EXPECT_EQ(post("/test/dialog", R"({"path":5})", auth()).status, 400);
  EXPECT_EQ(post("/test/dialog", "not json", auth()).status, 400);

  // ask plays a command's task: it shows the request through the scripted service and takes the
  // next queued answer from the channel.
  auto show = dialogs.service();
  auto ask = [&](DialogRequest request) {
    auto [sender, receiver] = dialog_channel();
    show(std::move(request), std::move(sender));
    return *receiver.receive();
  };
  EXPECT_EQ(ask({DialogKind::Open, {{"Databases", {"db", "gpkg"}}}, std::nullopt, "/home/me"}),
            std::filesystem::path("/tmp/a.db"));
  EXPECT_EQ(ask({DialogKind::Save, {}, "w.quil", {}}), std::nullopt);
  // The third ask finds the queue empty and is cancelled, yet it is still recorded as asked.
  EXPECT_EQ(ask({DialogKind::Save, {}, "w.quil", {}}), std::nullopt) << "an empty queue cancels";

  auto listed = get("/test/dialogs", auth());
  EXPECT_EQ(listed.status, 200);
  // Every asked request is listed in order, with the keys of each object sorted and null for an
  // absent default_name or start_folder.
  EXPECT_EQ(
      listed.body,
      R"([{"default_name":null,"filters":[{"extensions":["db","gpkg"],"name":"Databases"}],"kind":"open","start_folder":"/home/me"},)"
      R"({"default_name":"w.quil","filters":[],"kind":"save","start_folder":null},)"
      R"({"default_name":"w.quil","filters":[],"kind":"save","start_folder":null}])");
}

TEST_F(Loopback, RefusesBeforeReadingTheBodyAndCapsAcceptedBodies) {
  const std::string limit_text =
      "the request body is larger than the limit of " + std::to_string(kLimit) + " bytes";
  const std::string head = "POST /ipc/echo HTTP/1.1\r\nHost: " + host() + "\r\nContent-Length: ";
  struct Case {
    const char* why;
    std::string headers;
    std::string body;  // sent after the headers only when the server asks for nothing first
    int status;
    std::string answer;
  };
  // Half the limit plus one is 524 289 bytes: two chunks make 1 048 578, past the 1 048 576 limit,
  // while one chunk stays within it.
  const std::string chunk = std::string(kLimit / 2 + 1, 'x');
  auto chunked = [&](int count) {
    std::string text;
    char size[32];
    // Chunk sizes are written in hex as chunked encoding requires, and a zero-size chunk with a
    // blank line ends the body.
    std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
    for (int i = 0; i < count; ++i) text += size + chunk + "\r\n";
    return text + "0\r\n\r\n";
  };
  const Case cases[] = {
      // Announces 100 MB and sends none of it: the answer cannot wait for the body.
      {"no token, a huge body announced", head + "104857600\r\n\r\n", "", 403, "forbidden"},
      {"a foreign origin, a huge body announced",
       head + "104857600\r\n" + auth() + "Origin: http://evil.example\r\n\r\n", "", 403,
       "forbidden"},
      {"over the limit", head + std::to_string(kLimit + 1) + "\r\n" + auth() + "\r\n", "", 413,
       limit_text},
      {"over the limit in chunks",
       "POST /ipc/echo HTTP/1.1\r\nHost: " + host() + "\r\nTransfer-Encoding: chunked\r\n" +
           auth() + "\r\n",
       chunked(2), 413, limit_text},
      {"at the limit in chunks",
       "POST /ipc/echo HTTP/1.1\r\nHost: " + host() + "\r\nTransfer-Encoding: chunked\r\n" +
           auth() + "\r\n",
       chunked(1), 200, ""},
  };
  for (const auto& c : cases) {
    Client client(server->port());
    ASSERT_TRUE(client.send_all(c.headers)) << c.why;
    // Its result is ignored because on a refusal the server may answer and close before the body
    // is all sent.
    client.send_all(c.body);
    const Response r = client.response();
    EXPECT_EQ(r.status, c.status) << c.why;
    if (!c.answer.empty()) {
      EXPECT_EQ(r.body, c.answer) << c.why;
    }
    if (c.status != 200) {
      // Closing after a refusal keeps body bytes still on the wire from being parsed as a further
      // request.
      EXPECT_TRUE(client.closed_by_peer())
          << c.why << ": the unread body must not be read as a request";
    }
  }
  // A body of exactly the limit reaches the command whole.
  const std::string json = "\"" + std::string(kLimit - 2, 'y') + "\"";
  auto at_limit = post("/ipc/echo", json, auth());
  EXPECT_EQ(at_limit.status, 200);
  EXPECT_EQ(at_limit.body, R"({"name":"echo","args":)" + json + "}");
}

TEST_F(Loopback, RefusesLengthsThatAreNoLengthAndTargetsOfOtherHosts) {
  const std::string bad_length = "the request's Content-Length is not a length";
  auto with_length = [&](const std::string& length) {
    return "POST /ipc/echo HTTP/1.1\r\nHost: " + host() + "\r\n" + auth() +
           "Content-Length: " + length + "\r\n\r\n{}";
  };
  auto absolute = [&](const std::string& target) {
    return "POST " + target + " HTTP/1.1\r\nHost: " + host() + "\r\n" + auth() +
           "Content-Length: 2\r\n\r\n{}";
  };
  const std::string ours = "http://" + host();
  struct Case {
    const char* why;
    std::string request;
    int status;
    std::string answer;  // empty: not looked at
  };
  // A length must be plain decimal digits that fit in 64 bits, given once: 18446744073709551615
  // parses and is then refused for size with 413, while one more is refused as no length with 400.
  // An absolute target is accepted only when its scheme, host and port are this server's.
  const Case cases[] = {
      {"minus one", with_length("-1"), 400, bad_length},
      {"one past 64 bits", with_length("18446744073709551616"), 400, bad_length},
      {"far past 64 bits", with_length("99999999999999999999999999"), 400, bad_length},
      {"the largest 64-bit count", with_length("18446744073709551615"), 413, ""},
      {"a plus sign", with_length("+2"), 400, bad_length},
      {"given twice", with_length("2\r\nContent-Length: 2"), 400, bad_length},
      {"an absolute target of another host", absolute("http://evil.example/ipc/echo"), 403,
       "forbidden"},
      {"an absolute target of another port", absolute("http://127.0.0.1:1/ipc/echo"), 403,
       "forbidden"},
      // The HTTP server answers this one itself, without a body.
      {"an absolute target of another scheme", absolute("https://" + host() + "/ipc/echo"), 400,
       ""},
      {"an absolute target of this server", absolute(ours + "/ipc/echo"), 200,
       R"({"name":"echo","args":{}})"},
      {"a plain length", with_length("2"), 200, R"({"name":"echo","args":{}})"},
  };
  for (const auto& c : cases) {
    Client client(server->port());
    ASSERT_TRUE(client.send_all(c.request)) << c.why;
    const Response r = client.response();
    EXPECT_EQ(r.status, c.status) << c.why;
    if (!c.answer.empty()) {
      EXPECT_EQ(r.body, c.answer) << c.why;
    }
    // The process is still up and answers the next call.
    EXPECT_EQ(post("/ipc/next", "{}", auth()).status, 200) << c.why;
  }
}

// declared_length reads every Content-Length header: none gives no length, spaces around the
// digits are allowed, and anything besides one run of decimal digits up to UINT64_MAX, a second
// value included, is an error.
TEST(RequestHead, OnlyPlainDecimalLengthsThatFit) {
  const std::string bad = "the request's Content-Length is not a length";
  struct Case {
    std::vector<const char*> given;
    std::expected<std::optional<std::uint64_t>, std::string> length;
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {{"0"}, 0},
      {{" 42 "}, 42},
      {{"18446744073709551615"}, UINT64_MAX},
      {{"18446744073709551616"}, std::unexpected(bad)},
      {{"-1"}, std::unexpected(bad)},
      {{"+1"}, std::unexpected(bad)},
      {{"0x10"}, std::unexpected(bad)},
      {{"1e3"}, std::unexpected(bad)},
      {{""}, std::unexpected(bad)},
      {{"2, 2"}, std::unexpected(bad)},
      {{"2", "2"}, std::unexpected(bad)},
  };
  for (const auto& c : cases) {
    // Each case builds and unrefs its own request headers, so no case sees another's values.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_REQUEST);
    for (const char* value : c.given) soup_message_headers_append(headers, "Content-Length", value);
    EXPECT_EQ(declared_length(headers), c.length) << (c.given.empty() ? "(none)" : c.given[0]);
    soup_message_headers_unref(headers);
  }
}

TEST(RequestHead, TheTargetMustNameThisServer) {
  const std::pair<const char*, bool> cases[] = {
      {"http://127.0.0.1:8123/ipc/x", true},  {"http://localhost:8123/", true},
      {"http://127.0.0.1/ipc/x", false},      {"http://127.0.0.1:8124/ipc/x", false},
      {"http://evil.example:8123/", false},   {"https://127.0.0.1:8123/", false},
      {"http://127.0.0.1.evil:8123/", false}, {"http://user@evil.example:8123/", false},
  };
  for (const auto& [text, ours] : cases) {
    GUri* uri = g_uri_parse(text, G_URI_FLAGS_NONE, nullptr);
    ASSERT_NE(uri, nullptr) << text;
    EXPECT_EQ(names_this_server(uri, 8123), ours) << text;
    g_uri_unref(uri);
  }
  // A URI that failed to parse, passed as null, never names this server.
  EXPECT_FALSE(names_this_server(nullptr, 8123));
}

TEST_F(Loopback, KeepsNoConnectionItHasNoUseFor) {
  ASSERT_EQ(post("/ipc/warm", "{}", auth()).status, 200);
  // The count is taken after one call has been served, so whatever that call left open is part of
  // the baseline.
  const std::size_t before = descriptors_down_to(open_descriptors());
  // Asked to stay open, each connection is answered and closed by the server.
  for (int i = 0; i < 300; ++i) {
    Client client(server->port());
    ASSERT_TRUE(client.send_all(call("n", std::to_string(i))));
    const Response r = client.response();
    ASSERT_EQ(r.status, 200) << i;
    ASSERT_EQ(r.body, R"({"name":"n","args":)" + std::to_string(i) + "}");
    // The answer announces Connection: close although the request asked to keep the connection
    // open.
    EXPECT_NE(r.headers.find("Connection: close"), std::string::npos);
    ASSERT_TRUE(client.closed_by_peer()) << i;
  }
  // Connections the client closes before, or in the middle of, a request.
  for (int i = 0; i < 100; ++i) {
    Client client(server->port());
    // Even-numbered connections send half a header line before closing, odd ones send nothing; the
    // server must release both kinds.
    if (i % 2 == 0) client.send_all("GET / HTTP/1.1\r\nHost: ");
  }
  // descriptors_down_to waits up to 20 s, so descriptors the server closes a little after the
  // clients go still count as released.
  EXPECT_LE(descriptors_down_to(before), before);

  // A request that never ends its headers is let go after the idle time.
  Client stalled(server->port());
  ASSERT_TRUE(stalled.send_all("POST /ipc/slow HTTP/1.1\r\nHost: " + host() + "\r\n"));
  // With idle_seconds at 1 the server drops this connection long before Client's 20 s wait runs
  // out.
  EXPECT_TRUE(stalled.closed_by_peer());
}

// A tab taken over may neither see nor answer the dialogs of the page that took over,
// nor list folders or queue answers for it: each dialog route refuses it as a call is
// refused, and the dialog waits on for the newer page, which alone answers it.
TEST_F(Loopback, TheDialogRoutesRefuseATabThatWasTakenOver) {
  // Each begin answers a new session number; the second session takes over the first.
  const auto begin = [this] {
    return nlohmann::json::parse(post("/session/begin", "", auth()).body)["session"].get<int>();
  };
  const int older = begin();
  const int newer = begin();
  const auto as = [this](int session) {
    return auth() + "X-Quillet-Session: " + std::to_string(session) + "\r\n";
  };
  auto [sender, receiver] = dialog_channel();
  DialogRequest request{DialogKind::Open, {}, std::nullopt, "/"};
  request.session = static_cast<std::uint64_t>(newer);
  // The dialog belongs to the newer session, so only that page may see and answer it.
  page_dialogs.service()(std::move(request), std::move(sender));
  const std::string id = std::to_string(page_dialogs.pending()->id);
  // Queued before the refused calls, this must still be the next scripted answer afterward.
  dialogs.queue(std::filesystem::path("/tmp/queued.db"));

  struct Case {
    const char* method;
    std::string path;
    std::string body;
  };
  const Case cases[] = {
      {"GET", "/dialog/pending", ""},
      {"POST", "/dialog/answer", R"({"id":)" + id + R"(,"path":"/tmp/evil.db"})"},
      {"POST", "/dialog/answer", R"({"id":)" + id + R"(,"place":"/tmp/evil.db"})"},
      {"POST", "/dialog/answer", R"({"id":)" + id + R"(,"path":null})"},
      {"POST", "/dialog/list", R"({"path":"/"})"},
      {"POST", "/test/dialog", R"({"path":"/tmp/evil.db"})"},
      {"GET", "/test/dialogs", ""},
  };
  // Every refusal carries the same sentence, encoded as a JSON string, with status 409.
  const std::string sentence = nlohmann::json(std::string(kTakenOverText)).dump();
  for (const auto& c : cases) {
    const Response refused = std::string_view(c.method) == "GET" ? get(c.path, as(older))
                                                                 : post(c.path, c.body, as(older));
    EXPECT_EQ(refused.status, 409) << c.method << " " << c.path << " " << c.body;
    EXPECT_EQ(refused.body, sentence) << c.path;
  }

  // Nothing was read for it or changed: the dialog waits, and the queued answer is the
  // one the newer page's test queued.
  const Response shown = get("/dialog/pending", as(newer));
  EXPECT_EQ(shown.status, 200);
  EXPECT_EQ(nlohmann::json::parse(shown.body)["id"].dump(), id);
  EXPECT_EQ(
      post("/dialog/answer", R"({"id":)" + id + R"(,"path":"/tmp/mine.db"})", as(newer)).status,
      200);
  // The newer page's answer reaches the waiting task, so the older page's refused answers left the
  // dialog in place.
  EXPECT_EQ(*receiver.receive(), DialogChoice(std::filesystem::path("/tmp/mine.db")));
  auto [scripted_sender, scripted_receiver] = dialog_channel();
  DialogRequest scripted;
  scripted.session = static_cast<std::uint64_t>(newer);
  // The scripted service still gives /tmp/queued.db first, so the older page's refused queue call
  // took nothing from the queue.
  dialogs.service()(std::move(scripted), std::move(scripted_sender));
  EXPECT_EQ(*scripted_receiver.receive(), DialogChoice(std::filesystem::path("/tmp/queued.db")));
}

TEST_F(Loopback, APathWithAZeroByteIsNeverTakenAsTheShorterPath) {
  const std::string sentence =
      "\"a chosen file's path cannot hold a zero byte; choose the file again\"";
  auto [sender, receiver] = dialog_channel();
  page_dialogs.service()({DialogKind::Open, {}, std::nullopt, "/"}, std::move(sender));
  const auto id = std::to_string(page_dialogs.pending()->id);
  for (const std::string chosen : {R"("path":"/tmp/f02.db\u0000/../../../etc/passwd")",
                                   R"("place":"/tmp/f02.db%00/../../../etc/passwd")"}) {
    auto refused = post("/dialog/answer", R"({"id":)" + id + "," + chosen + "}", auth());
    EXPECT_EQ(refused.status, 400) << chosen;
    EXPECT_EQ(refused.body, sentence) << chosen;
  }
  ASSERT_TRUE(page_dialogs.pending()) << "the dialog still waits for its answer";

  auto queued = post("/test/dialog", R"({"path":"/tmp/f02.db\u0000/x"})", auth());
  EXPECT_EQ(queued.status, 400);
  EXPECT_EQ(queued.body, sentence);
  auto [scripted_sender, scripted_receiver] = dialog_channel();
  // The zero-byte path was not queued, so the empty queue answers this request as cancelled.
  dialogs.service()({}, std::move(scripted_sender));
  EXPECT_EQ(*scripted_receiver.receive(), std::nullopt) << "nothing was queued";

  auto listed = post("/dialog/list", R"({"path":"/tmp\u0000/x"})", auth());
  // The listing route refuses a zero byte with a sentence of its own.
  EXPECT_EQ(listed.body, "\"A path cannot hold a zero byte.\"");

  // A place answers the exact bytes it stands for.
  EXPECT_EQ(
      post("/dialog/answer", R"({"id":)" + id + R"(,"place":"/tmp/bad-%FF.db"})", auth()).status,
      200);
  // %FF stands for the single byte 0xFF, which is not UTF-8, and the path handed to the task holds
  // that byte.
  EXPECT_EQ(*receiver.receive(), DialogChoice(std::filesystem::path("/tmp/bad-\xff.db")));
}

TEST_F(Loopback, AListingThatCannotStartItsThreadAnswersASentenceAndTheServerGoesOn) {
  {
    std::lock_guard lock(workers_mutex);
    // While Fail is set, start_worker throws as a thread that cannot start would.
    workers = Workers::Fail;
  }
  auto failed = post("/dialog/list", R"({"path":"/"})", auth());
  EXPECT_EQ(failed.status, 400);
  EXPECT_EQ(failed.body, "\"no thread could be started for this request; try again in a moment\"");
  {
    std::lock_guard lock(workers_mutex);
    // Back on Start, the next listing shows the failure left the server able to list.
    workers = Workers::Start;
  }
  auto listed = post("/dialog/list", R"({"path":"/"})", auth());
  EXPECT_EQ(listed.status, 200) << listed.body;
  EXPECT_EQ(nlohmann::json::parse(listed.body)["folder"], "/");
}

TEST_F(Loopback, ANewerListingStopsTheOneBeforeIt) {
  {
    std::lock_guard lock(workers_mutex);
    // Keep holds the first listing's job unrun, so a second listing starts while the first still
    // waits.
    workers = Workers::Keep;
  }
  Response older;
  // The first listing runs on its own thread because its answer waits on the held job.
  std::thread asking([&] { older = post("/dialog/list", R"({"path":"/"})", auth()); });
  {
    std::unique_lock lock(workers_mutex);
    // Waits until the server has handed over exactly one job, then lets later jobs start on
    // threads again.
    workers_changed.wait(lock, [&] { return kept_jobs.size() == 1; });
    workers = Workers::Start;
  }
  auto newer = post("/dialog/list", R"({"path":"/"})", auth());
  EXPECT_EQ(newer.status, 200) << newer.body;
  // The held first listing runs only now, after the newer one finished, and answers the
  // newer-listing sentence.
  std::thread(std::move(kept_jobs.front())).detach();
  asking.join();
  EXPECT_EQ(older.status, 400);
  EXPECT_EQ(older.body,
            "\"A newer listing took the place of this one. List the folder again to see it.\"");
}

TEST_F(Loopback, AListingTakesABoundedListOfExtensions) {
  const std::string sentence =
      "\"a listing takes at most 32 extensions of at most 32 bytes each; ask with fewer\"";
  // 33 extensions, one past 32, and a single extension of 33 bytes are both refused, while 32
  // extensions of 32 bytes each fit.
  nlohmann::json many = {{"path", "/"}, {"extensions", std::vector<std::string>(33, "db")}};
  nlohmann::json longest = {{"path", "/"}, {"extensions", {std::string(33, 'd')}}};
  nlohmann::json fits = {{"path", "/"},
                         {"extensions", std::vector<std::string>(32, std::string(32, 'd'))}};
  EXPECT_EQ(post("/dialog/list", many.dump(), auth()).body, sentence);
  EXPECT_EQ(post("/dialog/list", longest.dump(), auth()).body, sentence);
  EXPECT_EQ(post("/dialog/list", fits.dump(), auth()).status, 200);
}

}  // namespace
}  // namespace desktop
