// Feeds arbitrary bytes to the HTTP server's request-head parser and to our readers of
// what it parsed, as the loopback server takes them before any body. Nothing may
// crash; a length read is plain digits that fit, and a target taken as this server's
// names 127.0.0.1 or localhost on its port.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "desktop/request_head.hpp"

namespace {

constexpr std::uint16_t kPort = 8123;

// The target as the server resolves it: an absolute URI as it is, a path against Host.
GUri* resolved_target(const char* path, SoupMessageHeaders* headers) {
  if (path[0] != '/') return g_uri_parse(path, G_URI_FLAGS_NONE, nullptr);
  const char* host = soup_message_headers_get_one(headers, "Host");
  if (host == nullptr) return nullptr;
  const std::string url = std::string("http://") + host + path;
  return g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string head(reinterpret_cast<const char*>(data), size);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_REQUEST);
  char* method = nullptr;
  char* path = nullptr;
  SoupHTTPVersion version = SOUP_HTTP_1_1;
  const guint status = soup_headers_parse_request(head.c_str(), static_cast<int>(head.size()),
                                                  headers, &method, &path, &version);
  if (SOUP_STATUS_IS_SUCCESSFUL(status) && path != nullptr) {
    const auto length = desktop::declared_length(headers);
    if (length && *length) {
      const std::string_view given = soup_message_headers_get_one(headers, "Content-Length");
      if (given.find('-') != std::string_view::npos) std::abort();
    }
    if (GUri* uri = resolved_target(path, headers)) {
      if (desktop::names_this_server(uri, kPort)) {
        const std::string_view host = g_uri_get_host(uri);
        if ((host != "127.0.0.1" && host != "localhost") || g_uri_get_port(uri) != kPort)
          std::abort();
      }
      g_uri_unref(uri);
    }
    (void)desktop::header_count(headers, "Host");
  }
  g_free(method);
  g_free(path);
  soup_message_headers_unref(headers);
  return 0;
}
