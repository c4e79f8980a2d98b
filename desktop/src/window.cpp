/*
 * Builds the application's GTK window around a WebKit view and connects the page to native code.
 * MainWindow::create does the setup: it serves a custom scheme from in-memory page files and
 * injects the page API script. It also routes the page's "ipc" messages into the Bridge, keeps
 * navigation on the app's own origin, and forwards window events to the page through Impl::emit.
 * Sizes and positions exchanged with the page are physical pixels, converted from GTK's logical
 * units by the widget's scale factor. Most methods assert that they run on the GTK thread;
 * dialog_service lets other threads in by moving its work there with run_on_main.
 */
#include "desktop/window.hpp"

#include <charconv>
#include <cmath>
#include <functional>
#include <limits>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <nlohmann/json.hpp>

#include "corv/json/bounded.hpp"
#include "desktop/main_loop.hpp"

namespace desktop {
namespace {

using Json = nlohmann::json;

// Multiplies logical units by scale in a wide type and clamps the result to the uint32 range, e.g.
// 800 at scale 2 gives 1600 and a negative value gives 0.
std::uint32_t to_physical(int logical, int scale) {
  const long long v = static_cast<long long>(logical) * scale;
  return v < 0 ? 0
               : static_cast<std::uint32_t>(
                     std::min<long long>(v, std::numeric_limits<std::uint32_t>::max()));
}

// Divides with truncation, e.g. 1601 physical at scale 2 gives 800; a scale of 0 or less is
// treated as 1.
int to_logical(std::int64_t physical, int scale) {
  return static_cast<int>(physical / (scale > 0 ? scale : 1));
}

// Returns the monitor's work area in physical pixels, or nothing for a null monitor. The origin is
// scaled as plain ints and may be negative.
std::optional<WorkArea> work_area_of(GdkMonitor* monitor) {
  if (monitor == nullptr) return std::nullopt;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  return WorkArea{area.x * scale, area.y * scale, to_physical(area.width, scale),
                  to_physical(area.height, scale), static_cast<double>(scale)};
}

// The edge a resize drag starts from, by the page's direction names.
std::optional<GdkWindowEdge> edge_named(std::string_view direction) {
  static constexpr std::pair<std::string_view, GdkWindowEdge> kEdges[] = {
      {"North", GDK_WINDOW_EDGE_NORTH},
      {"South", GDK_WINDOW_EDGE_SOUTH},
      {"East", GDK_WINDOW_EDGE_EAST},
      {"West", GDK_WINDOW_EDGE_WEST},
      {"NorthEast", GDK_WINDOW_EDGE_NORTH_EAST},
      {"NorthWest", GDK_WINDOW_EDGE_NORTH_WEST},
      {"SouthEast", GDK_WINDOW_EDGE_SOUTH_EAST},
      {"SouthWest", GDK_WINDOW_EDGE_SOUTH_WEST},
  };
  // Names must match exactly, letter case included; any other name gives nothing.
  for (const auto& [name, edge] : kEdges) {
    if (name == direction) return edge;
  }
  return std::nullopt;
}

// Adds one named filter per request filter. Each extension becomes a glob, e.g. "png" gives
// "*.[pP][nN][gG]", while non-letters such as digits are copied unchanged.
void add_filters(GtkFileChooser* chooser, const DialogRequest& request) {
  for (const auto& filter : request.filters) {
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, filter.name.c_str());
    for (const auto& ext : filter.extensions) {
      // Match the extension in any letter case.
      std::string pattern = "*.";
      for (char c : ext) {
        if (g_ascii_isalpha(c)) {
          pattern += '[';
          pattern += g_ascii_tolower(c);
          pattern += g_ascii_toupper(c);
          pattern += ']';
        } else {
          pattern += c;
        }
      }
      gtk_file_filter_add_pattern(f, pattern.c_str());
    }
    gtk_file_chooser_add_filter(chooser, f);
  }
}

// A native dialog's answer: where it goes, and who hears that a file was chosen.
struct NativeAnswer {
  // Called once with the chosen path, or with an empty choice when the dialog is cancelled or
  // gives no file.
  DialogSender sender;
  // May be empty; it runs only when a file was chosen.
  std::function<void()> chosen;
};

// Shows one native dialog on the GTK thread; its answer goes to the sender, and a
// chosen file is told to `chosen` first.
void show_native_dialog(GtkWindow* parent, DialogRequest request, DialogSender sender,
                        std::function<void()> chosen) {
  assert_main_thread("show_native_dialog");
  const bool save = request.kind == DialogKind::Save;
  // A null title and null button labels let GTK use its defaults.
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      nullptr, parent, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr,
      nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  add_filters(chooser, request);
  if (!request.start_folder.empty()) {
    gtk_file_chooser_set_current_folder(chooser, request.start_folder.c_str());
  }
  if (save) {
    // When saving, the dialog asks before replacing an existing file.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (request.default_name)
      gtk_file_chooser_set_current_name(chooser, request.default_name->c_str());
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // Owned by the response handler, which frees it. That handler also drops the dialog with
  // g_object_unref, so each dialog answers once and then cleans up after itself.
  auto* pending = new NativeAnswer{std::move(sender), std::move(chosen)};
  g_signal_connect(dialog, "response",
                   G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                     assert_main_thread("native dialog response");
                     std::unique_ptr<NativeAnswer> answer(static_cast<NativeAnswer*>(data));
                     DialogChoice choice;
                     // Any response other than accept, including closing the dialog, sends an
                     // empty choice.
                     if (response == GTK_RESPONSE_ACCEPT) {
                       if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                         choice = std::filesystem::path(name);
                         g_free(name);
                       }
                     }
                     // chosen runs before the sender, so the page hears dialog-answered before it
                     // gets the path.
                     if (choice && answer->chosen) answer->chosen();
                     answer->sender.send(std::move(choice));
                     g_object_unref(d);
                   }),
                   pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

// Turns {"color":[r,g,b,a]} into CSS for the window background. Each part is rounded and clamped
// to 0..255, and alpha is then divided by 255, e.g. [10.4, 300, -2, 255] gives rgba(10,255,0,1).
std::expected<std::string, std::string> background_css(std::string_view args) {
  const auto json = builtin_arguments(args);
  // Exactly four entries are required; the loop below checks that each one is a number.
  if (!json.is_object() || !json.contains("color") || !json["color"].is_array() ||
      json["color"].size() != 4) {
    return std::unexpected(std::string("a colour needs red, green, blue and alpha"));
  }
  int rgba[4] = {};
  for (int i = 0; i < 4; ++i) {
    const auto& c = json["color"][static_cast<std::size_t>(i)];
    if (!c.is_number())
      return std::unexpected(std::string("a colour needs red, green, blue and alpha"));
    rgba[i] = std::clamp(static_cast<int>(std::lround(c.get<double>())), 0, 255);
  }
  // Not std::to_string: it follows the C locale, which GTK takes from the desktop,
  // and a decimal comma there would turn the colour into five numbers.
  char alpha[32] = {};
  const auto written = std::to_chars(alpha, alpha + sizeof alpha, rgba[3] / 255.0);
  return "window { background-color: rgba(" + std::to_string(rgba[0]) + "," +
         std::to_string(rgba[1]) + "," + std::to_string(rgba[2]) + "," +
         std::string(alpha, written.ptr) + "); }";
}

struct MainWindow::Impl {
  WindowSpec config;
  // Borrowed: pages are served from this span for the window's whole life, so its storage must
  // outlive the window.
  std::span<const PageFile> page_files;
  AssetPolicy policy;
  std::string page_api_script;
  // Not owned; the bridge and the event hub must outlive the window.
  Bridge* bridge = nullptr;
  EventHub* events = nullptr;
  // window and view belong to GTK's widget tree; context, content and background hold references
  // that ~Impl releases.
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* content = nullptr;
  // Attached to the window's style at application priority; set_background_color reloads its CSS.
  GtkCssProvider* background = nullptr;
  std::function<void(MainWindow&)> setup;
  MainWindow* owner = nullptr;
  bool closing = false;  // the page said yes to closing: let the next close through
  // The window's thread holds the main context from creation on, so no other thread
  // can take it between loop runs, and assert_main_thread holds from the first call.
  bool holds_context = false;

