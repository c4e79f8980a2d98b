#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "desktop/dialogs.hpp"

namespace desktop {

// Dialogs that are never shown: each takes the next queued answer, and a dialog
// that finds the queue empty answers as cancelled. Every dialog asked for is kept,
// so tests can see what would have been shown. A dialog of a page that was taken over
// would not be shown: it answers as cancelled and leaves the queue to the newer page.
class ScriptedDialogs {
 public:
  void queue(DialogChoice choice);
  std::vector<DialogRequest> asked() const;
  ShowDialog service();
  // A page began `session`: dialogs of earlier sessions are no longer shown.
  void take_over(std::uint64_t session);

 private:
  mutable std::mutex mutex_;
  std::uint64_t newest_ = 0;  // the newest page's session
  std::deque<DialogChoice> answers_;
  std::vector<DialogRequest> asked_;
};

}  // namespace desktop
