#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "desktop/bridge.hpp"

namespace desktop {

// Which window events the page listens to. The page registers and removes its
// listeners through the built-in event operations; the window asks before it
// holds a close for the page to decide.
class EventHub {
 public:
  void add_builtins(Bridge& bridge);
  bool listened(std::string_view event) const;
  // A page that reloads or whose web process ended no longer listens: a close held
  // for it would never be answered.
  void forget_all();

 private:
  mutable std::mutex mutex_;
  std::set<std::pair<std::string, std::int64_t>> listeners_;
};

}  // namespace desktop
