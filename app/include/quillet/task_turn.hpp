#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "desktop/runtime.hpp"

namespace quillet {

// A task's place among the commands that can see what it does. Its file's place is
// taken when the task arrives, so a dialog open meanwhile changes nothing of its order
// there; the lists and settings it touches are taken when it asks for its turn, as
// nothing there waits on its dialog. An ordinary command is run in its turn already
// and has no use for one. A task has a file's place or later ones, never both: a place
// taken late while an early one is held could wait for work that waits for the first.
class TaskTurn {
 public:
  TaskTurn() = default;
  // `page_session` is the newest page's session; a newer page that begins while the task
  // waits for its dialog leaves the task's later places to a page that is no longer
  // served.
  TaskTurn(desktop::Lanes& lanes, desktop::Lanes::Ticket file_place,
           std::vector<std::string> later_lanes, const std::atomic<std::uint64_t>* page_session);
  TaskTurn(TaskTurn&&) noexcept = default;
  TaskTurn& operator=(TaskTurn&&) noexcept = default;

  // The page session the task arrived in: its dialogs are that page's.
  std::uint64_t session() const { return session_at_arrival_; }

  // Waits until every command ahead of it is done; the turn lasts until the task ends.
  // Fails with the takeover's sentence when the task would take its lists or settings
  // place after a newer page took over: what it does would land in that page's work.
  [[nodiscard]] std::expected<void, std::string> take();

 private:
  desktop::Lanes* lanes_ = nullptr;
  desktop::Lanes::Ticket file_place_;
  std::vector<std::string> later_lanes_;
  desktop::Lanes::Ticket later_place_;
  const std::atomic<std::uint64_t>* page_session_ = nullptr;
  std::uint64_t session_at_arrival_ = 0;
};

}  // namespace quillet
