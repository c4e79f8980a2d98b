#pragma once

#include <span>
#include <string>
#include <string_view>

#include "desktop/invoke.hpp"
#include "desktop/runtime.hpp"
#include "quillet/host.hpp"
#include "quillet/read_watch.hpp"

namespace quillet {

enum class CommandKind {
  Ordinary,  // answered in arrival order where it runs (below)
  Task,      // on the task pool, alongside everything else
};

// Where an ordinary command runs.
enum class Work : bool {
  None,  // touches no database: on the command thread, never behind database work
  File,  // the work of the file its "id" names: in that file's lane, beside other files
};

struct Command {
  std::string_view name;
  CommandKind kind;
  Work work;
  // Reads the arguments, runs the body and answers the call.
  void (*run)(Host& host, desktop::InvokeCall& call);
  // Whether its arrival stops reads nobody waits for, or it is such a read; a View or
  // Count names its object by this argument.
  ReadRole read_role = ReadRole::None;
  std::string_view object_key = {};
};

// Every command the page can call, and nothing else.
std::span<const Command> command_table();

// The command of exactly this name: no case folding, trimming or prefix match.
const Command* find_command(std::string_view name);

// Takes the call when its name is a command and returns true; the command answers
// it later. Returns false without touching the call for any other name.
bool dispatch(Host& host, desktop::Runtime& runtime, desktop::InvokeCall& call);

// Dispatches the call, answering "Command {name} not found" for an unknown name.
void handle_call(Host& host, desktop::Runtime& runtime, desktop::InvokeCall call);

}  // namespace quillet
