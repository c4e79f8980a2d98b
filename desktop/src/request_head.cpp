/*
 * Reads an incoming libsoup request: it counts a header by name, reads a single Content-Length and
 * tells whether a URI names this local http server.
 */
#include "desktop/request_head.hpp"

#include <charconv>
#include <string_view>

namespace desktop {

// Counts every occurrence of the header, matching names without regard to case.
int header_count(SoupMessageHeaders* headers, const char* name) {
  struct Count {
    const char* name;
    int n;
  } count{name, 0};
  soup_message_headers_foreach(
      headers,
      [](const char* header, const char*, gpointer data) {
        auto* c = static_cast<Count*>(data);
        if (g_ascii_strcasecmp(header, c->name) == 0) ++c->n;
      },
      &count);
  return count.n;
}

std::expected<std::optional<std::uint64_t>, std::string> declared_length(
    SoupMessageHeaders* headers) {
  const int given = header_count(headers, "Content-Length");
  if (given == 0) return std::nullopt;
  const std::string bad = "the request's Content-Length is not a length";
  // Two Content-Length headers are refused even when they agree.
  if (given > 1) return std::unexpected(bad);
  const char* raw = soup_message_headers_get_one(headers, "Content-Length");
  std::string_view text = raw == nullptr ? std::string_view() : std::string_view(raw);
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // from_chars alone would take a leading minus sign.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
    return std::unexpected(bad);
  std::uint64_t length = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length);
  // from_chars reports a value past the uint64 range as an error, so such a length is refused too.
  if (ec != std::errc() || end != text.data() + text.size()) return std::unexpected(bad);
  return length;
}

bool names_this_server(GUri* uri, std::uint16_t port) {
  if (uri == nullptr) return false;
  const char* scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  if (scheme == nullptr || host == nullptr || g_ascii_strcasecmp(scheme, "http") != 0) return false;
  const std::string_view name = host;
  // The host must be spelled exactly so, and a URI without a port gives -1 from g_uri_get_port, so
  // it never matches.
  return (name == "127.0.0.1" || name == "localhost") && g_uri_get_port(uri) == port;
}

}  // namespace desktop
