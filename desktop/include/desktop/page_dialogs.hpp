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
  // A page began `session` and took over: every dialog of an earlier session answers as
  // cancelled, those waiting now and those asked for later, so nothing waits for a tab
  // that can no longer answer and the newer page is never shown one.
  void take_over(std::uint64_t session);

 private:
  mutable std::mutex mutex_;
  std::uint64_t next_ = 1;
  std::uint64_t newest_ = 0;  // the newest page's session
  std::deque<std::pair<PendingDialog, DialogSender>> waiting_;
};

}  // namespace desktop
