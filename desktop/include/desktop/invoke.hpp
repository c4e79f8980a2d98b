#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace desktop {

// The one answer to a call from the page.
struct Answer {
  bool ok = false;
  // ok: the result as JSON text; otherwise the error message as plain text.
  std::string body;
};

// Answers one call exactly once, from any thread. A resolver dropped without an
// answer answers with an error, so the page's promise never hangs.
class Resolver {
 public:
  using Deliver = std::function<void(Answer)>;

  explicit Resolver(Deliver deliver) : deliver_(std::move(deliver)) {}
  Resolver(Resolver&& other) noexcept : deliver_(std::exchange(other.deliver_, nullptr)) {}
  Resolver& operator=(Resolver&& other) noexcept;
  Resolver(const Resolver&) = delete;
  Resolver& operator=(const Resolver&) = delete;
  ~Resolver();

  void resolve(std::string result_json) { answer({true, std::move(result_json)}); }
  void reject(std::string message) { answer({false, std::move(message)}); }
  void answer(Answer answer);
  bool answered() const { return !deliver_; }

 private:
  Deliver deliver_;
};

// One call as the bridge hands it over: the command's name, the argument object as
// the JSON text the page sent, and the means to answer.
struct InvokeCall {
  std::string name;
  std::string args;
  Resolver resolver;
};

inline constexpr const char* kUnansweredMessage = "the command ended without an answer";

// The answer to a name that nothing answers: "Command {name} not found".
std::string command_not_found(std::string_view name);

}  // namespace desktop
