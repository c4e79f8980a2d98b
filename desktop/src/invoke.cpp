#include "desktop/invoke.hpp"

#include <utility>

namespace desktop {

void Resolver::answer(Answer answer) {
  if (!deliver_) return;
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

Resolver::~Resolver() {
  if (deliver_) answer({false, kUnansweredMessage});
}

}  // namespace desktop
