#include "desktop/connections.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <vector>

namespace desktop {
namespace {

constexpr int kBacklog = 128;
constexpr int kAcceptsPerWake = 64;  // then the loop serves others before taking more
constexpr guint kRetryMilliseconds = 50;
constexpr guint kTickSeconds = 1;
constexpr std::int64_t kFreshMicroseconds = G_USEC_PER_SEC / 2;
constexpr const char* kBusyKey = "quillet-connection-busy";

enum class Peer { Quiet, Sending, Gone };

// Whether the peer sent bytes not read yet, closed its end (or the socket broke),
// or neither, while nothing of its is being answered.
Peer peer_state(GSocket* socket) {
  const int fd = g_socket_get_fd(socket);
  pollfd p{fd, POLLIN | POLLRDHUP, 0};
  if (poll(&p, 1, 0) <= 0) return Peer::Quiet;
  if ((p.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)) != 0) return Peer::Gone;
  char byte = 0;
  return recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0 ? Peer::Gone : Peer::Sending;
}

// The key of a message's connection in the table.
GSocketAddress* connection_of(SoupServerMessage* msg) {
  return soup_server_message_get_remote_address(msg);
}

}  // namespace

std::expected<std::unique_ptr<Connections>, std::string> Connections::listen(SoupServer* server,
                                                                             std::uint16_t port,
                                                                             Limits limits) {
  std::unique_ptr<Connections> self(new Connections(server, limits));
  GError* error = nullptr;
  auto fail = [&error]() {
    std::string message = error != nullptr ? error->message : "the server could not listen";
    g_clear_error(&error);
    return std::unexpected(std::move(message));
  };
  self->listener_ =
      g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, &error);
  if (self->listener_ == nullptr) return fail();
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* address = g_inet_socket_address_new(loopback, port);
  g_object_unref(loopback);
  const bool bound = g_socket_bind(self->listener_, address, TRUE, &error);
  g_object_unref(address);
  if (!bound) return fail();
  g_socket_set_listen_backlog(self->listener_, kBacklog);
  if (!g_socket_listen(self->listener_, &error)) return fail();
  g_socket_set_blocking(self->listener_, FALSE);
  GSocketAddress* local = g_socket_get_local_address(self->listener_, &error);
  if (local == nullptr) return fail();
  self->port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(local));
  g_object_unref(local);

  self->finished_ =
      g_signal_connect(server, "request-finished", G_CALLBACK(on_finished), self.get());
  self->aborted_ = g_signal_connect(server, "request-aborted", G_CALLBACK(on_finished), self.get());
  self->tick_ = g_timeout_add_seconds(kTickSeconds, on_tick, self.get());
  self->resume_accepting();
  return self;
}

Connections::~Connections() {
  pause_accepting();
  if (tick_ != 0) g_source_remove(tick_);
  if (soon_ != 0) g_source_remove(soon_);
  if (finished_ != 0) g_signal_handler_disconnect(server_, finished_);
  if (aborted_ != 0) g_signal_handler_disconnect(server_, aborted_);
  while (!clients_.empty()) {
    close_client(clients_.begin()->second);
    forget(clients_.begin()->first);
  }
  if (listener_ != nullptr) {
    g_socket_close(listener_, nullptr);
    g_object_unref(listener_);
  }
}

void Connections::request_began(SoupServerMessage* msg) {
  auto it = clients_.find(connection_of(msg));
  if (it == clients_.end() || g_object_get_data(G_OBJECT(msg), kBusyKey) != nullptr) return;
  ++it->second.requests;
  g_object_set_data(G_OBJECT(msg), kBusyKey, GINT_TO_POINTER(1));
}

void Connections::refuse_unread(SoupServerMessage* msg, std::string_view response) {
  auto it = clients_.find(connection_of(msg));
  if (it == clients_.end()) return;
  Client& client = it->second;
  // Taken from the server, which would otherwise read the whole body first.
  GIOStream* taken = soup_server_message_steal_connection(msg);
  if (taken != nullptr) {
    if (client.taken != nullptr) g_object_unref(client.taken);
    client.taken = taken;
  }
  GSocket* socket = g_socket_connection_get_socket(client.stream);
  while (!response.empty()) {
    const gssize sent = g_socket_send(socket, response.data(), response.size(), nullptr, nullptr);
    if (sent <= 0) break;
    response.remove_prefix(static_cast<std::size_t>(sent));
  }
  // Closing now, with the body unread, would reset the connection and could lose
  // the answer; ending our side lets the client read it and close.
  g_socket_shutdown(socket, FALSE, TRUE, nullptr);
  client.requests = 0;
  client.idle_since = g_get_monotonic_time();
  g_object_set_data(G_OBJECT(msg), kBusyKey, nullptr);
}

void Connections::close_client(Client& client) {
  g_io_stream_close(G_IO_STREAM(client.stream), nullptr, nullptr);
}

void Connections::on_finished(SoupServer*, SoupServerMessage* msg, gpointer data) {
  auto* self = static_cast<Connections*>(data);
  auto it = self->clients_.find(connection_of(msg));
  if (it != self->clients_.end() && g_object_get_data(G_OBJECT(msg), kBusyKey) != nullptr) {
    g_object_set_data(G_OBJECT(msg), kBusyKey, nullptr);
    --it->second.requests;
    it->second.idle_since = g_get_monotonic_time();
  }
  // The server may close the connection right after this signal: look soon.
  if (self->soon_ == 0) {
    self->soon_ = g_idle_add(
        [](gpointer s) -> gboolean {
          auto* me = static_cast<Connections*>(s);
          me->soon_ = 0;
          me->sweep(false);
          return G_SOURCE_REMOVE;
        },
        self);
  }
}

