#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>

// One HTTPS request of the account calls: a client made for it and dropped after it.
namespace corv::signin::http {

struct Request {
  bool post = false;
  std::string url;
  std::optional<std::string> bearer;     // the Authorization header's token
  std::optional<std::string> json_body;  // a POST without one sends an empty body
  std::chrono::milliseconds timeout{30000};
  std::string site_name;  // the host (and port) a time-out names
};

struct Reply {
  long status = 0;
  std::string body;
};

// At most this much of a reply's body is read; a larger one is refused.
inline constexpr std::size_t kMostReplyBytes = 1 << 20;

// The reply, or the sentence for a request that got none.
std::expected<Reply, std::string> send(const Request& request);

}  // namespace corv::signin::http
