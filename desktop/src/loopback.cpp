#include "desktop/loopback.hpp"

#include <malloc.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stop_token>
#include <system_error>
#include <thread>

#include <libsoup/soup.h>
#include <nlohmann/json.hpp>

#include "corv/json/bounded.hpp"
#include "desktop/connections.hpp"
#include "desktop/folder_listing.hpp"
#include "desktop/main_loop.hpp"
#include "desktop/request_head.hpp"

namespace desktop {
namespace {

constexpr std::string_view kCookieName = "quillet_token";
constexpr std::string_view kTokenHeader = "X-Quillet-Token";
constexpr std::string_view kPageApiPath = "/__desktop__/page_api.js";
constexpr std::string_view kZeroByte =
    "a chosen file's path cannot hold a zero byte; choose the file again";
constexpr std::string_view kNoThread =
    "no thread could be started for this request; try again in a moment";
constexpr std::size_t kMostExtensions = 32;
constexpr std::size_t kLongestExtension = 32;
constexpr std::string_view kTooManyExtensions =
    "a listing takes at most 32 extensions of at most 32 bytes each; ask with fewer";
constexpr const char* kBodyKey = "quillet-request-body";
constexpr const char* kLargeKey = "quillet-large";
// Past this many bytes a request or an answer leaves freed memory the allocator
// keeps unless asked to give it back.
constexpr std::size_t kLargeBytes = 1 << 20;

// A request body as it arrives, kept by us so that one over the limit is never held.
struct RequestBody {
  std::string bytes;
  std::size_t limit = 0;
  bool too_large = false;
};

std::string json_string(std::string_view text) {
  return nlohmann::json(std::string(text))
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Compares without leaking how much of a secret matched.
bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string_view header(SoupServerMessage* msg, const char* name) {
  const char* value =
      soup_message_headers_get_one(soup_server_message_get_request_headers(msg), name);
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

void mark_large(SoupServerMessage* msg) {
  g_object_set_data(G_OBJECT(msg), kLargeKey, GINT_TO_POINTER(1));
}

// The answer's bytes go to the server as they are, without a copy.
void respond(SoupServerMessage* msg, unsigned status, std::string_view content_type,
             std::string body) {
  soup_server_message_set_status(msg, status, nullptr);
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
  soup_message_headers_set_content_type(headers, std::string(content_type).c_str(), nullptr);
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
  // The HTTP server loses track of a kept-alive connection its client closes while
  // idle (its descriptor and memory stay held), so no connection is kept alive.
  soup_message_headers_replace(headers, "Connection", "close");
  if (body.size() >= kLargeBytes) mark_large(msg);
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  SoupMessageBody* out = soup_server_message_get_response_body(msg);
  soup_message_body_truncate(out);
  soup_message_body_append_bytes(out, bytes);
  g_bytes_unref(bytes);
}

void refuse(SoupServerMessage* msg, unsigned status, std::string text) {
  respond(msg, status, "text/plain", std::move(text));
}

// A call's answer as HTTP: its JSON, or its sentence as a JSON string. A refusal for the
// takeover is 409 wherever it was decided: here on arrival, or by a task whose turn
// came after a newer page began.
void answer_call(SoupServerMessage* msg, Answer answer) {
  if (answer.ok) {
    respond(msg, 200, "application/json", std::move(answer.body));
  } else {
    const unsigned status = answer.body == kTakenOverText ? 409 : 400;
    respond(msg, status, "application/json", json_string(answer.body));
  }
}

void take_chunk(SoupServerMessage* msg, GBytes* chunk, gpointer) {
  auto* body = static_cast<RequestBody*>(g_object_get_data(G_OBJECT(msg), kBodyKey));
  if (body == nullptr || body->too_large) return;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(chunk, &size));
  if (body->bytes.size() + size > body->limit) {
    body->too_large = true;
    std::string().swap(body->bytes);
    return;
  }
  body->bytes.append(data, size);
  if (body->bytes.size() >= kLargeBytes) mark_large(msg);
}

std::string request_body(SoupServerMessage* msg) {
  auto* body = static_cast<RequestBody*>(g_object_get_data(G_OBJECT(msg), kBodyKey));
  return body == nullptr ? std::string() : std::move(body->bytes);
}

// The JSON body of a loopback route of our own: a flat object, so anything nested
// deeper reads as null and is answered with the route's own sentence.
nlohmann::json route_body(SoupServerMessage* msg) {
  constexpr int kMostDepth = 4;
  auto read = corv::json::read_bounded(request_body(msg), kMostDepth);
  return read ? std::move(*read) : nlohmann::json();
}

bool body_too_large(SoupServerMessage* msg) {
  auto* body = static_cast<RequestBody*>(g_object_get_data(G_OBJECT(msg), kBodyKey));
  return body != nullptr && body->too_large;
}

std::string dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json dialog_json(const DialogRequest& r) {
  nlohmann::json filters = nlohmann::json::array();
  for (const auto& f : r.filters)
    filters.push_back({{"name", f.name}, {"extensions", f.extensions}});
  return {{"kind", r.kind == DialogKind::Open ? "open" : "save"},
          {"filters", filters},
          {"default_name", r.default_name ? nlohmann::json(*r.default_name) : nlohmann::json()},
          {"start_folder",
           r.start_folder.empty() ? nlohmann::json() : nlohmann::json(r.start_folder.string())}};
}

// The names as the page shows them, and beside them, under "places", the same names
// as texts that give back their exact bytes when the page answers with one.
nlohmann::json listing_json(const FolderListing& l) {
  const auto optional = [](const std::optional<std::string>& v, auto as) {
    return v ? nlohmann::json(as(*v)) : nlohmann::json();
  };
  const auto all = [](const std::vector<std::string>& names, auto as) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& name : names) list.push_back(as(name));
    return list;
  };
  const auto shown = [](std::string_view bytes) { return shown_name(bytes); };
  const auto place = [](std::string_view bytes) { return place_text(bytes); };
  return {{"folder", shown(l.folder)},
          {"parent", optional(l.parent, shown)},
          {"folders", all(l.folders, shown)},
          {"files", all(l.files, shown)},
          {"chosen", optional(l.chosen, shown)},
          {"places",
           {{"folder", place(l.folder)},
            {"parent", optional(l.parent, place)},
            {"folders", all(l.folders, place)},
            {"files", all(l.files, place)},
            {"chosen", optional(l.chosen, place)}}}};
}

// The path a dialog route was given: "path" as text, or "place" as the listing wrote it.
std::optional<std::expected<std::string, std::string>> given_path(const nlohmann::json& body) {
  if (body.contains("place") && body["place"].is_string())
    return place_bytes(body["place"].get<std::string>());
  if (body.contains("path") && body["path"].is_string()) return body["path"].get<std::string>();
  return std::nullopt;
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
  std::unique_ptr<Connections> connections;
  std::uint16_t port = 0;
  gulong finished = 0;
  // The newest page's session: a page that began before it has been taken over.
  // Touched on the main loop only.
  std::uint64_t session = 0;
  std::stop_source listing_stop;  // the listing under way; touched on the main loop only

  ~Impl() {
    connections.reset();
    if (server != nullptr) {
      if (finished != 0) g_signal_handler_disconnect(server, finished);
      soup_server_disconnect(server);
      g_object_unref(server);
    }
  }

  bool host_allowed(SoupServerMessage* msg) const {
    if (header_count(soup_server_message_get_request_headers(msg), "Host") != 1) return false;
    // An absolute URI in the request line names the host the server takes.
    if (!names_this_server(soup_server_message_get_uri(msg), port)) return false;
    const std::string_view host = header(msg, "Host");
    const std::string p = std::to_string(port);
    return host == "127.0.0.1:" + p || host == "localhost:" + p;
  }

  bool origin_allowed(SoupServerMessage* msg) const {
    const int origins = header_count(soup_server_message_get_request_headers(msg), "Origin");
    if (origins == 0) return true;
    if (origins > 1) return false;
    const std::string_view origin = header(msg, "Origin");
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

  std::string too_large_text() const {
    return "the request body is larger than the limit of " +
           std::to_string(options.most_request_bytes) + " bytes";
  }

  // The server would read the whole body before it answers: answer and stop reading.
  void refuse_unread(SoupServerMessage* msg, unsigned status, const std::string& text) {
    const std::string response =
        "HTTP/1.1 " + std::to_string(status) + " " + soup_status_get_phrase(status) +
        "\r\nServer: Quillet\r\nContent-Type: text/plain\r\nCache-Control: no-store"
        "\r\nConnection: close\r\nContent-Length: " +
        std::to_string(text.size()) + "\r\n\r\n" + text;
    connections->refuse_unread(msg, response);
  }

  // Runs once the headers are in, before any of the body is read: a request that is
  // not ours, or announces a body over the limit, is refused without reading it.
  void check_headers(SoupServerMessage* msg, const char* raw_path, GHashTable* query) {
    connections->request_began(msg);
    const std::string_view method = soup_server_message_get_method(msg);
    const bool entry = method == "GET" && std::string_view(raw_path) == "/";
    if (!host_allowed(msg) || !origin_allowed(msg) || !authorised(msg, query, entry)) {
      refuse_unread(msg, 403, "forbidden");
      return;
    }
    const auto length = declared_length(soup_server_message_get_request_headers(msg));
    if (!length) {
      refuse_unread(msg, 400, length.error());
      return;
    }
    if (*length && **length > options.most_request_bytes) {
      refuse_unread(msg, 413, too_large_text());
      return;
    }
    soup_message_body_set_accumulate(soup_server_message_get_request_body(msg), FALSE);
    auto* body = new RequestBody{{}, options.most_request_bytes, false};
    if (*length) body->bytes.reserve(static_cast<std::size_t>(**length));
    g_object_set_data_full(G_OBJECT(msg), kBodyKey, body,
                           [](gpointer p) { delete static_cast<RequestBody*>(p); });
    g_signal_connect(msg, "got-chunk", G_CALLBACK(take_chunk), nullptr);
  }

  void serve_file(SoupServerMessage* msg, std::string_view path, bool set_cookie) {
    if (path == kPageApiPath) {
      respond(msg, 200, "text/javascript", std::string(options.page_api_script));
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
      const std::string cookie =
          std::string(kCookieName) + "=" + options.token + "; Path=/; HttpOnly; SameSite=Strict";
      soup_message_headers_append(headers, "Set-Cookie", cookie.c_str());
    }
    respond(msg, 200, answer->content_type, std::move(answer->body));
  }

  // A page that began a session names it on every call; one that is not the newest is
  // told so rather than act beside the page that took over (and dropped its work).
  bool taken_over(SoupServerMessage* msg) const {
    const std::string_view named = header(msg, std::string(kSessionHeader).c_str());
    return !named.empty() && named != std::to_string(session);
  }

  // Refuses a request of a page that was taken over, reading and changing nothing.
  bool refused_for_takeover(SoupServerMessage* msg) const {
    if (!taken_over(msg)) return false;
    answer_call(msg, Answer{false, std::string(kTakenOverText)});
    return true;
  }

  void call(SoupServerMessage* msg, std::string name) {
    if (refused_for_takeover(msg)) return;
    // The answer arrives later, on this thread; hold the message until then.
    soup_server_message_pause(msg);
    g_object_ref(msg);
    InvokeCall invoke{std::move(name), request_body(msg), resolver_on_main([msg](Answer answer) {
                        answer_call(msg, std::move(answer));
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
    if (refused_for_takeover(msg)) return;
    if (path == "/test/dialog" && method == "POST") {
      const auto body = route_body(msg);
      if (!body.is_object() || !body.contains("path") ||
          !(body["path"].is_null() || body["path"].is_string())) {
        respond(msg, 400, "application/json",
                json_string("expected {\"path\": <absolute path or null>}"));
        return;
      }
      if (body["path"].is_null()) {
        options.scripted_dialogs->queue(std::nullopt);
      } else {
        const auto chosen = body["path"].get<std::string>();
        if (chosen.find('\0') != std::string::npos) {
          respond(msg, 400, "application/json", json_string(kZeroByte));
          return;
        }
        options.scripted_dialogs->queue(std::filesystem::path(chosen));
      }
      respond(msg, 200, "application/json", "null");
      return;
    }
    if (path == "/test/dialogs" && method == "GET") {
      nlohmann::json list = nlohmann::json::array();
      for (const auto& r : options.scripted_dialogs->asked()) list.push_back(dialog_json(r));
      respond(msg, 200, "application/json", dump(list));
      return;
    }
    respond(msg, 404, "text/plain", "not found");
  }

  // Work that may wait on the disk or on a lock runs on a thread of its own; its JSON
  // answer, or its error text, is sent from the main loop. A thread that cannot start
  // is the request's answer too.
  void answer_off_main(SoupServerMessage* msg,
                       std::move_only_function<std::expected<std::string, std::string>()> work) {
    soup_server_message_pause(msg);
    g_object_ref(msg);
    WorkerJob job = [msg, work = std::move(work)]() mutable {
      run_on_main([msg, answer = work()]() mutable {
        if (answer) {
          respond(msg, 200, "application/json", std::move(*answer));
        } else {
          respond(msg, 400, "application/json", json_string(answer.error()));
        }
        soup_server_message_unpause(msg);
        g_object_unref(msg);
      });
    };
    try {
      if (options.start_worker) {
        options.start_worker(std::move(job));
      } else {
        std::thread(std::move(job)).detach();
      }
    } catch (const std::system_error&) {
      respond(msg, 400, "application/json", json_string(kNoThread));
      soup_server_message_unpause(msg);
      g_object_unref(msg);
    }
  }

  // A page begins its session before its first call, and asks now and then whether it
  // is still the newest, so that a tab taken over learns it without a click.
  void session_route(SoupServerMessage* msg, std::string_view path, std::string_view method) {
    if (path == "/session/status" && method == "GET") {
      if (taken_over(msg)) {
        respond(msg, 409, "application/json", json_string(kTakenOverStatusText));
      } else {
        respond(msg, 200, "application/json", dump(nlohmann::json{{"session", session}}));
      }
      return;
    }
    if (path != "/session/begin" || method != "POST" || !options.page_began) {
      respond(msg, 404, "text/plain", "not found");
      return;
    }
    // Raised in the same step as the takeover takes its places: every call that arrives
    // from now on comes after it, and an older page's is answered 409. The earlier pages'
    // dialogs answer as cancelled now, as no one can answer them, so the work that waits
    // for them gives up its places and the begin never waits on a dialog.
    const std::uint64_t number = ++session;
    if (options.page_dialogs != nullptr) options.page_dialogs->take_over(number);
    if (options.scripted_dialogs != nullptr) options.scripted_dialogs->take_over(number);
    soup_server_message_pause(msg);
    g_object_ref(msg);
    options.page_began(number, [msg, number](std::vector<std::string> dropped) {
      run_on_main([msg, number, dropped = std::move(dropped)] {
        respond(msg, 200, "application/json",
                dump(nlohmann::json{{"session", number}, {"dropped", dropped}}));
        soup_server_message_unpause(msg);
        g_object_unref(msg);
      });
    });
  }

  // The page's own file dialogs: the dialog waiting to be drawn, a folder's names, and
  // the answer. A listing reads the disk, so it runs off the main loop.
  void dialog_route(SoupServerMessage* msg, std::string_view path, std::string_view method) {
    PageDialogs* dialogs = options.page_dialogs;
    if (dialogs == nullptr) {
      respond(msg, 404, "text/plain", "not found");
      return;
    }
    // The dialogs waiting now are the newer page's: an older one may neither see nor
    // answer them, nor list folders for it.
    if (refused_for_takeover(msg)) return;
    if (path == "/dialog/pending" && method == "GET") {
      const auto pending = dialogs->pending();
      nlohmann::json answer;
      if (pending) {
        answer = dialog_json(pending->request);
        answer["id"] = pending->id;
        answer["home"] = options.home;
      }
      respond(msg, 200, "application/json", dump(answer));
      return;
    }
    if (method != "POST") {
      respond(msg, 404, "text/plain", "not found");
      return;
    }
    const auto body = route_body(msg);
    if (path == "/dialog/answer") {
      const bool has_place = body.is_object() && body.contains("place");
      if (!body.is_object() || !body.contains("id") || !body["id"].is_number_unsigned() ||
          (has_place
               ? !body["place"].is_string()
               : !body.contains("path") || !(body["path"].is_null() || body["path"].is_string()))) {
        respond(msg, 400, "application/json",
                json_string(R"(expected {"id": <number>, "path": <absolute path or null>})"));
        return;
      }
      DialogChoice choice;
      if (auto given = given_path(body)) {
        if (!*given) {
          respond(msg, 400, "application/json", json_string(given->error()));
          return;
        }
        if (!given->value().starts_with('/')) {
          respond(msg, 400, "application/json", json_string("a chosen file needs its full path"));
          return;
        }
        // The file system would take the path only up to the zero byte: another file.
        if (given->value().find('\0') != std::string::npos) {
          respond(msg, 400, "application/json", json_string(kZeroByte));
          return;
        }
        choice = std::filesystem::path(std::move(given->value()));
      }
      if (!dialogs->answer(body["id"].get<std::uint64_t>(), std::move(choice))) {
        respond(msg, 400, "application/json",
                json_string("that dialog is not waiting for an answer"));
        return;
      }
      respond(msg, 200, "application/json", "null");
      return;
    }
    if (path == "/dialog/list") {
      std::vector<std::string> extensions;
      auto typed = body.is_object() ? given_path(body) : std::nullopt;
      bool valid = typed.has_value();
      if (valid && body.contains("extensions")) {
        valid = body["extensions"].is_array();
        for (const auto& e : valid ? body["extensions"] : nlohmann::json::array()) {
          if (!e.is_string())
            valid = false;
          else
            extensions.push_back(e.get<std::string>());
        }
      }
      if (!valid) {
        respond(msg, 400, "application/json",
                json_string(R"(expected {"path": <text>, "extensions": [<text>]})"));
        return;
      }
      if (!*typed) {
        respond(msg, 400, "application/json", json_string(typed->error()));
        return;
      }
      if (extensions.size() > kMostExtensions ||
          std::ranges::any_of(extensions,
                              [](const std::string& e) { return e.size() > kLongestExtension; })) {
        respond(msg, 400, "application/json", json_string(kTooManyExtensions));
        return;
      }
      // One listing at a time: a newer one stops the one before it, which answers so.
      listing_stop.request_stop();
      listing_stop = std::stop_source();
      answer_off_main(
          msg,
          [typed = std::move(typed->value()), extensions = std::move(extensions),
           home = options.home,
           stop = listing_stop.get_token()]() -> std::expected<std::string, std::string> {
            auto listing = list_folder(typed, extensions, home, stop);
            if (!listing) return std::unexpected(std::move(listing.error()));
            return dump(listing_json(*listing));
          });
      return;
    }
    respond(msg, 404, "text/plain", "not found");
  }

  void handle(SoupServerMessage* msg, const char* raw_path, GHashTable* query) {
    const std::string_view method = soup_server_message_get_method(msg);
    const std::string_view path = raw_path;
    const bool entry = method == "GET" && path == "/";
    // Checked again: the server may skip the early look for a request it refused itself.
    if (!host_allowed(msg) || !origin_allowed(msg) || !authorised(msg, query, entry)) {
      refuse(msg, 403, "forbidden");
      return;
    }
    if (body_too_large(msg)) {
      refuse(msg, 413, too_large_text());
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
    if (path.starts_with("/dialog/")) {
      dialog_route(msg, path, method);
      return;
    }
    if (path.starts_with("/session/")) {
      session_route(msg, path, method);
      return;
    }
    if (method != "GET" && method != "HEAD") {
      respond(msg, 405, "text/plain", "method not allowed");
      return;
    }
    // A page that loads anew cannot answer the dialogs the page before it was showing.
    if (entry && options.page_dialogs != nullptr) options.page_dialogs->cancel_all();
    serve_file(msg, path, entry);
  }
};

std::expected<std::unique_ptr<LoopbackServer>, std::string> LoopbackServer::start(
    LoopbackOptions options) {
  std::unique_ptr<LoopbackServer> server(new LoopbackServer());
  server->impl_ = std::make_unique<Impl>();
  Impl& impl = *server->impl_;
  impl.options = std::move(options);
  // Large blocks come straight from the system and go straight back to it, instead
  // of the allocator keeping ever larger blocks on its heap after a large body.
  // Set once while the mode starts, before it serves any call.
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargeBytes));  // NOLINT(concurrency-mt-unsafe)
  impl.server = soup_server_new("server-header", "Quillet", nullptr);
  soup_server_add_early_handler(
      impl.server, nullptr,
      [](SoupServer*, SoupServerMessage* msg, const char* path, GHashTable* query, gpointer data) {
        static_cast<Impl*>(data)->check_headers(msg, path, query);
      },
      &impl, nullptr);
  soup_server_add_handler(
      impl.server, nullptr,
      [](SoupServer*, SoupServerMessage* msg, const char* path, GHashTable* query, gpointer data) {
        static_cast<Impl*>(data)->handle(msg, path, query);
      },
      &impl, nullptr);
  // Large bodies leave the allocator holding freed memory; hand it back to the system.
  impl.finished = g_signal_connect(impl.server, "request-finished",
                                   G_CALLBACK(+[](SoupServer*, SoupServerMessage* msg, gpointer) {
                                     if (g_object_get_data(G_OBJECT(msg), kLargeKey) != nullptr)
                                       malloc_trim(0);
                                   }),
                                   nullptr);

  Connections::Limits limits;
  limits.idle_microseconds = std::int64_t{impl.options.idle_seconds} * G_USEC_PER_SEC;
  auto connections = Connections::listen(impl.server, impl.options.port, limits);
  if (!connections) return std::unexpected(std::move(connections.error()));
  impl.connections = std::move(*connections);
  impl.port = impl.connections->port();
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
    if (n <= 0) {
      const int error = errno;
      return std::unexpected("no random bytes for the access token: " +
                             std::generic_category().message(error));
    }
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
