#pragma once

#include <expected>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "desktop/invoke.hpp"

namespace desktop {

// A built-in operation we have: takes the argument JSON, answers result JSON or an
// error message. Runs on the main loop's thread.
using BuiltinOperation =
    std::function<std::expected<std::string, std::string>(std::string_view args)>;
// One that answers later, from any thread (network work must not hold the loop).
using AsyncBuiltinOperation = std::function<void(std::string_view args, Resolver resolver)>;

// The shell's side of every call from the page: names starting "plugin:" are
// built-in operations, checked against the compiled-in table for the calling
// window; every other name goes to the program unchecked.
struct Bridge {
  std::string window_label;
  std::function<bool(std::string_view operation, std::string_view window_label)> allowed;
  std::map<std::string, BuiltinOperation, std::less<>> builtins;
  std::map<std::string, AsyncBuiltinOperation, std::less<>> async_builtins;
  // The shell's own plumbing (fetching a channel's messages): never gated.
  std::set<std::string, std::less<>> internal;
  std::function<void(InvokeCall)> program;

  void handle(InvokeCall call) const;
};

inline constexpr std::string_view kBuiltinPrefix = "plugin:";

// A built-in operation's arguments as JSON; null when they are not JSON or nest
// deeper than any the page sends, so each operation answers its own sentence.
nlohmann::json builtin_arguments(std::string_view args);

// "{operation} is not allowed for the window {label}"
std::string not_allowed_message(std::string_view operation, std::string_view window_label);

// The window's reply to one call, as the page API reads it: "1" and the result JSON,
// or "0" and the error message. Always valid UTF-8 without NULs (each bad byte as
// U+FFFD): the script engine would turn anything else into an empty string or cut
// it short, and a message may quote a path or a name that is not text.
std::string reply_text(const Answer& answer);

}  // namespace desktop
