#include "quillet/dispatcher.hpp"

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

std::string id_lane(std::string_view id) { return "id " + std::string(id); }

std::string lane_of(const corv::db::FileKey& file) {
  return "file " + std::to_string(file.device) + ":" + std::to_string(file.inode);
}

// The lanes an arrival takes for the file its id names. An open is where an id comes to
// name a file: the first open that finds one there takes the identity of what it
// finds, and so both the id's own lane, behind what arrived before it, and the file's,
// where everything of the id goes from now on. Its body opens that file or none.
std::vector<std::string> file_lanes(Host& host, std::string_view id, bool opening) {
  if (!opening || host.maps.identities.copy(id)) return {file_lane(host, id)};
  const auto path = host.maps.paths.copy(id);
  const auto file = path ? corv::db::file_key(*path) : std::nullopt;
  if (!file) return {id_lane(id)};
  {
    auto identities = host.maps.identities.lock();
    if (identities.poisoned()) return {id_lane(id)};
    identities.insert(std::string(id), *file);
  }
  return {id_lane(id), lane_of(*file)};
}

constexpr std::string_view kSettingsLane = "settings";

std::vector<std::string> shared_lanes(unsigned seen) {
  std::vector<std::string> lanes;
  if ((seen & sees::kLists) != 0) lanes.emplace_back(kListsLane);
  if ((seen & sees::kSettings) != 0) lanes.emplace_back(kSettingsLane);
  return lanes;
}

}  // namespace

std::string file_lane(Host& host, std::string_view id) {
  const auto file = host.maps.identities.copy(id);
  return file ? lane_of(*file) : id_lane(id);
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
  std::vector<std::string> file;
  const bool of_a_file = (command->sees & sees::kFile) != 0;
  if (command->read_role != ReadRole::None || of_a_file) {
    Arrival arrival = arrival_of(*command, call);
    if (command->read_role != ReadRole::None) read = host.reads.arrive(arrival);
    if (of_a_file) file = file_lanes(host, arrival.id, (command->sees & sees::kOpensFile) != 0);
  }
  auto shared = std::make_shared<desktop::InvokeCall>(std::move(call));

  if (command->kind == CommandKind::Task) {
    desktop::Lanes::Ticket place;
    if (of_a_file) place = runtime.lanes.reserve(std::move(file));
    // A task that is a read runs its whole job under the watch's turn, as an ordinary
    // read runs its own, so that its statements can be stopped.
    TaskTurn turn(runtime.lanes, std::move(place), shared_lanes(command->sees), &host.page_session);
    desktop::Job job = [&host, command, shared, read, turn = std::move(turn)]() mutable {
      const ReadWatch::Turn watched(host.reads, std::move(read));
      command->run(host, turn, *shared);
    };
    // The job, left as it was, gives its file place up as it goes; its read leaves the
    // watch here.
    if (auto spawned = runtime.tasks.spawn(std::move(job)); !spawned) {
      const ReadWatch::Turn refused(host.reads, std::move(read));
      shared->resolver.reject(std::move(spawned.error()));
    }
    return true;
  }

  std::vector<std::string> lanes = shared_lanes(command->sees);
  lanes.insert(lanes.end(), file.begin(), file.end());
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