  // The main context is released only if create managed to acquire it.
  ~Impl() {
    if (background != nullptr) g_object_unref(background);
    if (content != nullptr) g_object_unref(content);
    if (context != nullptr) g_object_unref(context);
    if (holds_context) g_main_context_release(g_main_context_default());
  }

  // Requires the origin plus a slash as a prefix, so an origin that merely begins with the same
  // text is not accepted as the app's own.
  bool own_page(const char* uri) const {
    return uri != nullptr && std::string_view(uri).starts_with(config.origin + "/");
  }

  // Calls the page's __emit with a JSON-encoded event name and payload, and no result is awaited.
  // The guard makes the call a no-op until the page API script has defined window.__DESKTOP__, and
  // a null payload arrives as null.
  void emit(std::string_view event, const Json& payload) {
    assert_main_thread("emit");
    const std::string script = "window.__DESKTOP__&&window.__DESKTOP__.__emit(" +
                               Json(std::string(event)).dump() + "," + payload.dump() + ")";
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  }

  // Answers one request for the app's scheme from page_files through serve_page_file, using "/"
  // when the request has no path. A path with no answer finishes with a not-found error.
  void serve(WebKitURISchemeRequest* request) {
    assert_main_thread("serve");
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto answer = serve_page_file(page_files, path != nullptr ? path : "/", policy);
    if (!answer) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    // g_bytes_new copies the body, so the answer may go out of scope after this.
    GBytes* bytes = g_bytes_new(answer->body.data(), answer->body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer->body.size()));
    webkit_uri_scheme_response_set_content_type(response, answer->content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : answer->headers) {
      soup_message_headers_replace(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    // The local references are dropped once the request has been finished.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  // One call from the page: [name, args], answered "1" + JSON or "0" + message.
  void message(JSCValue* value, WebKitScriptMessageReply* reply) {
    assert_main_thread("script message");
    JSCContext* js = jsc_value_get_context(value);
    auto answer_now = [&](const std::string& text) {
      JSCValue* v = jsc_value_new_string(js, text.c_str());
      webkit_script_message_reply_return_value(reply, v);
      g_object_unref(v);
    };
    // A message is refused when the view currently shows a page outside the app's origin, or when
    // the message is not a string.
    if (!own_page(webkit_web_view_get_uri(view)) || !jsc_value_is_string(value)) {
      answer_now("0calls are accepted only from the application's own page");
      return;
    }
    // raw is freed right after parsing; the parsed JSON holds its own copies.
    char* raw = jsc_value_to_string(value);
    // Two strings in an array: nothing deeper is ever a call.
    const auto read = corv::json::read_bounded(raw, 1);
    g_free(raw);
    // A read failure becomes a null Json, which then fails the shape check below.
    const Json envelope = read ? *read : Json();
    if (!envelope.is_array() || envelope.size() != 2 || !envelope[0].is_string() ||
        !envelope[1].is_string()) {
      answer_now("0a call needs a command name and its arguments");
      return;
    }
    // The reply and the JS context are kept alive past this handler, since the answer may come
    // later. The resolver releases both once it has replied on the main thread.
    webkit_script_message_reply_ref(reply);
    JSCContext* context_ref = JSC_CONTEXT(g_object_ref(js));
    InvokeCall call{envelope[0].get<std::string>(), envelope[1].get<std::string>(),
                    resolver_on_main([reply, context_ref](const Answer& answer) {
                      assert_main_thread("script message reply");
                      const std::string text = reply_text(answer);
                      JSCValue* v = jsc_value_new_string(context_ref, text.c_str());
                      webkit_script_message_reply_return_value(reply, v);
                      g_object_unref(v);
                      g_object_unref(context_ref);
                      webkit_script_message_reply_unref(reply);
                    })};
    bridge->handle(std::move(call));
  }

  void add_builtins() {
    // Builds a successful builtin answer, which is null unless another JSON text is given.
    auto ok = [](std::string json = "null") -> std::expected<std::string, std::string> {
      return json;
    };
    auto& b = bridge->builtins;
    b["plugin:window|minimize"] = [this, ok](std::string_view) {
      gtk_window_iconify(window);
      return ok();
    };
    b["plugin:window|toggle_maximize"] = [this, ok](std::string_view) {
      if (gtk_window_is_maximized(window)) {
        gtk_window_unmaximize(window);
      } else {
        gtk_window_maximize(window);
      }
      return ok();
    };
    b["plugin:window|is_maximized"] = [this, ok](std::string_view) {
      return ok(gtk_window_is_maximized(window) ? "true" : "false");
    };
    // close goes through delete-event and so can be held back by the page; destroy sets closing
    // first and tears the window down directly.
    b["plugin:window|close"] = [this, ok](std::string_view) {
      gtk_window_close(window);
      return ok();
    };
    b["plugin:window|destroy"] = [this, ok](std::string_view) {
      closing = true;
      gtk_widget_destroy(GTK_WIDGET(window));
      return ok();
    };
    // Starts a window move with button 1 at the pointer's screen position.
    b["plugin:window|start_dragging"] = [this, ok](std::string_view) {
      gint x = 0;
      gint y = 0;
      pointer(x, y);
      gtk_window_begin_move_drag(window, 1, x, y, GDK_CURRENT_TIME);
      return ok();
    };
    // The direction comes from args and must be one of edge_named's names; anything else is an
    // error.
    b["plugin:window|start_resize_dragging"] =
        [this, ok](std::string_view args) -> std::expected<std::string, std::string> {
      const auto json = builtin_arguments(args);
      const auto edge =
          json.is_object() && json.contains("direction") && json["direction"].is_string()
              ? edge_named(json["direction"].get<std::string>())
              : std::nullopt;
      if (!edge) return std::unexpected(std::string("no such window edge"));
      gint x = 0;
      gint y = 0;
      pointer(x, y);
      gtk_window_begin_resize_drag(window, *edge, 1, x, y, GDK_CURRENT_TIME);
      return ok();
    };
    // GTK reports the position in logical units, so it is multiplied by the scale to give physical
    // pixels.
    b["plugin:window|outer_position"] = [this, ok](std::string_view) {
      gint x = 0;
      gint y = 0;
      gtk_window_get_position(window, &x, &y);
      return ok(Json{{"x", x * scale()}, {"y", y * scale()}}.dump());
    };
    b["plugin:window|set_background_color"] =
        [this, ok](std::string_view args) -> std::expected<std::string, std::string> {
      const auto css = background_css(args);
      if (!css) return std::unexpected(css.error());
      // The CSS text comes from background_css, so only the validated colour reaches the provider.
      gtk_css_provider_load_from_data(background, css->c_str(), -1, nullptr);
      return ok();
    };
    // Wraps every builtin whose name begins with plugin:window| so that each call first asserts it
    // runs on the GTK thread. Builtins added to the map after this loop are not wrapped.
    for (auto& [name, operation] : b) {
      if (!name.starts_with("plugin:window|")) continue;
      // name is captured by value, so the text passed to assert_main_thread stays valid for the
      // wrapper's life.
      operation = [name, operation = std::move(operation)](std::string_view args) {
        assert_main_thread(name.c_str());
        return operation(args);
      };
    }
  }

  // Reads the default seat's pointer position in screen coordinates. When there is no pointer
  // device, x and y keep the values the caller set.
  void pointer(gint& x, gint& y) const {
    assert_main_thread("pointer");
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* device = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (device != nullptr) gdk_device_get_position(device, nullptr, &x, &y);
  }

  // The window widget's scale factor, which turns logical units into physical pixels.
  int scale() const {
    assert_main_thread("scale");
    return gtk_widget_get_scale_factor(GTK_WIDGET(window));
  }
};

// Every field is set before any signal is connected, since each handler receives the Impl's
// address. Impl stays on the heap behind impl_, so that address stays valid for the window's life.
std::expected<std::unique_ptr<MainWindow>, std::string> MainWindow::create(
    const WindowSpec& config, std::span<const PageFile> page_files, AssetPolicy policy,
    std::string page_api_script, Bridge& bridge, EventHub& events) {
  std::unique_ptr<MainWindow> owner(new MainWindow());
  owner->impl_ = std::make_unique<Impl>();
  Impl& w = *owner->impl_;
  w.config = config;
  w.page_files = page_files;
  w.policy = policy;
  w.page_api_script = std::move(page_api_script);
  w.bridge = &bridge;
  w.events = &events;
  w.owner = owner.get();
  // If another thread already holds the default context, create fails here before any WebKit or
  // GTK object is made, so ~Impl has nothing to free.
  w.holds_context = g_main_context_acquire(g_main_context_default()) != FALSE;
  if (!w.holds_context) return std::unexpected(std::string("another thread runs the main loop"));

  // Web data and cache go to the configured folders. The context keeps the data manager, so the
  // local reference is dropped.
  WebKitWebsiteDataManager* data =
      webkit_website_data_manager_new("base-data-directory", config.data_dir.c_str(),
                                      "base-cache-directory", config.cache_dir.c_str(), nullptr);
  w.context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  if (config.automation) webkit_web_context_set_automation_allowed(w.context, TRUE);

  // Requests for config.scheme are answered by serve. No destroy notify is given because the Impl
  // stays alive until it unrefs the context.
  webkit_web_context_register_uri_scheme(
      w.context, config.scheme.c_str(),
      [](WebKitURISchemeRequest* request, gpointer data) {
        static_cast<Impl*>(data)->serve(request);
      },
      &w, nullptr);
  // Marking the scheme as secure and CORS-enabled lets the page treat it like https content.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(w.context);
  webkit_security_manager_register_uri_scheme_as_secure(security, config.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, config.scheme.c_str());

  w.content = webkit_user_content_manager_new();
  // The API script is injected at document start, only into the top frame and only for URLs under
  // the app's origin.
  const std::string allow = config.origin + "/*";
  const char* allow_list[] = {allow.c_str(), nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(w.page_api_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(w.content, script);
  webkit_user_script_unref(script);
  // Registers the "ipc" handler with replies. The detailed signal below passes each message to
  // Impl::message, and returning TRUE tells WebKit that a reply will be given.
  webkit_user_content_manager_register_script_message_handler_with_reply(w.content, "ipc", nullptr);
  g_signal_connect(w.content, "script-message-with-reply-received::ipc",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value,
                                  WebKitScriptMessageReply* reply, gpointer data) -> gboolean {
                     static_cast<Impl*>(data)->message(value, reply);
                     return TRUE;
                   }),
                   &w);

  // The view uses the context and content manager made above; automation marks it as controllable.
  w.view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", w.context, "user-content-manager", w.content,
      "is-controlled-by-automation", config.automation ? TRUE : FALSE, nullptr));
  // Stay on our own page: anything else is refused.
  g_signal_connect(
      w.view, "decide-policy",
      G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                     gpointer data) -> gboolean {
        assert_main_thread("decide-policy");
        auto* impl = static_cast<Impl*>(data);
        // Response decisions take WebKit's default. They must return before the cast below, which
        // applies only to navigation and new-window decisions.
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
        auto* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        // Only a navigation to the app's own origin goes ahead; new-window requests and
        // navigations anywhere else are ignored.
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && impl->own_page(uri)) {
          webkit_policy_decision_use(decision);
        } else {
          webkit_policy_decision_ignore(decision);
        }
        return TRUE;
      }),
      &w);
  // A new load drops every event listener, since the page that registered them is going away; a
  // crashed web process does the same below.
  g_signal_connect(w.view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     if (event == WEBKIT_LOAD_STARTED)
                       static_cast<Impl*>(data)->events->forget_all();
                   }),
                   &w);
  g_signal_connect(
      w.view, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
        static_cast<Impl*>(data)->events->forget_all();
      }),
      &w);
  if (config.automation) {
    g_signal_connect(
        w.context, "automation-started",
        G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
          WebKitApplicationInfo* info = webkit_application_info_new();
          webkit_application_info_set_name(info, "Quillet");
          webkit_automation_session_set_application_info(session, info);
          webkit_application_info_unref(info);
          // Automation sessions are given this window's existing view instead of a new one.
          g_signal_connect(session, "create-web-view",
                           G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                             return static_cast<Impl*>(d)->view;
                           }),
                           data);
        }),
        &w);
  }

  w.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(w.window, config.title.c_str());
  // The icon is used only when the pixel data is exactly size times size times four RGBA bytes,
  // e.g. 4096 bytes for a 32-pixel icon.
  if (config.icon_size > 0 &&
      config.icon_rgba.size() ==
          static_cast<std::size_t>(config.icon_size) * config.icon_size * 4) {
    GdkPixbuf* icon = gdk_pixbuf_new_from_data(config.icon_rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                               config.icon_size, config.icon_size,
                                               config.icon_size * 4, nullptr, nullptr);
    gtk_window_set_icon(w.window, icon);
    g_object_unref(icon);
  }
  if (config.integrated_caption) {
    // A title bar that is never shown: GTK then decorates the window itself and
    // keeps its resize edges and shadow, and the page draws the caption.
    GtkWidget* hidden_bar = gtk_header_bar_new();
    gtk_widget_set_no_show_all(hidden_bar, TRUE);
    gtk_window_set_titlebar(w.window, hidden_bar);
  }
  // The default and minimum sizes are passed to GTK as they stand in the config.
  gtk_window_set_default_size(w.window, static_cast<int>(config.width),
                              static_cast<int>(config.height));
  GdkGeometry hints{};
  hints.min_width = static_cast<int>(config.min_width);
  hints.min_height = static_cast<int>(config.min_height);
  gtk_window_set_geometry_hints(w.window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  // The background provider starts empty; set_background_color fills it.
  w.background = gtk_css_provider_new();
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(w.window)),
                                 GTK_STYLE_PROVIDER(w.background),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk_container_add(GTK_CONTAINER(w.window), GTK_WIDGET(w.view));

  // The page decides only when it listens for close-requested and has not yet agreed to close;
  // returning FALSE lets GTK destroy the window.
  g_signal_connect(w.window, "delete-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* impl = static_cast<Impl*>(data);
                     // A page that guards the close decides; it destroys the window itself.
                     if (!impl->closing && impl->events->listened("close-requested")) {
                       impl->emit("close-requested", nullptr);
                       return TRUE;
                     }
                     return FALSE;
                   }),
                   &w);
  // Destroying the window ends the gtk_main loop that run is blocked in.
  g_signal_connect(w.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }),
                   nullptr);
  // Reports the size in physical pixels on every configure event, which GTK also sends when the
  // window moves.
  g_signal_connect(w.window, "configure-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventConfigure* e, gpointer data) -> gboolean {
                     auto* impl = static_cast<Impl*>(data);
                     const int s = impl->scale();
                     impl->emit("resized",
                                Json{{"width", e->width * s}, {"height", e->height * s}});
                     return FALSE;
                   }),
                   &w);
  g_signal_connect(w.window, "focus-in-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     static_cast<Impl*>(data)->emit("focus", nullptr);
                     return FALSE;
                   }),
                   &w);
  g_signal_connect(w.window, "focus-out-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     static_cast<Impl*>(data)->emit("blur", nullptr);
                     return FALSE;
                   }),
                   &w);
  // Builtins are added last, once the window and view exist for them to act on.
  w.add_builtins();
  return owner;
}

