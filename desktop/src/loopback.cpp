#include "desktop/loopback.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include <libsoup/soup.h>
#include <nlohmann/json.hpp>

#include "desktop/main_loop.hpp"

namespace desktop {
namespace {

constexpr std::string_view kCookieName = "quillet_token";
constexpr std::string_view kTokenHeader = "X-Quillet-Token";
constexpr std::string_view kPageApiPath = "/__desktop__/page_api.js";

std::string json_string(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Compares without leaking how much of a secret matched.
bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string_view header(SoupServerMessage* msg, const char* name) {
  const char* value = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), name);
  return value == nullptr ? std::string_view() : std::string_view(value);
}

std::string cookie_token(SoupServerMessage* msg) {
  std::string_view cookies = header(msg, "Cookie");
  while (!cookies.empty()) {
    const auto end = cookies.find(';');
    std::string_view pair = cookies.substr(0, end);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    if (pair.starts_with(kCookieName) && pair.size() > kCookieName.size() &&
        pair[kCookieName.size()] == '=') {
      return std::string(pair.substr(kCookieName.size() + 1));
    }
    if (end == std::string_view::npos) break;
    cookies.remove_prefix(end + 1);
  }
  return {};
}

void respond(SoupServerMessage* msg, unsigned status, std::string_view content_type,
             std::string_view body) {
  soup_server_message_set_status(msg, status, nullptr);
  soup_server_message_set_response(msg, std::string(content_type).c_str(), SOUP_MEMORY_COPY,
                                   body.data(), body.size());
  soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Cache-Control",
                               "no-store");
}

std::string request_body(SoupServerMessage* msg) {
  SoupMessageBody* body = soup_server_message_get_request_body(msg);
  GBytes* bytes = soup_message_body_flatten(body);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string text(data == nullptr ? "" : data, size);
  g_bytes_unref(bytes);
  return text;
}

// Puts the page API script first in the head, so it runs before any page script.
std::string with_page_api(std::string html) {
  const std::string tag = "<script src=\"" + std::string(kPageApiPath) + "\"></script>";
  const auto head = html.find("<head>");
  if (head == std::string::npos) return tag + html;
  html.insert(head + 6, tag);
  return html;
}

}  // namespace

struct LoopbackServer::Impl {
  LoopbackOptions options;
  SoupServer* server = nullptr;
  std::uint16_t port = 0;

  ~Impl() {
    if (server != nullptr) {
      soup_server_disconnect(server);
      g_object_unref(server);
    }
  }

  bool host_allowed(SoupServerMessage* msg) const {
    const std::string_view host = header(msg, "Host");
    const std::string p = std::to_string(port);
    return host == "127.0.0.1:" + p || host == "localhost:" + p;
  }

  bool origin_allowed(SoupServerMessage* msg) const {
    const std::string_view origin = header(msg, "Origin");
    if (origin.empty()) return true;
    const std::string p = std::to_string(port);
    return origin == "http://127.0.0.1:" + p || origin == "http://localhost:" + p;
  }

  bool authorised(SoupServerMessage* msg, GHashTable* query, bool entry) const {
    if (same_secret(cookie_token(msg), options.token)) return true;
    if (same_secret(header(msg, std::string(kTokenHeader).c_str()), options.token)) return true;
    if (entry && query != nullptr) {
      const auto* value = static_cast<const char*>(g_hash_table_lookup(query, "token"));
      if (value != nullptr && same_secret(value, options.token)) return true;
    }
    return false;
  }

  void serve_file(SoupServerMessage* msg, std::string_view path, bool set_cookie) {
    if (path == kPageApiPath) {
      respond(msg, 200, "text/javascript", options.page_api_script);
      return;
    }
    AssetPolicy policy = options.policy;
    const std::string self = "http://127.0.0.1:" + std::to_string(port);
    if (policy.allow_origin.empty()) policy.allow_origin = self;
    auto answer = serve_page_file(options.page_files, path, policy);
    if (!answer) {
      respond(msg, 404, "text/plain", "not found");
      return;
    }
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
    for (const auto& [name, value] : answer->headers) {
      soup_message_headers_replace(headers, name.c_str(), value.c_str());
    }
    if (answer->content_type == "text/html") answer->body = with_page_api(std::move(answer->body));
    if (set_cookie) {
      const std::string cookie = std::string(kCookieName) + "=" + options.token +
                                 "; Path=/; HttpOnly; SameSite=Strict";
      soup_message_headers_append(headers, "Set-Cookie", cookie.c_str());
    }
    respond(msg, 200, answer->content_type, answer->body);
  }

