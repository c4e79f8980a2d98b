/*
 * Shared lookups for the command bodies: an open database by id, the sentence for a file that left
 * its place, an id's chosen path, and the files open databases hold. Each locks a host map for its
 * own lookup alone and lets it go on return.
 */
#include "common.hpp"

#include "corv/db/file_writes.hpp"
#include "quillet/paths.hpp"

namespace quillet::commands {

Outcome<corv::db::OpenDb*> find_open(Host& host, std::string_view id, std::string_view unusable) {
  auto open = host.maps.open.lock();
  // With the default sentence, a poisoned map and an id that is not open answer alike.
  if (open.poisoned()) return std::unexpected(std::string(unusable));
  corv::db::OpenDb* db = open.find(id);
  if (!db) return std::unexpected(std::string(kNotOpen));
  return db;
}

std::optional<std::string> moved_since_opened(const corv::db::OpenDb& db) {
  if (corv::db::in_place(db)) return std::nullopt;
  return display_name(db.path) +
         " was moved, replaced or deleted after it was opened, so nothing was written. Close it "
         "and open it again.";
}

Outcome<std::filesystem::path> chosen_path(Host& host, std::string_view id) {
  auto path = host.maps.paths.copy(id);
  if (!path) return std::unexpected(std::string(kNotOpen));
  return std::move(*path);
}

std::vector<corv::posix::HeldName> held_by(const StateMap<corv::db::OpenDb>::Entries& entries) {
  std::vector<corv::posix::HeldName> held;
  for (const auto& [id, db] : entries) {
    // One database can hold several files; they all go into one flat list.
    for (auto& file : corv::db::held_files(db)) held.push_back(std::move(file));
  }
  return held;
}

std::vector<corv::posix::HeldName> held_files(Host& host) {
  auto open = host.maps.open.lock();
  // A poisoned map gives an empty list, so no name is reported as held.
  if (open.poisoned()) return {};
  return held_by(open.entries());
}

}  // namespace quillet::commands