MainWindow::~MainWindow() = default;

// Loads origin/start_path, shows the window and then blocks in gtk_main until the window is
// destroyed. setup runs once, from an idle source inside that loop, after the window has been
// shown.
void MainWindow::run(std::function<void(MainWindow&)> setup) {
  assert_main_thread("MainWindow::run");
  impl_->setup = std::move(setup);
  const std::string start = impl_->config.origin + "/" + impl_->config.start_path;
  webkit_web_view_load_uri(impl_->view, start.c_str());
  gtk_widget_show_all(GTK_WIDGET(impl_->window));
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer data) -> gboolean {
        auto* impl = static_cast<Impl*>(data);
        if (impl->setup) impl->setup(*impl->owner);
        return G_SOURCE_REMOVE;
      },
      impl_.get(), nullptr);
  gtk_main();
}

std::optional<WorkArea> MainWindow::current_monitor() const {
  assert_main_thread("MainWindow::current_monitor");
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(impl_->window));
  // Before the window is realized there is no GdkWindow, so nothing is returned.
  if (gdk == nullptr) return std::nullopt;
  return work_area_of(gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk));
}

std::optional<WorkArea> MainWindow::primary_monitor() const {
  assert_main_thread("MainWindow::primary_monitor");
  return work_area_of(
      gdk_display_get_primary_monitor(gtk_widget_get_display(GTK_WIDGET(impl_->window))));
}

