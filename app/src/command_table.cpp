#include <algorithm>
#include <array>
#include <exception>
#include <type_traits>

#include "../commands/commands.hpp"
#include "quillet/dispatcher.hpp"
#include "quillet/task_turn.hpp"

namespace quillet {
namespace {

template <class R>
void respond_with(desktop::Resolver& resolver, commands::Outcome<R>&& outcome) {
  if (outcome) {
    resolver.resolve(wire::to_json(*outcome));
  } else {
    resolver.reject(std::move(outcome.error()));
  }
}

void respond_with(desktop::Resolver& resolver, commands::Outcome<wire::Written>&& outcome) {
  if (outcome) {
    resolver.resolve(std::move(outcome->json));
  } else {
    resolver.reject(std::move(outcome.error()));
  }
}

// One frame per call: read, run, answer once; a task body also gets its turn to take. A body that
// ends by an exception answers with its message; any map it held is poisoned on the way out.
template <auto Body>
void run(Host& host, TaskTurn& turn, desktop::InvokeCall& call) {
  try {
    const Frame frame(call.name, call.args);
    if constexpr (std::is_invocable_v<decltype(Body), Host&, const Frame&, TaskTurn&>) {
      respond_with(call.resolver, Body(host, frame, turn));
    } else {
      respond_with(call.resolver, Body(host, frame));
    }
  } catch (const std::exception& e) {
    call.resolver.reject("the command " + call.name + " failed: " + e.what());
  } catch (...) {
    call.resolver.reject("the command " + call.name + " failed");
  }
}

using enum CommandKind;
using namespace sees;
namespace c = commands;
constexpr unsigned kOpenClose = kFile | kLists;
constexpr unsigned kNewDocument = kLists | kSettings;

constexpr std::array kCommands{
    // Files: choosing, opening and closing, the recent list, a plain copy, the check.
    Command{"pick_database", Task, kLists, run<c::pick_database>},
    Command{"launch_workspace", Ordinary, kLists, run<c::launch_workspace>},
    Command{"file_shape", Ordinary, kLists, run<c::file_shape>},
    Command{"open_database", Ordinary, kOpenClose | kOpensFile, run<c::open_database>},
    Command{"close_database", Ordinary, kOpenClose, run<c::close_database>, ReadRole::CloseFile},
    Command{"recent_databases", Ordinary, kLists, run<c::recent_databases>},
    Command{"open_recent_database", Ordinary, kLists, run<c::open_recent_database>},
    Command{"save_as_sqlite", Task, kFile, run<c::save_as_sqlite>},
    Command{"check_integrity", Task, kFile, run<c::check_integrity>, ReadRole::Check},
    Command{"reveal_in_folder", Ordinary, kLists, run<c::reveal_in_folder>},

    // Reads: rows, counts, the schema, keys and the console.
    Command{"read_rows", Ordinary, kFile, run<c::read_rows>, ReadRole::View, "object"},
    Command{"count_rows", Ordinary, kFile, run<c::count_rows>, ReadRole::Count, "object"},
    Command{"list_objects", Ordinary, kFile, run<c::list_objects>},
    Command{"file_facts", Ordinary, kFile, run<c::file_facts>},
    Command{"foreign_keys", Ordinary, kFile, run<c::foreign_keys>, ReadRole::Pick, "table"},
    Command{"follow_key", Ordinary, kFile, run<c::follow_key>, ReadRole::View, "table"},
    Command{"run_query", Ordinary, kFile, run<c::run_query>, ReadRole::Query},

    // Editing: opening for editing, staging, applying and discarding.
    Command{"enable_editing", Ordinary, kFile, run<c::enable_editing>},
    Command{"stage_change", Ordinary, kFile, run<c::stage_change>},
    Command{"discard_changes", Ordinary, kFile, run<c::discard_changes>},
    Command{"unstage_last", Ordinary, kFile, run<c::unstage_last>},
    Command{"apply_changes", Ordinary, kFile, run<c::apply_changes>},

    // Imports and exports: CSV import plans and their applying, CSV export.
    Command{"plan_import", Task, kFile, run<c::plan_import>},
    Command{"plan_import_new", Task, kFile, run<c::plan_import_new>},
    Command{"plan_import_matched", Ordinary, kFile, run<c::plan_import_matched>},
    Command{"plan_import_held_new", Ordinary, kFile, run<c::plan_import_held_new>},
    Command{"apply_import", Ordinary, kFile, run<c::apply_import>},
    Command{"discard_import", Ordinary, kFile, run<c::discard_import>},
    Command{"export_csv", Task, kFile, run<c::export_csv>},

    // Projects and workspaces: a new project, saved queries, workspace packages.
    Command{"new_project", Task, kNewDocument, run<c::new_project>},
    Command{"save_query", Ordinary, kFile, run<c::save_query>},
    Command{"list_queries", Ordinary, kFile, run<c::list_queries>},
    Command{"open_workspace", Task, kLists, run<c::open_workspace>},
    Command{"read_workspace", Ordinary, kLists, run<c::read_workspace>},
    Command{"save_workspace", Task, kNewDocument, run<c::save_workspace>},

    // Layers.
    Command{"read_layer", Ordinary, kFile, run<c::read_layer>, ReadRole::Layer, "layer"},
    Command{"read_layer_values", Ordinary, kFile, run<c::read_layer_values>},

    // Suite services: settings, updates, the title bar, the name in saved documents,
    // the browser, About and the account.
    Command{"set_setting", Ordinary, kSettings, run<c::set_setting>},
    Command{"get_setting", Ordinary, kSettings, run<c::get_setting>},
    Command{"can_update_in_place", Ordinary, kNothing, run<c::can_update_in_place>},
    Command{"package_managed", Ordinary, kNothing, run<c::package_managed>},
    Command{"titlebar_default", Ordinary, kNothing, run<c::titlebar_default>},
    Command{"titlebar_install", Ordinary, kNothing, run<c::titlebar_install>},
    Command{"titlebar_set_max_button", Ordinary, kNothing, run<c::titlebar_set_max_button>},
    Command{"titlebar_max_hovered", Ordinary, kNothing, run<c::titlebar_max_hovered>},
    Command{"titlebar_appearance", Ordinary, kNothing, run<c::titlebar_appearance>},
    Command{"name_in_documents_get", Ordinary, kSettings, run<c::name_in_documents_get>},
    Command{"name_in_documents_preview", Ordinary, kSettings, run<c::name_in_documents_preview>},
    Command{"name_in_documents_set", Ordinary, kSettings, run<c::name_in_documents_set>},
    Command{"open_in_browser", Ordinary, kNothing, run<c::open_in_browser>},
    Command{"about_info", Ordinary, kNothing, run<c::about_info>},
    Command{"account_exchange", Task, kNothing, run<c::account_exchange>},
    Command{"account_whoami", Task, kNothing, run<c::account_whoami>},
    Command{"account_destinations", Task, kNothing, run<c::account_destinations>},
    Command{"account_sign_out", Task, kNothing, run<c::account_sign_out>},
};

// A task's file place is taken on arrival and its other places after its dialog: one
// holding the first while it waits for the second could wait for work that waits for it.
static_assert(std::ranges::none_of(kCommands, [](const Command& c) {
  return c.kind == Task && (c.sees & kFile) != 0 && (c.sees & ~kFile) != 0;
}));

// Only the places the dispatcher knows: any other bit would order nothing.
static_assert(std::ranges::all_of(kCommands, [](const Command& c) {
  return (c.sees & ~(kFile | kLists | kSettings | kOpensFile)) == 0;
}));

// An open fixes which file its id names, and takes that file's lane: it sees the file.
static_assert(std::ranges::all_of(kCommands, [](const Command& c) {
  return (c.sees & kOpensFile) == 0 || (c.sees & kFile) != 0;
}));

// A read role concerns the file the command's "id" names, which it must then see: a
// read that ran beside its file's other commands, or a close that did, would not follow
// them.
static_assert(std::ranges::all_of(kCommands, [](const Command& c) {
  return c.read_role == ReadRole::None || (c.sees & kFile) != 0;
}));

// A task that is a read is long work the person asked for, such as the check: a later
// read of its file leaves it, and only a close (or a newer page, which closes the file)
// makes it unwanted.
static_assert(std::ranges::none_of(kCommands, [](const Command& c) {
  return c.kind == Task && c.read_role != ReadRole::None && c.read_role != ReadRole::CloseFile &&
         c.read_role != ReadRole::Check;
}));

// The roles whose stops compare objects name the argument that holds one, and no other
// role names any.
constexpr bool compares_objects(ReadRole role) {
  return role == ReadRole::View || role == ReadRole::Count || role == ReadRole::Pick ||
         role == ReadRole::Layer;
}
static_assert(std::ranges::all_of(kCommands, [](const Command& c) {
  return compares_objects(c.read_role) == !c.object_key.empty();
}));

}  // namespace

std::span<const Command> command_table() { return kCommands; }

}  // namespace quillet
