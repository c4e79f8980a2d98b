/*
 * Picks a per-user folder named Corvane: under LOCALAPPDATA when set, otherwise under
 * XDG_STATE_HOME when it is absolute, otherwise under HOME/.local/state. Unset or empty variables
 * are skipped, and nullopt comes back when none applies.
 */
#include "corv/signin/state_folder.hpp"

#include <cstdlib>
#include <string_view>

namespace corv::signin {
namespace {

std::optional<std::filesystem::path> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::filesystem::path(value);
}

}  // namespace

std::optional<std::filesystem::path> state_folder() {
  if (auto local = variable("LOCALAPPDATA")) return *local / "Corvane";
  // A relative XDG_STATE_HOME is not to be used.
  if (auto state = variable("XDG_STATE_HOME"); state && state->is_absolute()) {
    return *state / "Corvane";
  }
  if (auto home = variable("HOME")) return *home / ".local" / "state" / "Corvane";
  return std::nullopt;
}

}  // namespace corv::signin
