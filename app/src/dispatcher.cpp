#include "quillet/dispatcher.hpp"

#include <algorithm>

namespace quillet {

const Command* find_command(std::string_view name) {
  const auto table = command_table();
  const auto it = std::ranges::find(table, name, &Command::name);
  return it == table.end() ? nullptr : &*it;
}

bool dispatch(Host& host, desktop::Runtime& runtime, desktop::InvokeCall& call) {
  const Command* command = find_command(call.name);
  if (command == nullptr) return false;
  desktop::Job job = [&host, command, call = std::move(call)]() mutable {
    command->run(host, call);
  };
  if (command->kind == CommandKind::Task) {
    runtime.tasks.spawn(std::move(job));
  } else {
    runtime.commands.post(std::move(job));
  }
  return true;
}

void handle_call(Host& host, desktop::Runtime& runtime, desktop::InvokeCall call) {
  if (!dispatch(host, runtime, call)) call.resolver.reject(desktop::command_not_found(call.name));
}

}  // namespace quillet
