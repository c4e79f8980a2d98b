#pragma once

#include <deque>
#include <mutex>
#include <vector>

#include "desktop/dialogs.hpp"

namespace desktop {

// Dialogs that are never shown: each takes the next queued answer, and a dialog
// that finds the queue empty answers as cancelled. Every dialog asked for is kept,
// so tests can see what would have been shown.
class ScriptedDialogs {
 public:
  void queue(DialogChoice choice);
  std::vector<DialogRequest> asked() const;
  ShowDialog service();

 private:
  mutable std::mutex mutex_;
  std::deque<DialogChoice> answers_;
  std::vector<DialogRequest> asked_;
};

}  // namespace desktop