std::optional<PixelSize> MainWindow::inner_size() const {
  assert_main_thread("MainWindow::inner_size");
  int w = 0;
  int h = 0;
  // GTK reports this size in logical units; it is converted to physical pixels below.
  gtk_window_get_size(impl_->window, &w, &h);
  const int s = impl_->scale();
  return PixelSize{to_physical(w, s), to_physical(h, s)};
}

std::optional<PixelSize> MainWindow::outer_size() const {
  assert_main_thread("MainWindow::outer_size");
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(impl_->window));
  if (gdk == nullptr) return std::nullopt;
  GdkRectangle frame{};
  // The frame extents include the window's decorations.
  gdk_window_get_frame_extents(gdk, &frame);
  const int s = impl_->scale();
  return PixelSize{to_physical(frame.width, s), to_physical(frame.height, s)};
}

void MainWindow::set_inner_size(PixelSize size) {
  assert_main_thread("MainWindow::set_inner_size");
  const int s = impl_->scale();
  // Each side is raised to at least 1 logical unit, e.g. 1 physical pixel at scale 2 divides to 0
  // and becomes 1.
  gtk_window_resize(impl_->window, std::max(1, to_logical(size.width, s)),
                    std::max(1, to_logical(size.height, s)));
}

void MainWindow::set_outer_position(std::int32_t x, std::int32_t y) {
  assert_main_thread("MainWindow::set_outer_position");
  const int s = impl_->scale();
  // Physical coordinates are divided by the scale before the move, so at scale 2 a request for
  // 101,50 moves the window to 50,25.
  gtk_window_move(impl_->window, to_logical(x, s), to_logical(y, s));
}

