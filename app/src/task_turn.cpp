#include "quillet/task_turn.hpp"

#include <utility>

#include "desktop/sessions.hpp"

namespace quillet {

TaskTurn::TaskTurn(desktop::Lanes& lanes, desktop::Lanes::Ticket file_place,
                   std::vector<std::string> later_lanes,
                   const std::atomic<std::uint64_t>* page_session)
    : lanes_(&lanes),
      file_place_(std::move(file_place)),
      later_lanes_(std::move(later_lanes)),
      page_session_(page_session),
      session_at_arrival_(page_session != nullptr ? page_session->load() : 0) {}

std::expected<void, std::string> TaskTurn::take() {
  if (file_place_) file_place_.wait();
  if (lanes_ != nullptr && !later_lanes_.empty() && !later_place_) {
    later_place_ = lanes_->reserve(std::move(later_lanes_));
    later_place_.wait();
    // A file's place was taken on arrival, ahead of any later takeover; a later place
    // may come after one, and then it would serve the page that took over.
    if (page_session_ != nullptr && page_session_->load() != session_at_arrival_)
      return std::unexpected(std::string(desktop::kTakenOverText));
  }
  return {};
}

}  // namespace quillet
