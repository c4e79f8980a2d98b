#include "quillet/dispatcher.hpp"

#include <algorithm>
#include <memory>

#include "quillet/frame.hpp"

namespace quillet {
namespace {

// The file and object a command names, read on arrival; a missing argument leaves
// its field empty and the command answers the argument error when it runs (in the
// lane of the empty id).
Arrival arrival_of(const Command& command, const desktop::InvokeCall& call) {
  Arrival arrival{command.read_role, {}, {}};
  const Frame frame(call.name, call.args);
  if (auto id = frame.read(arg::text("id"))) arrival.id = std::move(*id);
  if (!command.object_key.empty()) {
    if (auto object = frame.read(arg::text(command.object_key)))
      arrival.object = std::move(*object);
  }
  return arrival;
}

}  // namespace

const Command* find_command(std::string_view name) {
  const auto table = command_table();
  const auto it = std::ranges::find(table, name, &Command::name);
  return it == table.end() ? nullptr : &*it;
}

bool dispatch(Host& host, desktop::Runtime& runtime, desktop::InvokeCall& call) {
  const Command* command = find_command(call.name);
  if (command == nullptr) return false;
  // Seen here, before the queue: a read the page no longer waits for stops now, not
  // when this command's turn comes behind it.
  std::shared_ptr<ReadWatch::Read> read;
  std::string lane;
  if (command->read_role != ReadRole::None || command->work == Work::File) {
    Arrival arrival = arrival_of(*command, call);
    if (command->read_role != ReadRole::None) read = host.reads.arrive(arrival);
    lane = std::move(arrival.id);
  }
  desktop::Job job = [&host, command, read = std::move(read), call = std::move(call)]() mutable {
    const ReadWatch::Turn turn(host.reads, std::move(read));
    command->run(host, call);
  };
  if (command->kind == CommandKind::Task) {
    runtime.tasks.spawn(std::move(job));
  } else if (command->work == Work::File) {
    runtime.files.post(lane, std::move(job));
  } else {
    runtime.commands.post(std::move(job));
  }
  return true;
}

void handle_call(Host& host, desktop::Runtime& runtime, desktop::InvokeCall call) {
  if (!dispatch(host, runtime, call)) call.resolver.reject(desktop::command_not_found(call.name));
}

}  // namespace quillet
