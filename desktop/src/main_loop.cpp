#include "desktop/main_loop.hpp"

#include <atomic>
#include <memory>

#include <glib.h>

namespace desktop {

void run_on_main(std::move_only_function<void()> job) {
  GMainContext* main = g_main_context_default();
  if (g_main_context_is_owner(main)) {
    job();
    return;
  }
  // Always queued, never run here: g_main_context_invoke would run the job on this very
  // thread whenever no loop holds the context (before the window's loop starts, after it
  // ended), and a job may touch the window, the web view or the script engine.
  // GLib hands the job over under locks of its own that a thread checker cannot see;
  // the release and acquire say that everything the job holds was made before it runs.
  struct Handoff {
    std::move_only_function<void()> job;
    std::atomic<bool> made{false};
  };
  auto* heap = new Handoff{std::move(job)};
  heap->made.store(true, std::memory_order_release);
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        auto* handoff = static_cast<Handoff*>(data);
        if (handoff->made.load(std::memory_order_acquire)) handoff->job();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<Handoff*>(data); });
  g_source_attach(source, main);
  g_source_unref(source);
}

Resolver resolver_on_main(std::move_only_function<void(Answer)> deliver) {
  // Resolver::Deliver must be copyable; the shared state keeps the move-only
  // callback alive until the one answer has been handed over.
  auto shared = std::make_shared<std::move_only_function<void(Answer)>>(std::move(deliver));
  return Resolver([shared](Answer answer) {
    run_on_main([shared, answer = std::move(answer)]() mutable { (*shared)(std::move(answer)); });
  });
}

void assert_main_thread([[maybe_unused]] const char* call) {
#if !defined(NDEBUG) || defined(QUILLET_CHECK_THREADS)
  if (!g_main_context_is_owner(g_main_context_default())) {
    g_error("%s ran off the main loop's thread", call);
  }
#endif
}

}  // namespace desktop
