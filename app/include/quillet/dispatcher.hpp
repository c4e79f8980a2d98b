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
  Ordinary,  // read, run and answered in its turn (below)
  Task,      // on the task pool: may wait for a dialog, then for its turn
};

// What a command can see of what other commands do. A command takes its turn behind
// every command that arrived before it and sees any of the same, and never runs beside
// one: the rule that makes effects follow arrival order. A command that sees nothing
// another one does runs at once.
namespace sees {
inline constexpr unsigned kNothing = 0;
inline constexpr unsigned kFile = 1;      // the file its "id" names, under any id naming that file
inline constexpr unsigned kLists = 2;     // the open-files, chosen-paths and recent lists
inline constexpr unsigned kSettings = 4;  // settings, preferences, the name in saved documents
// Opens the file its "id" names: the first such arrival that finds the file fixes which
// file the id names from then on (file_lane).
inline constexpr unsigned kOpensFile = 8;
}  // namespace sees

class TaskTurn;

struct Command {
  std::string_view name;
  CommandKind kind;
  // A task's file place is taken when it arrives, its lists and settings places when
  // it asks for its turn (after its dialog, whose answer those hold no place for).
  unsigned sees;
  // Reads the arguments, runs the body and answers the call.
  void (*run)(Host& host, TaskTurn& turn, desktop::InvokeCall& call);
  // Whether its arrival stops reads nobody waits for, or it is such a read; a View or
  // Count names its object by this argument.
  ReadRole read_role = ReadRole::None;
  // The initialiser keeps GCC's missing-initializer warning quiet for the command tables,
  // which leave it out.
  std::string_view object_key = {};  // NOLINT(readability-redundant-member-init)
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

// The lane of the file an id names: "file <device>:<inode>", shared by every id of that
// file however it was reached, from the identity kept with the id, so nothing done to
// its path later moves it; an id whose file is not known yet has a lane of its own.
// Read on arrival.
std::string file_lane(Host& host, std::string_view id);
// The lane of the open-files, chosen-paths and recent lists.
inline constexpr std::string_view kListsLane = "lists";

}  // namespace quillet
