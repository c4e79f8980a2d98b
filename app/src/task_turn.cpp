#include "quillet/task_turn.hpp"

#include <utility>

namespace quillet {

TaskTurn::TaskTurn(desktop::Lanes& lanes, desktop::Lanes::Ticket file_place,
                   std::vector<std::string> later_lanes)
    : lanes_(&lanes), file_place_(std::move(file_place)), later_lanes_(std::move(later_lanes)) {}

void TaskTurn::take() {
  if (file_place_) file_place_.wait();
  if (lanes_ != nullptr && !later_lanes_.empty() && !later_place_) {
    later_place_ = lanes_->reserve(std::move(later_lanes_));
    later_place_.wait();
  }
}

}  // namespace quillet
