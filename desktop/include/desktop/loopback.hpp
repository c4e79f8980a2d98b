#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/assets.hpp"
#include "desktop/bridge.hpp"
#include "desktop/page_dialogs.hpp"
#include "desktop/scripted_dialogs.hpp"
#include "desktop/sessions.hpp"

namespace desktop {

// Work a request runs off the main loop.
using WorkerJob = std::move_only_function<void()>;

struct LoopbackOptions {
  std::uint16_t port = 0;  // 0: any free port
  std::span<const PageFile> page_files;
  AssetPolicy policy;  // an empty allow_origin means the server's own origin
  std::string_view page_api_script;
  const Bridge* bridge = nullptr;
  ScriptedDialogs* scripted_dialogs = nullptr;  // null: the /test/ routes answer 404
  PageDialogs* page_dialogs = nullptr;          // null: the /dialog/ routes answer 404
  std::string home;                             // where the page's dialogs go for "Home"
  // Called on the main loop when a page says it has begun (POST /session/begin), in the
  // arrival order of the calls, with the page's session: from then on a call or a dialog
  // route that names an older session (the header below) is answered 409 with
  // kTakenOverText, and the earlier sessions' dialogs answer as cancelled. It answers,
  // once and from any thread, the names of the files whose waiting work the pages before
  // it left and it dropped; the page is answered {"session": <number>, "dropped": <the
  // names>}.
  std::function<void(std::uint64_t session,
                     std::move_only_function<void(std::vector<std::string>)>)>
      page_began;
  // Starts the thread a request's work runs on, throwing std::system_error when none can
  // start; empty: a detached thread.
  std::function<void(WorkerJob)> start_worker;
  std::string token;                          // 32 hex characters
  std::size_t most_request_bytes = 64 << 20;  // a larger body is answered 413
  int idle_seconds = 15;                      // a connection without a request is closed
};

// Serves the page and its calls over HTTP on 127.0.0.1 for browsers and tests. Every
// request must carry the token (the cookie set by GET /?token=, the header
// X-Quillet-Token, or the query on GET /), a Host of 127.0.0.1:<port> or
// localhost:<port>, and no foreign Origin. Runs on the default GLib main context.
class LoopbackServer {
 public:
  static std::expected<std::unique_ptr<LoopbackServer>, std::string> start(LoopbackOptions options);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t port() const { return port_; }
  // The address a browser opens: http://127.0.0.1:<port>/?token=<token>
  std::string address() const;

  struct Impl;

 private:
  LoopbackServer() = default;
  std::unique_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
};

// 32 random lower-case hexadecimal characters from the system's random source.
std::expected<std::string, std::string> random_token();

}  // namespace desktop
