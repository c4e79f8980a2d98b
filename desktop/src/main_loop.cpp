#include "desktop/main_loop.hpp"

#include <memory>

#include <glib.h>

namespace desktop {

void run_on_main(std::move_only_function<void()> job) {
  auto* heap = new std::move_only_function<void()>(std::move(job));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::move_only_function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::move_only_function<void()>*>(data); });
}

Resolver resolver_on_main(std::move_only_function<void(Answer)> deliver) {
  // Resolver::Deliver must be copyable; the shared state keeps the move-only
  // callback alive until the one answer has been handed over.
  auto shared = std::make_shared<std::move_only_function<void(Answer)>>(std::move(deliver));
  return Resolver([shared](Answer answer) {
    run_on_main([shared, answer = std::move(answer)]() mutable { (*shared)(std::move(answer)); });
  });
}

}  // namespace desktop
