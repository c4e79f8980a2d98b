/*
 * Answers each dialog at once with the next queued choice and records the requests it received.
 */
#include "desktop/scripted_dialogs.hpp"

#include <algorithm>

namespace desktop {

void ScriptedDialogs::queue(DialogChoice choice) {
  std::lock_guard lock(mutex_);
  answers_.push_back(std::move(choice));
}

std::vector<DialogRequest> ScriptedDialogs::asked() const {
  std::lock_guard lock(mutex_);
  return asked_;
}

void ScriptedDialogs::take_over(std::uint64_t session) {
  std::lock_guard lock(mutex_);
  newest_ = std::max(newest_, session);
}

ShowDialog ScriptedDialogs::service() {
  return [this](DialogRequest request, DialogSender sender) {
    DialogChoice choice;
    {
      std::lock_guard lock(mutex_);
      // Requests from older sessions are not recorded and, like requests that meet an empty queue,
      // get a default-made DialogChoice.
      if (request.session >= newest_) {
        asked_.push_back(std::move(request));
        if (!answers_.empty()) {
          choice = std::move(answers_.front());
          answers_.pop_front();
        }
      }
    }
    sender.send(std::move(choice));
  };
}

}  // namespace desktop
