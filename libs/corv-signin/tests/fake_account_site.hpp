/*
 * Runs a small HTTP/1.1 server on a loopback port chosen by the kernel, on its own thread, serving
 * one connection at a time. Each request is parsed into a Seen record and added to a log. The
 * reply is looked up by exact request path in a script that answer() fills, and an empty 404 is
 * sent when no script matches. The test thread and the server thread share the script and the log
 * under one mutex. A pipe carries the stop signal: the destructor writes to it, which wakes the
 * server's poll and ends any dripping reply.
 */
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

// A stand-in for the suite's account service on 127.0.0.1: it answers each path as
// the test scripts it and keeps every request it was sent.
namespace corv::signin::testing {

struct Seen {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

struct Scripted {
  // Whole sends the body with its exact length. Drip promises 1000000 bytes and sends one space
  // every 50 ms. Endless sends no length and up to 100 MiB of '[' in 64 KiB blocks.
  enum class Kind { Whole, Drip, Endless };
  // Not explicit, so a bare status such as 500 converts to a Scripted with an empty body.
  Scripted(int status = 200, std::string body = "", std::vector<std::string> headers = {},
           Kind kind = Kind::Whole)
      : status(status), body(std::move(body)), headers(std::move(headers)), kind(kind) {}
  int status;
  std::string body;
  std::vector<std::string> headers;  // extra header lines
  Kind kind;
};

class FakeAccountSite {
 public:
  // Binding port 0 lets the kernel pick a free port, and getsockname then reads it back. On any
  // failure the test fails, no thread starts and port() stays 0.
  FakeAccountSite() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
        ::pipe2(stop_, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "the fake account site could not start";
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // Signals and joins before closing, so the server thread never polls a closed descriptor.
  // Descriptors still at -1 are skipped.
  ~FakeAccountSite() {
    if (thread_.joinable()) {
      (void)!::write(stop_[1], "x", 1);
      thread_.join();
    }
    for (const int fd : {listener_, stop_[0], stop_[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }
  FakeAccountSite(const FakeAccountSite&) = delete;
  FakeAccountSite& operator=(const FakeAccountSite&) = delete;

  int port() const { return port_; }
  std::string site() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // The path is matched against the request target exactly, query string included. A later call
  // for the same path replaces the earlier script.
  void answer(const std::string& path, Scripted scripted) {
    std::lock_guard held(lock_);
    script_[path] = std::move(scripted);
  }
  // Returns a copy taken under the lock, so a test can inspect it while the server keeps
  // appending.
  std::vector<Seen> seen() const {
    std::lock_guard held(lock_);
    return seen_;
  }

 private:
  // The stop byte is never read, so once it is written every later call returns true at once.
  bool stopping(int wait_ms) const {
    pollfd p{stop_[0], POLLIN, 0};
    return ::poll(&p, 1, wait_ms) > 0;
  }

  void serve() {
    for (;;) {
      pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      // When a client and the stop signal are both ready, the stop signal wins.
      if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN)) return;
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      handle(client);
      ::close(client);
    }
  }

  static std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
  }

  // For "GET /x?a=1 HTTP/1.1" the method is GET and the path is /x?a=1, the text between the first
  // and last spaces. A repeated header keeps its last value. Without Content-Length, the body is
  // only what arrived together with the head. Returns false when the peer closes or fails first.
  bool read_request(int client, Seen& request) const {
    std::string data;
    char chunk[4096];
    std::size_t head_end;
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      data.append(chunk, static_cast<std::size_t>(n));
    }
    std::size_t line_end = data.find("\r\n");
    const std::string first = data.substr(0, line_end);
    request.method = first.substr(0, first.find(' '));
    request.path = first.substr(first.find(' ') + 1, first.rfind(' ') - first.find(' ') - 1);
    for (std::size_t at = line_end + 2; at < head_end; at = line_end + 2) {
      line_end = data.find("\r\n", at);
      const std::string line = data.substr(at, line_end - at);
      const auto colon = line.find(':');
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      request.headers[lower(line.substr(0, colon))] = value;
    }
    std::size_t length = 0;
    if (auto it = request.headers.find("content-length"); it != request.headers.end()) {
      length = std::stoul(it->second);
    }
    request.body = data.substr(head_end + 4);
    while (request.body.size() < length) {
      const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      request.body.append(chunk, static_cast<std::size_t>(n));
    }
    return true;
  }

  static bool send_all(int client, std::string_view bytes) {
    while (!bytes.empty()) {
      // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE, which would
      // end the test process.
      const ssize_t n = ::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  void handle(int client) {
    Seen request;
    if (!read_request(client, request)) return;
    Scripted scripted{404, "", {}, Scripted::Kind::Whole};
    {
      // The request is logged before any reply is sent. The script is copied under the lock, so
      // answer() may change it meanwhile.
      std::lock_guard held(lock_);
      seen_.push_back(request);
      if (auto it = script_.find(request.path); it != script_.end()) scripted = it->second;
    }
    std::string head =
        "HTTP/1.1 " + std::to_string(scripted.status) + " Scripted\r\nConnection: close\r\n";
    for (const auto& line : scripted.headers) head += line + "\r\n";
    switch (scripted.kind) {
      case Scripted::Kind::Whole:
        send_all(client, head + "Content-Length: " + std::to_string(scripted.body.size()) +
                             "\r\n\r\n" + scripted.body);
        return;
      case Scripted::Kind::Drip:
        // One byte at a time, for as long as the client keeps listening.
        if (!send_all(client, head + "Content-Length: 1000000\r\n\r\n")) return;
        // Ends when the destructor signals stop, or when the client stops reading and a send
        // fails.
        while (!stopping(50) && send_all(client, " ")) {
        }
        return;
      case Scripted::Kind::Endless: {
        // No length given: a body that only ends when the client hangs up.
        if (!send_all(client, head + "\r\n")) return;
        const std::string block(1 << 16, '[');
        // 100u << 20 is 104857600 bytes, or 1600 blocks. serve() then closes the socket, which
        // ends the body.
        for (std::size_t sent = 0; sent < (100u << 20) && send_all(client, block);
             sent += block.size()) {
        }
        return;
      }
    }
  }

  int listener_ = -1;
  int stop_[2] = {-1, -1};
  int port_ = 0;
  std::thread thread_;
  // Guards script_ and seen_. It is mutable so that seen() can lock it in a const method.
  mutable std::mutex lock_;
  std::map<std::string, Scripted> script_;
  std::vector<Seen> seen_;
};

}  // namespace corv::signin::testing
