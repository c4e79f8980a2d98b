#pragma once

#include <filesystem>
#include <optional>

namespace corv::signin {

// The suite's per-user state folder: $LOCALAPPDATA/Corvane, else
// $XDG_STATE_HOME/Corvane, else $HOME/.local/state/Corvane; none when no such
// variable is set. Read afresh on every call.
std::optional<std::filesystem::path> state_folder();

}  // namespace corv::signin
