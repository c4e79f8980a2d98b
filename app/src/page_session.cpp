#include "quillet/page_session.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>

#include "quillet/dispatcher.hpp"
#include "quillet/paths.hpp"

namespace quillet {
namespace {

// Every id an earlier page was given that still names something here: chosen, open,
// or holding waiting work. Each map is taken alone, as on the main loop a map is held
// only to look.
std::vector<std::string> earlier_ids(Host& host) {
  std::set<std::string> ids;
  const auto add_keys = [&ids](const auto& guard) {
    if (guard.poisoned()) return;
    for (const auto& entry : guard.entries()) ids.insert(entry.first);
  };
  add_keys(host.maps.pending.lock());
  add_keys(host.maps.open.lock());
  add_keys(host.maps.unmatched.lock());
  add_keys(host.maps.imports.lock());
  add_keys(host.maps.paths.lock());
  return {ids.begin(), ids.end()};
}

// Drops one id's waiting work and closes its file. Answers the file's name when work
// was dropped.
std::optional<std::string> drop_and_close(Host& host, const std::string& id) {
  // Nothing else of this file runs now: this is its lane's turn. The work lock still
  // keeps a task that holds the file out, as closing does.
  const auto work = host.files.hold(id);
  std::optional<corv::db::OpenDb> closed;  // closed once the maps are let go
  std::optional<std::string> name;
  {
    // Taken in the maps' order: pending, staged_texts, open, unmatched, imports.
    auto pending = host.maps.pending.lock();
    auto texts = host.maps.staged_texts.lock();
    auto open = host.maps.open.lock();
    auto unmatched = host.maps.unmatched.lock();
    auto imports = host.maps.imports.lock();
    bool waiting = false;
    if (!pending.poisoned()) {
      const auto* changes = pending.find(id);
      waiting = changes != nullptr && !changes->list.empty();
      pending.remove(id);
    }
    if (!texts.poisoned()) texts.remove(id);
    if (!unmatched.poisoned()) waiting = unmatched.remove(id).has_value() || waiting;
    if (!imports.poisoned()) waiting = imports.remove(id).has_value() || waiting;
    if (!open.poisoned()) closed = open.remove(id);
    if (waiting && closed) name = display_name(closed->path);
  }
  return name;
}

std::vector<std::string> take_over(Host& host, const std::vector<std::string>& ids) {
  std::set<std::string> names;
  for (const auto& id : ids) {
    if (auto name = drop_and_close(host, id)) names.insert(std::move(*name));
  }
  // Each alone: neither map is held with another.
  {
    auto paths = host.maps.paths.lock();
    if (!paths.poisoned()) {
      for (const auto& id : ids) paths.remove(id);
    }
  }
  auto identities = host.maps.identities.lock();
  if (!identities.poisoned()) {
    for (const auto& id : ids) identities.remove(id);
  }
  return {names.begin(), names.end()};
}

}  // namespace

void begin_page(Host& host, desktop::Runtime& runtime, std::uint64_t session, PageBegun answer) {
  host.page_session.store(session);
  auto ids = earlier_ids(host);
  std::vector<std::string> lanes{std::string(kListsLane)};
  for (const auto& id : ids) {
    host.reads.arrive(Arrival{ReadRole::CloseFile, id, {}});
    lanes.push_back(file_lane(host, id));
  }
  struct Takeover {
    std::vector<std::string> ids;
    PageBegun answer;
  };
  auto takeover = std::make_shared<Takeover>(Takeover{std::move(ids), std::move(answer)});
  auto run = [&host, takeover] { takeover->answer(take_over(host, takeover->ids)); };
  // With no thread to be had, the takeover runs on the thread that gave it its turn:
  // it is short, and a begin that failed would leave the earlier page cut off while
  // its work stays.
  desktop::Lanes::Work work{run, [run](const std::string&) mutable { run(); }};
  runtime.lanes.post(std::move(lanes), std::move(work));
}

}  // namespace quillet
