#include <array>
#include <exception>

#include "../commands/commands.hpp"
#include "quillet/dispatcher.hpp"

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

// One frame per call: read, run, answer once. A body that ends by an exception
// answers with its message; any map it held is poisoned on the way out.
template <auto Body>
void run(Host& host, desktop::InvokeCall& call) {
  try {
    const Frame frame(call.name, call.args);
    respond_with(call.resolver, Body(host, frame));
  } catch (const std::exception& e) {
    call.resolver.reject("the command " + call.name + " failed: " + e.what());
  } catch (...) {
    call.resolver.reject("the command " + call.name + " failed");
  }
}

using enum CommandKind;
namespace c = commands;

constexpr std::array kCommands{
    Command{"read_rows", Ordinary, run<c::read_rows>, ReadRole::View, "object"},
    Command{"count_rows", Ordinary, run<c::count_rows>, ReadRole::Count, "object"},
    Command{"list_objects", Ordinary, run<c::list_objects>},
    Command{"file_facts", Ordinary, run<c::file_facts>},
    Command{"foreign_keys", Ordinary, run<c::foreign_keys>, ReadRole::Pick, "table"},
    Command{"follow_key", Ordinary, run<c::follow_key>, ReadRole::View, "table"},
    Command{"run_query", Ordinary, run<c::run_query>, ReadRole::Query},
    Command{"open_database", Ordinary, run<c::open_database>, ReadRole::OpenFile},
    Command{"close_database", Ordinary, run<c::close_database>, ReadRole::CloseFile},
    Command{"enable_editing", Ordinary, run<c::enable_editing>},
    Command{"stage_change", Ordinary, run<c::stage_change>},
    Command{"discard_changes", Ordinary, run<c::discard_changes>},
    Command{"unstage_last", Ordinary, run<c::unstage_last>},
    Command{"apply_changes", Ordinary, run<c::apply_changes>},
    Command{"plan_import_matched", Ordinary, run<c::plan_import_matched>},
    Command{"plan_import_held_new", Ordinary, run<c::plan_import_held_new>},
    Command{"apply_import", Ordinary, run<c::apply_import>},
    Command{"discard_import", Ordinary, run<c::discard_import>},
    Command{"save_query", Ordinary, run<c::save_query>},
    Command{"list_queries", Ordinary, run<c::list_queries>},
    Command{"launch_workspace", Ordinary, run<c::launch_workspace>},
    Command{"read_workspace", Ordinary, run<c::read_workspace>},
    Command{"file_shape", Ordinary, run<c::file_shape>},
    Command{"read_layer", Ordinary, run<c::read_layer>},
    Command{"read_layer_values", Ordinary, run<c::read_layer_values>},
    Command{"set_setting", Ordinary, run<c::set_setting>},
    Command{"get_setting", Ordinary, run<c::get_setting>},
    Command{"can_update_in_place", Ordinary, run<c::can_update_in_place>},
    Command{"titlebar_default", Ordinary, run<c::titlebar_default>},
    Command{"titlebar_install", Ordinary, run<c::titlebar_install>},
    Command{"titlebar_set_max_button", Ordinary, run<c::titlebar_set_max_button>},
    Command{"titlebar_max_hovered", Ordinary, run<c::titlebar_max_hovered>},
    Command{"titlebar_appearance", Ordinary, run<c::titlebar_appearance>},
    Command{"name_in_documents_get", Ordinary, run<c::name_in_documents_get>},
    Command{"name_in_documents_preview", Ordinary, run<c::name_in_documents_preview>},
    Command{"name_in_documents_set", Ordinary, run<c::name_in_documents_set>},
    Command{"reveal_in_folder", Ordinary, run<c::reveal_in_folder>},
    Command{"open_in_browser", Ordinary, run<c::open_in_browser>},
    Command{"package_managed", Ordinary, run<c::package_managed>},
    Command{"about_info", Ordinary, run<c::about_info>},
    Command{"recent_databases", Ordinary, run<c::recent_databases>},
    Command{"open_recent_database", Ordinary, run<c::open_recent_database>},
    Command{"pick_database", Task, run<c::pick_database>},
    Command{"new_project", Task, run<c::new_project>},
    Command{"open_workspace", Task, run<c::open_workspace>},
    Command{"save_workspace", Task, run<c::save_workspace>},
    Command{"save_as_sqlite", Task, run<c::save_as_sqlite>},
    Command{"check_integrity", Task, run<c::check_integrity>},
    Command{"plan_import", Task, run<c::plan_import>},
    Command{"plan_import_new", Task, run<c::plan_import_new>},
    Command{"export_csv", Task, run<c::export_csv>},
    Command{"account_exchange", Task, run<c::account_exchange>},
    Command{"account_whoami", Task, run<c::account_whoami>},
    Command{"account_destinations", Task, run<c::account_destinations>},
    Command{"account_sign_out", Task, run<c::account_sign_out>},
};

}  // namespace

std::span<const Command> command_table() { return kCommands; }

}  // namespace quillet
