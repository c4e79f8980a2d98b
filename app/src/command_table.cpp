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

void respond_with(desktop::Resolver& resolver, commands::Outcome<wire::Written>&& outcome) {
  if (outcome) {
    resolver.resolve(std::move(outcome->json));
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
using enum Work;
namespace c = commands;

constexpr std::array kCommands{
    Command{"read_rows", Ordinary, File, run<c::read_rows>, ReadRole::View, "object"},
    Command{"count_rows", Ordinary, File, run<c::count_rows>, ReadRole::Count, "object"},
    Command{"list_objects", Ordinary, File, run<c::list_objects>},
    Command{"file_facts", Ordinary, File, run<c::file_facts>},
    Command{"foreign_keys", Ordinary, File, run<c::foreign_keys>, ReadRole::Pick, "table"},
    Command{"follow_key", Ordinary, File, run<c::follow_key>, ReadRole::View, "table"},
    Command{"run_query", Ordinary, File, run<c::run_query>, ReadRole::Query},
    Command{"open_database", Ordinary, File, run<c::open_database>, ReadRole::OpenFile},
    Command{"close_database", Ordinary, File, run<c::close_database>, ReadRole::CloseFile},
    Command{"enable_editing", Ordinary, File, run<c::enable_editing>},
    Command{"stage_change", Ordinary, File, run<c::stage_change>},
    Command{"discard_changes", Ordinary, File, run<c::discard_changes>},
    Command{"unstage_last", Ordinary, File, run<c::unstage_last>},
    Command{"apply_changes", Ordinary, File, run<c::apply_changes>},
    Command{"plan_import_matched", Ordinary, File, run<c::plan_import_matched>},
    Command{"plan_import_held_new", Ordinary, File, run<c::plan_import_held_new>},
    Command{"apply_import", Ordinary, File, run<c::apply_import>},
    Command{"discard_import", Ordinary, File, run<c::discard_import>},
    Command{"save_query", Ordinary, File, run<c::save_query>},
    Command{"list_queries", Ordinary, File, run<c::list_queries>},
    Command{"launch_workspace", Ordinary, None, run<c::launch_workspace>},
    Command{"read_workspace", Ordinary, None, run<c::read_workspace>},
    Command{"file_shape", Ordinary, None, run<c::file_shape>},
    Command{"read_layer", Ordinary, File, run<c::read_layer>, ReadRole::Layer, "layer"},
    Command{"read_layer_values", Ordinary, File, run<c::read_layer_values>},
    Command{"set_setting", Ordinary, None, run<c::set_setting>},
    Command{"get_setting", Ordinary, None, run<c::get_setting>},
    Command{"can_update_in_place", Ordinary, None, run<c::can_update_in_place>},
    Command{"titlebar_default", Ordinary, None, run<c::titlebar_default>},
    Command{"titlebar_install", Ordinary, None, run<c::titlebar_install>},
    Command{"titlebar_set_max_button", Ordinary, None, run<c::titlebar_set_max_button>},
    Command{"titlebar_max_hovered", Ordinary, None, run<c::titlebar_max_hovered>},
    Command{"titlebar_appearance", Ordinary, None, run<c::titlebar_appearance>},
    Command{"name_in_documents_get", Ordinary, None, run<c::name_in_documents_get>},
    Command{"name_in_documents_preview", Ordinary, None, run<c::name_in_documents_preview>},
    Command{"name_in_documents_set", Ordinary, None, run<c::name_in_documents_set>},
    Command{"reveal_in_folder", Ordinary, None, run<c::reveal_in_folder>},
    Command{"open_in_browser", Ordinary, None, run<c::open_in_browser>},
    Command{"package_managed", Ordinary, None, run<c::package_managed>},
    Command{"about_info", Ordinary, None, run<c::about_info>},
    Command{"recent_databases", Ordinary, None, run<c::recent_databases>},
    Command{"open_recent_database", Ordinary, None, run<c::open_recent_database>},
    Command{"pick_database", Task, None, run<c::pick_database>},
    Command{"new_project", Task, None, run<c::new_project>},
    Command{"open_workspace", Task, None, run<c::open_workspace>},
    Command{"save_workspace", Task, None, run<c::save_workspace>},
    Command{"save_as_sqlite", Task, None, run<c::save_as_sqlite>},
    Command{"check_integrity", Task, None, run<c::check_integrity>},
    Command{"plan_import", Task, None, run<c::plan_import>},
    Command{"plan_import_new", Task, None, run<c::plan_import_new>},
    Command{"export_csv", Task, None, run<c::export_csv>},
    Command{"account_exchange", Task, None, run<c::account_exchange>},
    Command{"account_whoami", Task, None, run<c::account_whoami>},
    Command{"account_destinations", Task, None, run<c::account_destinations>},
    Command{"account_sign_out", Task, None, run<c::account_sign_out>},
};

}  // namespace

std::span<const Command> command_table() { return kCommands; }

}  // namespace quillet
