/*
 * Resolver hands one Answer to its deliver callback at most once; a resolver destroyed or
 * overwritten while still holding one answers it as a failure with kUnansweredMessage.
 */
#include "desktop/invoke.hpp"

#include <utility>

namespace desktop {

void Resolver::answer(Answer answer) {
  if (!deliver_) return;
  // Cleared before the call, so a reentrant answer finds nothing to deliver.
  auto deliver = std::exchange(deliver_, nullptr);
  deliver(std::move(answer));
}

Resolver& Resolver::operator=(Resolver&& other) noexcept {
  if (this != &other) {
    if (deliver_) answer({false, kUnansweredMessage});
    deliver_ = std::exchange(other.deliver_, nullptr);
  }
  return *this;
}

std::string command_not_found(std::string_view name) {
  std::string message = "Command ";
  message += name;
  message += " not found";
  return message;
}

Resolver::~Resolver() {
  if (deliver_) answer({false, kUnansweredMessage});
}

}  // namespace desktop