void MainWindow::maximize() {
  assert_main_thread("MainWindow::maximize");
  gtk_window_maximize(impl_->window);
}

// Reports whether the page draws the caption, the scale, and GTK's theme name and decoration
// layout. A setting that is unset leaves its field at the default.
CaptionFacts MainWindow::caption_facts() const {
  CaptionFacts facts;
  facts.integrated = impl_->config.integrated_caption;
  facts.scale = impl_->scale();
  gchar* theme = nullptr;
  gchar* layout = nullptr;
  g_object_get(gtk_widget_get_settings(GTK_WIDGET(impl_->window)), "gtk-theme-name", &theme,
               "gtk-decoration-layout", &layout, nullptr);
  if (theme != nullptr) facts.theme_name = theme;
  if (layout != nullptr) facts.decoration_layout = layout;
  g_free(theme);
  g_free(layout);
  return facts;
}

// Returns a dialog launcher that can be called from any thread; each call queues the native dialog
// onto the GTK thread. It keeps a raw Impl pointer, so it must not outlive the window.
ShowDialog MainWindow::dialog_service() {
  Impl* impl = impl_.get();
  return [impl](DialogRequest request, DialogSender sender) {
    run_on_main([impl, request = std::move(request), sender = std::move(sender)]() mutable {
      // The page shows the work a dialog leads to only once a file is chosen.
      show_native_dialog(impl->window, std::move(request), std::move(sender),
                         [impl] { impl->emit("dialog-answered", nullptr); });
    });
  };
}

}  // namespace desktop
