#pragma once

// The default main context's loop, for tests whose server runs on it while the test
// talks to it as a client.

#include <glib.h>

#include <thread>

namespace test_support {

// Runs the loop on a thread of its own for as long as it lives.
class LoopThread {
 public:
  LoopThread()
      : loop_(g_main_loop_new(nullptr, FALSE)), thread_([this] { g_main_loop_run(loop_); }) {}
  ~LoopThread() {
    // Queued on the loop itself, so a quit that comes before the loop runs is not lost.
    g_idle_add(
        [](gpointer data) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(data));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
    g_main_loop_unref(loop_);
  }
  LoopThread(const LoopThread&) = delete;
  LoopThread& operator=(const LoopThread&) = delete;

 private:
  GMainLoop* loop_;
  std::thread thread_;
};

}  // namespace test_support
