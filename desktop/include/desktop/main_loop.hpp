#pragma once

#include <functional>

#include "desktop/invoke.hpp"

namespace desktop {

// Runs the job on the thread of the default GLib main context (the window's, or
// the loopback server's), soon; callable from any thread.
void run_on_main(std::move_only_function<void()> job);

// A resolver whose answer is handed to `deliver` on the main loop's thread.
Resolver resolver_on_main(std::move_only_function<void(Answer)> deliver);

// Aborts with the call's name when the caller does not own the main loop's context,
// in debug builds and those configured with QUILLET_CHECK_THREADS: GTK, WebKit and
// the script engine may only be touched on that thread. Does nothing otherwise.
void assert_main_thread(const char* call);

}  // namespace desktop
