/*
 * Parses the command line, then starts one of two front ends: a GTK window, or a loopback server
 * that serves the page to a browser. Both build a bridge that sends each allowed page call to
 * handle_call with the shared Host and Runtime, add the built-in events and updater commands to
 * it, and make SIGINT and SIGTERM end the main loop. Help and version are answered before anything
 * is set up, and the SQLite library is configured before either front end starts. Whatever a front
 * end returns becomes the process status through _exit, so nothing is torn down on the way out.
 */
#include "quillet/run.hpp"

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include <glib-unix.h>
#include <gtk/gtk.h>

#include "corv/db/connection.hpp"
#include "corv/platform/package_managed.hpp"
#include "corv/platform/start_folder.hpp"
#include "corv/signin/settings.hpp"
#include "desktop/bridge.hpp"
#include "desktop/events.hpp"
#include "desktop/loopback.hpp"
#include "desktop/page_api.hpp"
#include "desktop/runtime.hpp"
#include "desktop/updater.hpp"
#include "desktop/window.hpp"
#include "quillet/context/config.hpp"
#include "quillet/context/icon.hpp"
#include "quillet/context/operations.hpp"
#include "quillet/context/page_files.hpp"
#include "quillet/dispatcher.hpp"
#include "quillet/page_session.hpp"
#include "quillet/window_fit.hpp"

