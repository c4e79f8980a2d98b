#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

struct Options {
  bool help = false;               // print the usage and stop
  bool version = false;            // print the version and stop
  bool serve = false;              // the loopback mode instead of the window
  std::uint16_t port = 0;          // 0: any free port
  bool scripted_dialogs = false;   // loopback only: dialogs answered from a queue
  bool automation = false;         // the window is driven by a WebDriver session
  std::vector<std::string> files;  // paths named on the command line
};

// Reads `quillet [FILE] | --serve [--port N] [--scripted-dialogs] [FILE]` (and
// --automation for WebDriver, --help, --version); a value may follow its option as
// the next argument or after "=". An error is one line for standard error.
std::expected<Options, std::string> parse_options(const std::vector<std::string>& args);

// What `quillet --help` prints.
std::string_view usage_text();

// Starts Quillet and returns only when it ends: the process's exit status.
int run(int argc, char** argv);

}  // namespace quillet
