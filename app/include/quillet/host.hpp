#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "corv/platform/start_folder.hpp"
#include "corv/platform/titlebar.hpp"
#include "desktop/dialogs.hpp"
#include "desktop/thread_safety.hpp"
#include "quillet/file_work.hpp"
#include "quillet/read_watch.hpp"
#include "quillet/state.hpp"

namespace quillet {

// What every command may reach besides its arguments: the state maps and the
// desktop services. One per running program.
struct Host {
  StateMaps maps;
  // Before every map (state.hpp); the maps' own order carries it on to the rest.
  FileLocks files ACQUIRED_BEFORE(maps.pending, maps.paths){maps.open};
  ReadWatch reads;
  desktop::ShowDialog show_dialog;
  corv::platform::RememberedFolder dialog_folder;
  corv::platform::WindowCaption caption;
  std::vector<std::string> arguments;  // paths named on the command line
  // The session of the newest page served over the loopback (0 in the window), raised
  // on the main loop when a page takes over (page_session.hpp). A task keeps the one it
  // arrived in: its dialogs are that page's, and when it takes its lists or settings
  // place after a newer one began, it belongs to a page taken over.
  std::atomic<std::uint64_t> page_session{0};
};

}  // namespace quillet