std::size_t Connections::most_clients() const {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 4096;
  const auto spare = static_cast<rlim_t>(limits_.spare_descriptors);
  return limit.rlim_cur > spare + 4 ? static_cast<std::size_t>(limit.rlim_cur - spare) : 4;
}

std::size_t Connections::sweep(bool any_idle) {
  const std::int64_t now = g_get_monotonic_time();
  std::vector<GSocketAddress*> gone;
  for (auto& [remote, client] : clients_) {
    GSocket* socket = g_socket_connection_get_socket(client.stream);
    if (g_socket_is_closed(socket)) {
      gone.push_back(remote);
    } else if (client.requests == 0) {
      const Peer peer = peer_state(socket);
      // A connection whose request is still arriving is not idle, even when
      // descriptors run short; it is only given up after the idle time.
      // When descriptors run short, a quiet connection goes, unless it is so new
      // that its client may not have had the time to send its request.
      if (peer == Peer::Gone || now - client.idle_since > limits_.idle_microseconds ||
          (any_idle && peer == Peer::Quiet && now - client.idle_since > kFreshMicroseconds)) {
        close_client(client);
        gone.push_back(remote);
      }
    }
  }
  for (GSocketAddress* remote : gone) forget(remote);
  if (!gone.empty() && incoming_ == nullptr && retry_ == 0) resume_accepting();
  return gone.size();
}

void Connections::forget(GSocketAddress* remote) {
  auto it = clients_.find(remote);
  if (it == clients_.end()) return;
  Client& client = it->second;
  if (client.taken != nullptr) g_object_unref(client.taken);
  g_object_unref(client.stream);
  clients_.erase(it);
  g_object_unref(remote);
}

gboolean Connections::on_tick(gpointer data) {
  static_cast<Connections*>(data)->sweep(false);
  return G_SOURCE_CONTINUE;
}

gboolean Connections::on_incoming(GSocket*, GIOCondition, gpointer data) {
  static_cast<Connections*>(data)->accept_waiting();
  return G_SOURCE_CONTINUE;
}

void Connections::accept_waiting() {
  for (int i = 0; i < kAcceptsPerWake; ++i) {
    if (clients_.size() >= most_clients() &&
        (sweep(true) == 0 || clients_.size() >= most_clients())) {
      // Every connection is busy: the rest wait in the backlog until one is not.
      retry_later();
      return;
    }
    GError* error = nullptr;
    GSocket* socket = g_socket_accept(listener_, nullptr, &error);
    if (socket == nullptr) {
      const bool empty = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK);
      g_clear_error(&error);
      if (empty) return;
      // Out of descriptors (or another passing failure): drop idle connections, and
      // if none were, wait a moment rather than spin on the waiting connection.
      if (sweep(true) == 0) {
        retry_later();
        return;
      }
      continue;
    }
    // Small answers go out at once instead of waiting for the client's delayed ACK.
    g_socket_set_option(socket, IPPROTO_TCP, TCP_NODELAY, 1, nullptr);
    GSocketConnection* stream = g_socket_connection_factory_create_connection(socket);
    g_object_unref(socket);
    GSocketAddress* local = g_socket_connection_get_local_address(stream, nullptr);
    // A new object for each connection; the table's reference becomes its key.
    GSocketAddress* remote = g_socket_connection_get_remote_address(stream, nullptr);
    if (remote != nullptr) {
      // Known before the server takes it: it may read a waiting request at once.
      clients_.emplace(remote, Client{stream, nullptr, 0, g_get_monotonic_time()});
      if (!soup_server_accept_iostream(server_, G_IO_STREAM(stream), local, remote, nullptr)) {
        close_client(clients_.at(remote));
        forget(remote);
      }
    } else {
      // Its client is already gone (the address is asked of the kernel).
      g_io_stream_close(G_IO_STREAM(stream), nullptr, nullptr);
      g_object_unref(stream);
    }
    if (local != nullptr) g_object_unref(local);
  }
}

void Connections::pause_accepting() {
  if (incoming_ != nullptr) {
    g_source_destroy(incoming_);
    g_source_unref(incoming_);
    incoming_ = nullptr;
  }
  if (retry_ != 0) {
    g_source_remove(retry_);
    retry_ = 0;
  }
}

void Connections::retry_later() {
  pause_accepting();
  retry_ = g_timeout_add(
      kRetryMilliseconds,
      [](gpointer s) -> gboolean {
        auto* self = static_cast<Connections*>(s);
        self->retry_ = 0;
        self->resume_accepting();
        return G_SOURCE_REMOVE;
      },
      this);
}

void Connections::resume_accepting() {
  if (incoming_ != nullptr) return;
  incoming_ = g_socket_create_source(listener_, G_IO_IN, nullptr);
  // A socket source calls its function with the socket and the condition first.
  g_source_set_callback(incoming_, G_SOURCE_FUNC(on_incoming), this, nullptr);
  g_source_attach(incoming_, nullptr);
}

}  // namespace desktop
