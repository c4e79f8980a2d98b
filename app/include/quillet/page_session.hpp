#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "desktop/runtime.hpp"
#include "quillet/host.hpp"

namespace quillet {

// Answers a page's begin with the names of the files whose waiting work it dropped,
// each once, sorted; called once, from any thread.
using PageBegun = std::move_only_function<void(std::vector<std::string> dropped)>;

// A page served over the loopback that loads anew (a reload, a second tab) begins
// `session` and takes over from every page before it. Called on arrival, in the arrival
// order of every command: the takeover takes its place in the lane of every file the
// earlier pages chose or opened and in the lists' lane, so whatever arrived before it
// finishes first and is answered as it happened. A task of theirs that waits for a
// dialog holds no place for long: the loopback answers the earlier pages' dialogs as
// cancelled in the same step, as no one can answer them now. In its turn the takeover
// drops the waiting work those files still hold (the new page knows nothing of it and
// could not show it) and closes them, and answers the names of the files whose work it
// dropped. Reads the earlier pages still wait for, an integrity check among them, are
// stopped at once: no one waits for them now.
void begin_page(Host& host, desktop::Runtime& runtime, std::uint64_t session, PageBegun answer);

}  // namespace quillet
