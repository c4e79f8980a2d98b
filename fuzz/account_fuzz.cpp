// Feeds arbitrary bytes to the reader of the account site's answers and to the
// bounded JSON reader under it. Nothing may crash; an answer that reads nests no
// deeper than the bound, so copying it and writing it out for the page stay shallow;
// a refused one is refused with the sentence, never cut down.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "corv/json/bounded.hpp"
#include "corv/signin/account.hpp"

namespace {

int depth(const nlohmann::json& value) {
  int deepest = 0;
  if (value.is_structured()) {
    for (const auto& member : value) deepest = std::max(deepest, depth(member));
    ++deepest;
  }
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto answer = corv::signin::read_account_answer(text);
  if (answer) {
    if (depth(*answer) > corv::signin::kMostAnswerDepth) std::abort();
    const nlohmann::json copy = *answer;
    if (copy != *answer) std::abort();
    (void)copy.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } else if (answer.error() != "The account site sent an answer nested too deeply to read.") {
    std::abort();
  }
  // A shallow bound refuses exactly what nests past it, and reads the rest as the plain reader
  // does.
  const auto shallow = corv::json::read_bounded(text, 3);
  const auto plain = corv::json::read_bounded(text, 1 << 20);
  if (shallow) {
    if (!plain || *plain != *shallow || depth(*shallow) > 3) std::abort();
  } else if (shallow.error() == corv::json::ReadFault::Malformed && plain) {
    std::abort();
  }
  return 0;
}
