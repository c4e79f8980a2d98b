/*
 * Tests file_url escaping and reveal_path, first with recording runners and then with real
 * processes. A private dbus-daemon carrying a fake FileManager1 service checks that the gdbus
 * attempt reaches the session's file manager with the right URL. A PATH holding a failing xdg-open
 * script, together with a bus address that has nothing behind it, checks the fall-through and the
 * error sentence. The fake serves on its own thread with its own GLib main context, and its
 * constructor returns only once the name request has been answered or the connection has failed.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "corv/platform/reveal.hpp"
#include "test_support/environment.hpp"
#include "test_support/files.hpp"
#include "test_support/temp_dir.hpp"

namespace corv::platform {
namespace {

namespace fs = std::filesystem;

// Covers a space, a two-byte UTF-8 letter, a quote and brackets, the kept punctuation, and a byte
// that is not valid UTF-8.
TEST(Reveal, FileUrlsEscapeEverythingButTheSafeBytes) {
  const std::pair<std::string, std::string> cases[] = {
      {"/home/user/Data files/\xC3\xB6.gpkg", "file:///home/user/Data%20files/%C3%B6.gpkg"},
      {"/a/it's [x].db", "file:///a/it%27s%20%5Bx%5D.db"},
      {"/a-b/c_d/~e.f", "file:///a-b/c_d/~e.f"},
      {"/bad\xff", "file:///bad%FF"},
  };
  for (const auto& [path, url] : cases) EXPECT_EQ(file_url(path), url);
}

TEST(Reveal, ChecksThePathBeforeRunningAnything) {
  test_support::TempDir dir;
  const fs::path file = dir / "a b.db";
  test_support::write_file(file, "x");
  std::vector<RevealAttempt> ran;
  const auto fails = [&](const RevealAttempt& a) {
    ran.push_back(a);
    return false;
  };
  // "a.db" is relative and fails before the stat; gone.db is absolute but absent, so it fails at
  // the stat.
  EXPECT_EQ(reveal_path("a.db", fails).error(), "The file's location is not known.");
  EXPECT_EQ(reveal_path(dir / "gone.db", fails).error(), "The file is no longer there.");
  // Neither failed check reached the runner.
  EXPECT_TRUE(ran.empty());

  EXPECT_EQ(reveal_path(file, fails).error(),
            "The folder could not be opened (xdg-open did not run).");
  // The runner always fails, so both attempts ran in order, and the message names the last of
  // them.
  ASSERT_EQ(ran.size(), 2u);
  EXPECT_EQ(ran[0].program, "gdbus");
  // Index 8 is the URL array: it follows "call", "--session", the three flag-and-value pairs and
  // the method name.
  EXPECT_EQ(ran[0].args.at(8), "['" + file_url(file) + "']");
  EXPECT_EQ(ran[0].args.back(), "");
  // xdg-open got the file's folder, which is the temporary folder itself.
  EXPECT_EQ(ran[1].args, std::vector<std::string>{dir.path().native()});

  ran.clear();
  EXPECT_TRUE(reveal_path(file, [&](const RevealAttempt& a) {
                ran.push_back(a);
                return true;
              }).has_value());
  // The first success ends the loop, so xdg-open never ran.
  EXPECT_EQ(ran.size(), 1u);
}

// A file manager of our own on a private session bus: it answers ShowItems and
// keeps the URLs it was given.
class FakeFileManager {
 public:
  // The wait ends only after serve sets ready_, so owned() is settled once the constructor
  // returns, whether or not the connection worked.
  explicit FakeFileManager(const std::string& address) : address_(address) {
    thread_ = std::thread([this] { serve(); });
    std::unique_lock lock(mutex_);
    ready_cv_.wait(lock, [this] { return ready_; });
  }
  // stop_ is set before the wakeup so that the blocking iteration returns and the loop then sees
  // it.
  ~FakeFileManager() {
    stop_ = true;
    if (context_) g_main_context_wakeup(context_);
    thread_.join();
  }
  bool owned() const { return owned_; }
  std::vector<std::string> shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  // Introspection data for ShowItems(as uris, s startup), the method the gdbus attempt calls.
  static constexpr const char* kInterface = R"(<node><interface name="org.freedesktop.FileManager1">
    <method name="ShowItems"><arg type="as" name="uris" direction="in"/><arg type="s" name="startup" direction="in"/></method>
    </interface></node>)";

  void serve() {
    context_ = g_main_context_new();
    // The context is made this thread's default before connecting, so the registered object's
    // calls are dispatched on this thread's loop.
    g_main_context_push_thread_default(context_);
    GError* error = nullptr;
    // The message-bus flag makes the connection say Hello to the daemon, which gives it a unique
    // name so that it can request a well-known one.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (bus) {
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
      static const GDBusInterfaceVTable vtable = {&FakeFileManager::call, nullptr, nullptr, {}};
      g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0],
                                        &vtable, this, nullptr, nullptr);
      // The name request is answered before ready_ is set, so owned_ is final when the constructor
      // returns.
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 4u),
          G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      if (reply) {
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        owned_ = result == 1;
        g_variant_unref(reply);
      }
      {
        std::lock_guard lock(mutex_);
        ready_ = true;
      }
      ready_cv_.notify_all();
      while (!stop_) g_main_context_iteration(context_, TRUE);
      g_dbus_node_info_unref(node);
      g_object_unref(bus);
    } else {
      // On a failed connection ready_ is still set so that the constructor does not wait forever;
      // owned_ stays false and the test's assertion stops it.
      g_clear_error(&error);
      std::lock_guard lock(mutex_);
      ready_ = true;
      ready_cv_.notify_all();
    }
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
    context_ = nullptr;
  }

  static void call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                   GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    // This runs on the serve thread while the test thread reads shown_, so the list is filled
    // under the lock.
    auto* manager = static_cast<FakeFileManager*>(self);
    if (std::string(method) == "ShowItems") {
      GVariantIter* uris = nullptr;
      const gchar* startup = nullptr;
      // "as" hands out an iterator that must be freed; "&s" borrows the strings, which are copied
      // into shown_.
      g_variant_get(parameters, "(as&s)", &uris, &startup);
      const gchar* uri = nullptr;
      std::lock_guard lock(manager->mutex_);
      while (g_variant_iter_loop(uris, "&s", &uri)) manager->shown_.emplace_back(uri);
      g_variant_iter_free(uris);
    }
    // Every call gets an empty reply, which is what lets the gdbus call end well.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  std::string address_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable ready_cv_;
  bool ready_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<bool> owned_{false};
  GMainContext* context_ = nullptr;
  std::vector<std::string> shown_;
};

// `dbus-daemon --session` of the test's own, stopped when the test ends.
class PrivateBus {
 public:
  // --print-address=1 writes the bus address to standard output, and one line of it is read from
  // the pipe. The child is left unreaped so that the destructor can wait for it.
  PrivateBus() {
    gchar* argv[] = {const_cast<gchar*>("dbus-daemon"), const_cast<gchar*>("--session"),
                     const_cast<gchar*>("--nofork"), const_cast<gchar*>("--print-address=1"),
                     nullptr};
    gint out = -1;
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(
            nullptr, argv, nullptr,
            static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
            nullptr, &pid_, nullptr, &out, nullptr, &error)) {
      // address_ stays empty here, so the test's assertion on it stops the test.
      ADD_FAILURE() << "dbus-daemon did not start: " << error->message;
      g_clear_error(&error);
      return;
    }
    char c = 0;
    while (::read(out, &c, 1) == 1 && c != '\n') address_ += c;
    ::close(out);
  }
  // The daemon is stopped and waited for, so none outlives the test.
  ~PrivateBus() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& address() const { return address_; }

 private:
  GPid pid_ = 0;
  std::string address_;
};

TEST(Reveal, AsksTheSessionsFileManagerFirst) {
  test_support::TempDir dir;
  const fs::path file = dir / "Data files" / "\xC3\xB6.gpkg";
  fs::create_directories(file.parent_path());
  test_support::write_file(file, "x");
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty());
  FakeFileManager manager(bus.address());
  // Owning the well-known name is what routes the gdbus call to this fake.
  ASSERT_TRUE(manager.owned());
  test_support::ScopedEnvironment env;
  // gdbus --session finds the bus through this variable.
  env.set("DBUS_SESSION_BUS_ADDRESS", bus.address());

  std::vector<std::string> ran;
  // The runner records each program's name and then runs it for real.
  const auto result = reveal_path(file, [&](const RevealAttempt& a) {
    ran.push_back(a.program);
    return run_reveal_attempt(a);
  });
  EXPECT_TRUE(result.has_value()) << result.error();
  // Only gdbus ran: its success stopped the list before xdg-open.
  EXPECT_EQ(ran, std::vector<std::string>{"gdbus"});
  // The fake received exactly the escaped URL, after it had passed through the GVariant literal
  // and the bus.
  EXPECT_EQ(manager.shown(), std::vector<std::string>{file_url(file)});
}

TEST(Reveal, WithNoBusTheOpenerIsTriedAndItsFailureNamed) {
  test_support::TempDir dir;
  const fs::path file = dir / "a.db";
  test_support::write_file(file, "x");
  // A failing opener of our own, which notes the folder it was given.
  const fs::path bin = dir / "bin";
  fs::create_directories(bin);
  // The script writes its first argument to bin/asked and exits with 3, so the attempt fails but
  // leaves a record of what it was given.
  test_support::write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" +
                                                 (bin / "asked").native() + "'\nexit 3\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  // A link to the system's gdbus keeps it reachable through the narrowed PATH.
  fs::create_symlink("/usr/bin/gdbus", bin / "gdbus");
  test_support::ScopedEnvironment env;
  env.set("PATH", bin.native());
  // No socket exists at this path, so the gdbus call fails and the opener is tried.
  env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").native());
  env.set("DISPLAY", nullptr);

  // The default runner is used here, so both attempts are real processes.
  EXPECT_EQ(reveal_path(file).error(), "The folder could not be opened (xdg-open did not run).");
  // The opener was given the file's folder as its one argument.
  EXPECT_EQ(test_support::read_file(bin / "asked"), dir.path().native());
}

}  // namespace
}  // namespace corv::platform