namespace quillet {
namespace {

// Exit status for a failed start, kept apart from 2 for a bad command line and 0 for success.
constexpr int kStartFailure = 101;

// Returns the status so callers can write return fail_to_start(...).
int fail_to_start(std::string_view why) {
  std::cerr << "error while running Quillet: " << why << std::endl;
  return kStartFailure;
}

// Both front ends use the same content security policy; only the origin differs.
desktop::AssetPolicy asset_policy(std::string_view origin) {
  return {context::kContentSecurityPolicy, origin};
}

// The updater reads only compiled-in settings: its endpoint and key cannot be changed.
desktop::UpdaterConfig updater_config() {
  desktop::UpdaterConfig config;
  config.endpoint = std::string(context::kUpdateEndpoint);
  config.current_version = std::string(context::kVersion);
  config.public_key = std::string(context::kUpdatePublicKey);
  // Given as a function, so the updater asks when it needs the answer rather than at startup.
  config.package_managed = [] { return corv::platform::is_package_managed(); };
  return config;
}

// The bridge passes only the operations that operation_allowed accepts to program. Its lambda
// keeps references to host and runtime, which live in run's block for as long as either front end
// runs.
desktop::Bridge make_bridge(Host& host, desktop::Runtime& runtime) {
  desktop::Bridge bridge;
  bridge.window_label = std::string(context::kMainWindow.label);
  bridge.allowed = context::operation_allowed;
  bridge.program = [&host, &runtime](desktop::InvokeCall call) {
    handle_call(host, runtime, std::move(call));
  };
  return bridge;
}

// Example: a base of "B" gives "B/" followed by the app identifier.
std::string app_folder(const char* base) {
  return std::string(base) + "/" + std::string(context::kAppIdentifier);
}

// The page draws the window's caption unless the person chose the system's, or the
// desktop asks GTK for no client-side decorations.
bool integrated_caption() {
  // Only the exact value "0" turns the integrated caption off; any other value, or none, leaves
  // the choice to the settings.
  const char* csd = std::getenv("GTK_CSD");
  if (csd != nullptr && std::string_view(csd) == "0") return false;
  const auto settings = corv::signin::read_settings(context::kAppIdentifier);
  const auto choice = settings.find("titlebar");
  // A missing "titlebar" setting, or any value other than "system", keeps the page's own caption.
  return !(choice != settings.end() && *choice == "system");
}

void tell_caption(Host& host, const desktop::MainWindow& window) {
  // Tells the host whether the caption is the page's or the system's, together with the scale and
  // the look taken from the theme and the decoration layout.
  const auto facts = window.caption_facts();
  using Kind = corv::platform::WindowCaption::Kind;
  host.caption.set(facts.integrated ? Kind::Integrated : Kind::System, facts.scale,
                   corv::platform::linux_caption_look(facts.theme_name, facts.decoration_layout));
}

// SIGINT and SIGTERM end the main loop, as closing the window does, so the program
// leaves through its usual way out instead of being killed.
void end_loop_on_signals(GSourceFunc end, gpointer data) {
  // Each handler returns G_SOURCE_REMOVE, so it runs once for its signal.
  for (int signal : {SIGINT, SIGTERM}) g_unix_signal_add(signal, end, data);
}

// Blocks in the window's run until the main loop ends. The bridge and events get their built-ins
// before the window is created with them, and the dialog service and caption facts go to the host
// before the loop starts.
int run_window(const Options& options, Host& host, desktop::Runtime& runtime) {
  desktop::Bridge bridge = make_bridge(host, runtime);
  desktop::EventHub events;
  events.add_builtins(bridge);
  desktop::Updater updater(updater_config(), desktop::running_program(),
                           desktop::running_arguments());
  updater.add_builtins(bridge);
  const auto& config = context::kMainWindow;
  desktop::WindowSpec window_config{std::string(config.label),
                                    std::string(config.title),
                                    std::string(context::kPageScheme),
                                    std::string(context::kPageOrigin),
                                    std::string(config.url),
                                    config.width,
                                    config.height,
                                    config.min_width,
                                    config.min_height,
                                    app_folder(g_get_user_data_dir()),
                                    app_folder(g_get_user_cache_dir()),
                                    options.automation,
                                    context::window_icon_rgba(),
                                    context::kIconSize,
                                    integrated_caption()};
  auto window = desktop::MainWindow::create(
      window_config, context::embedded_page_files(), asset_policy(context::kPageOrigin),
      std::string(desktop::page_api_script()), bridge, events);
  // A window that cannot be created ends the start with status 101.
  if (!window) return fail_to_start(window.error());
  host.show_dialog = (*window)->dialog_service();
  tell_caption(host, **window);
  end_loop_on_signals(
      [](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
  (*window)->run([](desktop::MainWindow& w) { setup_window(w); });
  return 0;
}

// Serves the page on the loopback until a signal quits the loop. The token comes first: without
// one nothing else is built. The dialog objects and the bridge live on this stack, and the server
// options hold their addresses, so they must outlive the server, as they do while the loop runs
// here.
int run_loopback(const Options& options, Host& host, desktop::Runtime& runtime) {
  auto token = desktop::random_token();
  if (!token) return fail_to_start(token.error());
  desktop::ScriptedDialogs scripted;
  desktop::PageDialogs drawn;  // without a window, the page draws the file dialogs
  // Scripted dialogs answer from a queue filled over the loopback; otherwise the page draws the
  // dialogs itself.
  host.show_dialog = options.scripted_dialogs ? scripted.service() : drawn.service();
  desktop::Bridge bridge = make_bridge(host, runtime);
  desktop::EventHub events;
  events.add_builtins(bridge);
  desktop::Updater updater(updater_config(), desktop::running_program(),
                           desktop::running_arguments());
  updater.add_builtins(bridge);

  desktop::LoopbackOptions loopback;
  loopback.port = options.port;
  loopback.page_files = context::embedded_page_files();
  loopback.policy = asset_policy("");  // the server fills in its own origin
  loopback.page_api_script = desktop::page_api_script();
  loopback.bridge = &bridge;
  loopback.scripted_dialogs = options.scripted_dialogs ? &scripted : nullptr;
  loopback.page_dialogs = options.scripted_dialogs ? nullptr : &drawn;
  // With no known home folder, "/" is used.
  loopback.home = corv::platform::home_folder().value_or("/").string();
  // Called for each page that begins a session, so that it takes over the files of the page before
  // it.
  loopback.page_began = [&host, &runtime](std::uint64_t session, PageBegun answer) {
    begin_page(host, runtime, session, std::move(answer));
  };
  loopback.token = std::move(*token);
  auto server = desktop::LoopbackServer::start(std::move(loopback));
  if (!server) return fail_to_start(server.error());

  // The first line printed, as the usage text promises; std::endl flushes it so a process reading
  // standard output sees it at once.
  std::cout << (*server)->address() << std::endl;
  // No gtk_main runs in this mode, so a plain GMainLoop is made, and the signal handler gets it
  // through data to quit it.
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  end_loop_on_signals(
      [](gpointer data) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
      },
      loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return 0;
}

}  // namespace

std::string_view usage_text() {
  return "Usage: quillet [FILE]\n"
         "       quillet --serve [--port N] [--scripted-dialogs] [FILE]\n"
         "\n"
         "Opens the Quillet window and in it FILE: a project or workspace (.quil) or a\n"
         "database (.gpkg, .sqlite, .sqlite3, .db).\n"
         "\n"
         "  --serve             serve the page on 127.0.0.1 for a browser instead of\n"
         "                      opening a window; the first line printed is the address\n"
         "                      to open, with its access token\n"
         "  --port N, --port=N  the port --serve listens on (0 or none: a free port)\n"
         "  --scripted-dialogs  with --serve: answer file dialogs from a queue that is\n"
         "                      filled over the loopback, for tests\n"
         "  --automation        let a WebDriver session drive the window\n"
         "  -h, --help          print this help and exit\n"
         "  --version           print the version and exit\n"
         "  --                  take every later argument as a file name\n";
}

// Walks the arguments once, left to right. --help or --version returns at once, so later arguments
// are never checked. Example: ["--serve", "--port=8080", "a.quil"] gives serve, port 8080 and one
// file; ["-x"] fails with "unknown option -x"; ["--port", "0"] without --serve fails once the loop
// ends.
std::expected<Options, std::string> parse_options(const std::vector<std::string>& args) {
  Options options;
  bool port_given = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") {
      // Everything after "--" becomes a file name, even "-x".
      options.files.insert(options.files.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                           args.end());
      break;
    }
    // A file whose name starts with "-" comes after "--": a mistyped option is never
    // taken for a file to open.
    if (!a.starts_with("-")) {
      options.files.push_back(a);
      continue;
    }
    // Only long options may carry "=value": "-h=1" keeps the whole text as its name and is then
    // unknown.
    const std::size_t equals = a.starts_with("--") ? a.find('=') : std::string::npos;
    const std::string name = a.substr(0, equals);
    const bool has_value = equals != std::string::npos;
    const bool takes_value = name == "--port";
    const bool known = takes_value || name == "--serve" || name == "--scripted-dialogs" ||
                       name == "--automation" || name == "--help" || name == "-h" ||
                       name == "--version";
    if (!known) return std::unexpected("unknown option " + a);
    if (has_value && !takes_value) return std::unexpected(name + " takes no value");
    if (name == "--help" || name == "-h") {
      options.help = true;
      return options;
    }
    if (name == "--version") {
      options.version = true;
      return options;
    }
    if (name == "--serve") {
      options.serve = true;
    } else if (name == "--scripted-dialogs") {
      options.scripted_dialogs = true;
    } else if (name == "--automation") {
      options.automation = true;
    } else {  // --port
      // "--port" as the last argument has no number to take.
      if (!has_value && i + 1 >= args.size())
        return std::unexpected(std::string("--port needs a number"));
      // Without "=", the next argument is always taken as the number, even when it looks like an
      // option: "--port --serve" fails on "--serve".
      const std::string n = has_value ? a.substr(equals + 1) : args[++i];
      unsigned value = 0;
      const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), value);
      // Parsing into unsigned rejects a sign ("-1"), "--port=" (empty) and trailing text ("80x"),
      // and the range check rejects 70000.
      if (ec != std::errc() || end != n.data() + n.size() || value > 65535) {
        return std::unexpected("--port needs a number from 0 to 65535, not " + n);
      }
      options.port = static_cast<std::uint16_t>(value);
      port_given = true;
    }
  }
  // Checked after the loop, so the order does not matter: "--port 0 --serve" is accepted.
  if ((port_given || options.scripted_dialogs) && !options.serve) {
    return std::unexpected(std::string("--port and --scripted-dialogs go with --serve"));
  }
  return options;
}

