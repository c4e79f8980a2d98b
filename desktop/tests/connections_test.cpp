#include "desktop/connections.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <glib.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "descriptor_count.hpp"
#include "test_support/loop_thread.hpp"

namespace desktop {
namespace {

using testing::descriptors_down_to;
using testing::open_descriptors;

constexpr std::string_view kRefusal =
    "HTTP/1.1 403 Forbidden\r\nConnection: close\r\nContent-Length: 7\r\n\r\nrefused";

// A client's socket, connected from a local address and port of the test's choosing.
struct Peer {
  int fd = -1;

  Peer(const char* from, std::uint16_t from_port, std::uint16_t to_port)
      : fd(socket(AF_INET, SOCK_STREAM, 0)) {
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(from_port);
    inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(to_port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
      close(fd);
      fd = -1;
    }
  }
  ~Peer() {
    if (fd >= 0) close(fd);
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  std::uint16_t port() const {
    sockaddr_in local{};
    socklen_t size = sizeof local;
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size);
    return ntohs(local.sin_port);
  }
  bool ask(const std::string& path) const {
    const std::string text = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }
  // Everything the server sends until it closes, waiting at most 20 s for each part;
  // empty when it closed (or reset) without a word.
  std::string answer() const {
    std::string raw;
    char buf[4096];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 20000) <= 0) return raw;
      const auto n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return raw;
      raw.append(buf, static_cast<std::size_t>(n));
    }
  }
  void end() {
    close(fd);
    fd = -1;
  }
  // Ends the connection with a reset: nothing of it stays behind on the client's side,
  // so its port can be taken again at once.
  void reset() {
    const linger abort{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    close(fd);
    fd = -1;
  }
};

void answer_with_path(SoupServerMessage* msg, const char* path) {
  soup_server_message_set_status(msg, 200, nullptr);
  soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Connection",
                               "close");
  soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_COPY, path, strlen(path));
}

// A bare HTTP server behind the connection table: "/hold" is answered only when the
// test lets it go, "/refuse" is refused unread, and every other path is answered
// with itself.
class ConnectionTable : public ::testing::Test {
 protected:
  SoupServer* server = nullptr;
  std::unique_ptr<Connections> connections;
  std::optional<test_support::LoopThread> loop;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<SoupServerMessage*> held;  // touched on the loop, counted by the test

  void SetUp() override {
    server = soup_server_new("server-header", "test", nullptr);
    soup_server_add_early_handler(
        server, nullptr,
        [](SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data) {
          auto* self = static_cast<ConnectionTable*>(data);
          self->connections->request_began(msg);
          if (std::string_view(path) == "/refuse") self->connections->refuse_unread(msg, kRefusal);
        },
        this, nullptr);
    soup_server_add_handler(
        server, nullptr,
        [](SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data) {
          auto* self = static_cast<ConnectionTable*>(data);
          if (std::string_view(path) != "/hold") {
            answer_with_path(msg, path);
            return;
          }
          soup_server_message_pause(msg);
          g_object_ref(msg);
          std::lock_guard lock(self->mutex);
          self->held.push_back(msg);
          self->changed.notify_all();
        },
        this, nullptr);
    auto listening = Connections::listen(server, 0, {});
    ASSERT_TRUE(listening) << listening.error();
    connections = std::move(*listening);
    loop.emplace();
  }

  void TearDown() override {
    loop.reset();
    for (SoupServerMessage* msg : held) g_object_unref(msg);
    connections.reset();
    soup_server_disconnect(server);
    g_object_unref(server);
  }

  std::uint16_t port() const { return connections->port(); }

  void wait_until_held(std::size_t count) {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(
        changed.wait_for(lock, std::chrono::seconds(20), [&] { return held.size() == count; }));
  }

  // Answers every held request, on the loop.
  void let_go() {
    g_main_context_invoke(
        nullptr,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<ConnectionTable*>(data);
          std::lock_guard lock(self->mutex);
          for (SoupServerMessage* msg : self->held) {
            answer_with_path(msg, "/hold");
            soup_server_message_unpause(msg);
            g_object_unref(msg);
          }
          self->held.clear();
          return G_SOURCE_REMOVE;
        },
        this);
  }
};

TEST_F(ConnectionTable, ANewConnectionFromAPortTheTableStillHoldsIsServed) {
  {
    Peer first("127.0.0.1", 0, port());
    ASSERT_TRUE(first.ask("/first"));
    ASSERT_TRUE(first.answer().ends_with("/first"));
  }
  const std::size_t before = descriptors_down_to(open_descriptors());

  // Two connections whose requests the server is still working on: their entries
  // stay in the table whatever becomes of their clients.
  Peer gone("127.0.0.1", 0, port());
  Peer busy("127.0.0.1", 0, port());
  ASSERT_GE(gone.fd, 0);
  ASSERT_GE(busy.fd, 0);
  ASSERT_TRUE(gone.ask("/hold"));
  ASSERT_TRUE(busy.ask("/hold"));
  wait_until_held(2);
  const std::uint16_t gone_port = gone.port();
  gone.reset();

  struct Case {
    const char* what;
    const char* from;
    std::uint16_t from_port;
    const char* path;
    std::string_view expected;
  };
  const Case cases[] = {
      // The kernel's own reuse: the same address and port as a connection that ended.
      {"after a connection that ended", "127.0.0.1", gone_port, "/again", "/again"},
      // The same port from another loopback address, beside a connection still open:
      // a refusal goes to the connection that asked, not to the other one.
      {"beside an open connection", "127.0.0.2", busy.port(), "/refuse", "refused"},
  };
  for (const Case& c : cases) {
    Peer next(c.from, c.from_port, port());
    ASSERT_GE(next.fd, 0) << c.what;
    ASSERT_EQ(next.port(), c.from_port) << c.what;
    ASSERT_TRUE(next.ask(c.path)) << c.what;
    const std::string answer = next.answer();
    EXPECT_TRUE(answer.ends_with(c.expected)) << c.what << ": " << answer;
  }

  // The open connection's own request is still answered, on its own connection.
  let_go();
  const std::string answer = busy.answer();
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
  EXPECT_TRUE(answer.ends_with("/hold")) << answer;
  busy.end();
  EXPECT_LE(descriptors_down_to(before), before);
}

}  // namespace
}  // namespace desktop
