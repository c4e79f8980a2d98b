#pragma once

#include <functional>

#include "desktop/invoke.hpp"

namespace desktop {

// Runs the job on the thread of the default GLib main context (the window's, or
// the loopback server's), soon; callable from any thread.
void run_on_main(std::move_only_function<void()> job);

// A resolver whose answer is handed to `deliver` on the main loop's thread.
Resolver resolver_on_main(std::move_only_function<void(Answer)> deliver);

}  // namespace desktop
