#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include <libsoup/soup.h>

namespace desktop {

// The loopback server's own listening socket and the connections it hands to the
// HTTP server. It closes a connection its client closed, and one whose request
// does not come for too long; it takes no more connections than descriptors
// allow, drops quiet ones when they run out, and takes new ones again as soon as
// descriptors are free. Runs on the default GLib main context.
class Connections {
 public:
  struct Limits {
    std::int64_t idle_microseconds =
        std::int64_t{15} * G_USEC_PER_SEC;  // a connection without a request
    int spare_descriptors = 24;             // kept free for files, databases and the program itself
  };

  // Listens on 127.0.0.1:port (0: any free port) for `server`.
  static std::expected<std::unique_ptr<Connections>, std::string> listen(SoupServer* server,
                                                                         std::uint16_t port,
                                                                         Limits limits);
  ~Connections();
  Connections(const Connections&) = delete;
  Connections& operator=(const Connections&) = delete;

  std::uint16_t port() const { return port_; }
  std::size_t open() const { return clients_.size(); }

  // The request of `msg` has its headers: its connection is busy until it is answered.
  void request_began(SoupServerMessage* msg);
  // Answers `msg` with `response` (a whole HTTP response) straight away and reads
  // nothing more from its connection, which closes once the client is done with it.
  void refuse_unread(SoupServerMessage* msg, std::string_view response);

 private:
  struct Client {
    GSocketConnection* stream = nullptr;
    GIOStream* taken = nullptr;  // taken back from the server after a refusal
    int requests = 0;            // begun and not yet finished
    std::int64_t idle_since = 0;
  };

  Connections(SoupServer* server, Limits limits) : server_(server), limits_(limits) {}
  static gboolean on_incoming(GSocket*, GIOCondition, gpointer data);
  static gboolean on_tick(gpointer data);
  static void on_finished(SoupServer*, SoupServerMessage* msg, gpointer data);
  void close_client(Client& client);
  void accept_waiting();
  // Closes what is gone or idle too long (with `any_idle`, every idle one); the count dropped.
  std::size_t sweep(bool any_idle);
  std::size_t most_clients() const;
  void pause_accepting();
  void resume_accepting();
  void retry_later();
  void forget(GSocketAddress* remote);

  SoupServer* server_;
  Limits limits_;
  GSocket* listener_ = nullptr;
  GSource* incoming_ = nullptr;  // null while accepting is paused
  guint retry_ = 0;
  guint tick_ = 0;
  guint soon_ = 0;
  gulong finished_ = 0;
  gulong aborted_ = 0;
  std::uint16_t port_ = 0;
  // Keyed by the remote address object handed to the server with the connection and
  // held here: the server gives that very object back with each message, and no other
  // connection can have it while the entry lives. Not by the remote port: the kernel
  // gives a closed connection's port to a new one before the sweep has forgotten it.
  std::unordered_map<GSocketAddress*, Client> clients_;
};

}  // namespace desktop
