#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include "desktop/dialogs.hpp"

namespace desktop {

// A dialog the page is asked to draw, under the number its answer names.
struct PendingDialog {
  std::uint64_t id = 0;
  DialogRequest request;
};

// File dialogs drawn by the page in the loopback mode, which has no native ones:
// each dialog asked for waits here until the page answers it by its number.
class PageDialogs {
 public:
  ShowDialog service();
  // The oldest dialog still waiting for its answer.
  std::optional<PendingDialog> pending() const;
  // False when no dialog with that number waits (answered already, or never asked).
  bool answer(std::uint64_t id, DialogChoice choice);
  // The page that would have answered is gone: every waiting dialog answers as cancelled.
  void cancel_all();

 private:
  mutable std::mutex mutex_;
  std::uint64_t next_ = 1;
  std::deque<std::pair<PendingDialog, DialogSender>> waiting_;
};

}  // namespace desktop
