#include "quillet/page_session.hpp"

#include <algorithm>
#include <set>

#include "quillet/paths.hpp"

namespace quillet {

std::vector<std::string> drop_waiting_work(Host& host) {
  std::set<std::string> ids;
  // Taken in the maps' order: pending, staged_texts, open, unmatched, imports.
  auto pending = host.maps.pending.lock();
  auto texts = host.maps.staged_texts.lock();
  auto open = host.maps.open.lock();
  auto unmatched = host.maps.unmatched.lock();
  auto imports = host.maps.imports.lock();
  if (!pending.poisoned()) {
    for (const auto& [id, changes] : pending.entries()) {
      if (!changes.empty()) ids.insert(id);
    }
  }
  if (!unmatched.poisoned()) {
    for (const auto& [id, file] : unmatched.entries()) ids.insert(id);
  }
  if (!imports.poisoned()) {
    for (const auto& [id, held] : imports.entries()) ids.insert(id);
  }
  std::vector<std::string> names;
  for (const auto& id : ids) {
    if (!pending.poisoned()) pending.remove(id);
    if (!texts.poisoned()) texts.remove(id);
    if (!unmatched.poisoned()) unmatched.remove(id);
    if (!imports.poisoned()) imports.remove(id);
    const corv::db::OpenDb* db = open.poisoned() ? nullptr : open.find(id);
    if (db != nullptr) names.push_back(display_name(db->path));
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace quillet
