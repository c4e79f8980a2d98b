/*
 * Builds the error answer that names a frame's command as not built yet.
 */
#include "commands.hpp"

namespace quillet::commands {

std::unexpected<std::string> not_built(const Frame& frame) {
  return std::unexpected("the command " + frame.command() + " is not built yet");
}

}  // namespace quillet::commands