  void call(SoupServerMessage* msg, std::string name) {
    // The answer arrives later, on this thread; hold the message until then.
    soup_server_message_pause(msg);
    g_object_ref(msg);
    InvokeCall invoke{std::move(name), request_body(msg), resolver_on_main([msg](Answer answer) {
                        if (answer.ok) {
                          respond(msg, 200, "application/json", answer.body);
                        } else {
                          respond(msg, 400, "application/json", json_string(answer.body));
                        }
                        soup_server_message_unpause(msg);
                        g_object_unref(msg);
                      })};
    options.bridge->handle(std::move(invoke));
  }

  void test_route(SoupServerMessage* msg, std::string_view path, std::string_view method) {
    if (options.scripted_dialogs == nullptr) {
      respond(msg, 404, "text/plain", "not found");
      return;
    }
    if (path == "/test/dialog" && method == "POST") {
      const auto body = nlohmann::json::parse(request_body(msg), nullptr, false);
      if (!body.is_object() || !body.contains("path") ||
          !(body["path"].is_null() || body["path"].is_string())) {
        respond(msg, 400, "application/json", json_string("expected {\"path\": <absolute path or null>}"));
        return;
      }
      if (body["path"].is_null()) {
        options.scripted_dialogs->queue(std::nullopt);
      } else {
        options.scripted_dialogs->queue(std::filesystem::path(body["path"].get<std::string>()));
      }
      respond(msg, 200, "application/json", "null");
      return;
    }
    if (path == "/test/dialogs" && method == "GET") {
      nlohmann::json list = nlohmann::json::array();
      for (const auto& r : options.scripted_dialogs->asked()) {
        nlohmann::json filters = nlohmann::json::array();
        for (const auto& f : r.filters) filters.push_back({{"name", f.name}, {"extensions", f.extensions}});
        list.push_back({{"kind", r.kind == DialogKind::Open ? "open" : "save"},
                        {"filters", filters},
                        {"default_name", r.default_name ? nlohmann::json(*r.default_name) : nlohmann::json()},
                        {"start_folder", r.start_folder.empty() ? nlohmann::json() : nlohmann::json(r.start_folder.string())}});
      }
      respond(msg, 200, "application/json",
              list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
      return;
    }
    respond(msg, 404, "text/plain", "not found");
  }

  void handle(SoupServerMessage* msg, const char* raw_path, GHashTable* query) {
    const std::string_view method = soup_server_message_get_method(msg);
    const std::string_view path = raw_path;
    const bool entry = method == "GET" && path == "/";
    if (!host_allowed(msg) || !origin_allowed(msg) || !authorised(msg, query, entry)) {
      respond(msg, 403, "text/plain", "forbidden");
      return;
    }
    if (path.starts_with("/ipc/")) {
      if (method != "POST") {
        respond(msg, 405, "text/plain", "method not allowed");
        return;
      }
      char* name = g_uri_unescape_string(std::string(path.substr(5)).c_str(), nullptr);
      std::string command = name == nullptr ? std::string() : std::string(name);
      g_free(name);
      call(msg, std::move(command));
      return;
    }
    if (path.starts_with("/test/")) {
      test_route(msg, path, method);
      return;
    }
    if (method != "GET" && method != "HEAD") {
      respond(msg, 405, "text/plain", "method not allowed");
      return;
    }
    serve_file(msg, path, entry);
  }
};

std::expected<std::unique_ptr<LoopbackServer>, std::string> LoopbackServer::start(
    LoopbackOptions options) {
  std::unique_ptr<LoopbackServer> server(new LoopbackServer());
  server->impl_ = std::make_unique<Impl>();
  Impl& impl = *server->impl_;
  impl.options = std::move(options);
  impl.server = soup_server_new("server-header", "Quillet", nullptr);
  soup_server_add_handler(
      impl.server, nullptr,
      [](SoupServer*, SoupServerMessage* msg, const char* path, GHashTable* query, gpointer data) {
        static_cast<Impl*>(data)->handle(msg, path, query);
      },
      &impl, nullptr);

  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* address = g_inet_socket_address_new(loopback, impl.options.port);
  g_object_unref(loopback);
  GError* error = nullptr;
  const gboolean listening =
      soup_server_listen(impl.server, address, static_cast<SoupServerListenOptions>(0), &error);
  g_object_unref(address);
  if (!listening) {
    std::string message = error != nullptr ? error->message : "the server could not listen";
    g_clear_error(&error);
    return std::unexpected(std::move(message));
  }
  GSList* uris = soup_server_get_uris(impl.server);
  if (uris != nullptr) impl.port = static_cast<std::uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data)));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  server->port_ = impl.port;
  return server;
}

LoopbackServer::~LoopbackServer() = default;

std::string LoopbackServer::address() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + impl_->options.token;
}

std::expected<std::string, std::string> random_token() {
  unsigned char bytes[16] = {};
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    // A guessable token would let any local program drive the page.
    if (n <= 0) return std::unexpected(std::string("no random bytes for the access token: ") + std::strerror(errno));
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 0xF];
  }
  return token;
}

}  // namespace desktop
