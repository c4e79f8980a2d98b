#pragma once

#include "desktop/dialogs.hpp"
#include "quillet/state.hpp"

namespace quillet {

// What every command may reach besides its arguments: the state maps and the
// desktop services. One per running program.
struct Host {
  StateMaps maps;
  desktop::ShowDialog show_dialog;
};

}  // namespace quillet