int run(int argc, char** argv) {
  auto options = parse_options(std::vector<std::string>(argv + 1, argv + argc));
  // A bad command line exits with status 2 after one line of advice.
  if (!options) {
    std::cerr << "quillet: " << options.error() << "\n"
              << "Try 'quillet --help' for more information." << std::endl;
    return 2;
  }
  if (options->help) {
    std::cout << usage_text() << std::flush;
    return 0;
  }
  if (options->version) {
    std::cout << context::kProductName << " " << context::kVersion << std::endl;
    return 0;
  }
  corv::db::configure_library();  // before the web view, which uses SQLite too
  int status = 0;
  {
    // Host and runtime are made only after the options pass, and both front ends borrow them by
    // reference.
    Host host;
    host.arguments = options->files;
    desktop::Runtime runtime;
    if (options->serve) {
      status = run_loopback(*options, host, runtime);
    } else if (!gtk_init_check(&argc, &argv)) {
      status = fail_to_start("cannot open a display (is DISPLAY or WAYLAND_DISPLAY set?)");
    } else {
      status = run_window(*options, host, runtime);
    }
    // A task may still wait on a dialog that will never answer now the loop has
    // ended; leave without waiting for it. Open databases close with the process.
    std::cout.flush();
    // Flushes every C stream, since _exit below does not.
    std::fflush(nullptr);
    // _exit skips the destructors of host, runtime and static objects, and run never returns past
    // this line.
    _exit(status);
  }
}

}  // namespace quillet
