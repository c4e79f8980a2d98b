#include "quillet/dispatcher.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>

#include "quillet/frame.hpp"
#include "quillet/task_turn.hpp"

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

constexpr std::string_view kSettingsLane = "settings";

std::vector<std::string> shared_lanes(unsigned seen) {
  std::vector<std::string> lanes;
  if ((seen & sees::kLists) != 0) lanes.emplace_back(kListsLane);
  if ((seen & sees::kSettings) != 0) lanes.emplace_back(kSettingsLane);
  return lanes;
}

}  // namespace

// The lane of the file an id names: its device and inode, as the writers' held-file
// check matches files, so every id of one file shares it. An id with no file there
// has a lane of its own, where its command answers that it is not open.
std::string file_lane(Host& host, std::string_view id) {
  std::optional<std::filesystem::path> path;
  {
    auto paths = host.maps.paths.lock();
    if (!paths.poisoned()) {
      if (const auto* found = paths.find(id)) path = *found;
    }
  }
  struct stat st{};
  if (path && ::stat(path->c_str(), &st) == 0) {
    return "file " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  }
  return "id " + std::string(id);
}

const Command* find_command(std::string_view name) {
  const auto table = command_table();
  const auto it = std::ranges::find(table, name, &Command::name);
  return it == table.end() ? nullptr : &*it;
}

bool dispatch(Host& host, desktop::Runtime& runtime, desktop::InvokeCall& call) {
  const Command* command = find_command(call.name);
  if (command == nullptr) return false;
  // Seen here, before its turn: a read the page no longer waits for stops now, not
  // when this command's turn comes behind it.
  std::shared_ptr<ReadWatch::Read> read;
  std::string file;
  const bool of_a_file = (command->sees & sees::kFile) != 0;
  if (command->read_role != ReadRole::None || of_a_file) {
    Arrival arrival = arrival_of(*command, call);
    if (command->read_role != ReadRole::None) read = host.reads.arrive(arrival);
    if (of_a_file) file = file_lane(host, arrival.id);
  }
  auto shared = std::make_shared<desktop::InvokeCall>(std::move(call));

  if (command->kind == CommandKind::Task) {
    desktop::Lanes::Ticket place;
    if (of_a_file) place = runtime.lanes.reserve({file});
    desktop::Job job =
        [&host, command, shared,
         turn = TaskTurn(runtime.lanes, std::move(place), shared_lanes(command->sees))]() mutable {
          command->run(host, turn, *shared);
        };
    // The job, left as it was, gives its file place up as it goes.
    if (auto spawned = runtime.tasks.spawn(std::move(job)); !spawned) {
      shared->resolver.reject(std::move(spawned.error()));
    }
    return true;
  }

  std::vector<std::string> lanes = shared_lanes(command->sees);
  if (of_a_file) lanes.push_back(std::move(file));
  desktop::Lanes::Work work{[&host, command, read, shared]() mutable {
                              const ReadWatch::Turn turn(host.reads, std::move(read));
                              TaskTurn none;
                              command->run(host, none, *shared);
                            },
                            [&host, read, shared](std::string why) mutable {
                              const ReadWatch::Turn turn(host.reads, std::move(read));
                              shared->resolver.reject(std::move(why));
                            }};
  runtime.lanes.post(std::move(lanes), std::move(work));
  return true;
}

void handle_call(Host& host, desktop::Runtime& runtime, desktop::InvokeCall call) {
  if (!dispatch(host, runtime, call)) call.resolver.reject(desktop::command_not_found(call.name));
}

}  // namespace quillet
