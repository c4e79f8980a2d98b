/*
 * Holds page dialogs until they are answered, handing each request's sender its choice, or nullopt
 * when the dialog is dropped. Requests from a session older than the newest one taken over are
 * refused at once, and take_over drops those already waiting. Every send happens after the mutex
 * is released.
 */
#include "desktop/page_dialogs.hpp"

#include <algorithm>

namespace desktop {

ShowDialog PageDialogs::service() {
  // The callable keeps this, so the PageDialogs must outlive every holder of it.
  return [this](DialogRequest request, DialogSender sender) {
    {
      std::lock_guard lock(mutex_);
      if (request.session >= newest_) {
        waiting_.emplace_back(PendingDialog{next_++, std::move(request)}, std::move(sender));
        return;
      }
    }
    sender.send(std::nullopt);
  };
}

std::optional<PendingDialog> PageDialogs::pending() const {
  std::lock_guard lock(mutex_);
  if (waiting_.empty()) return std::nullopt;
  return waiting_.front().first;
}

bool PageDialogs::answer(std::uint64_t id, DialogChoice choice) {
  std::optional<DialogSender> sender;
  {
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(waiting_.begin(), waiting_.end(),
                                 [id](const auto& w) { return w.first.id == id; });
    // An id that was already answered, was cancelled or was never given returns false and sends
    // nothing.
    if (it == waiting_.end()) return false;
    sender.emplace(std::move(it->second));
    waiting_.erase(it);
  }
  sender->send(std::move(choice));
  return true;
}

void PageDialogs::cancel_all() {
  std::deque<std::pair<PendingDialog, DialogSender>> gone;
  {
    std::lock_guard lock(mutex_);
    gone.swap(waiting_);
  }
  for (auto& [dialog, sender] : gone) sender.send(std::nullopt);
}

void PageDialogs::take_over(std::uint64_t session) {
  std::deque<std::pair<PendingDialog, DialogSender>> gone;
  {
    std::lock_guard lock(mutex_);
    newest_ = std::max(newest_, session);
    std::deque<std::pair<PendingDialog, DialogSender>> kept;
    for (auto& waiting : waiting_)
      (waiting.first.request.session < newest_ ? gone : kept).push_back(std::move(waiting));
    waiting_.swap(kept);
  }
  for (auto& [dialog, sender] : gone) sender.send(std::nullopt);
}

}  // namespace desktop
