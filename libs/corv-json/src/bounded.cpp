#include "corv/json/bounded.hpp"

namespace corv::json {

std::expected<nlohmann::json, ReadFault> read_bounded(std::string_view text, int most_depth) {
  using Json = nlohmann::json;
  bool too_deep = false;
  // The depth given with a start is the number of levels already open around it.
  const Json::parser_callback_t bounded = [&](int depth, Json::parse_event_t event, Json&) {
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= most_depth) {
      too_deep = true;
    }
    return !too_deep;
  };
  Json value = Json::parse(text.begin(), text.end(), bounded, /*allow_exceptions=*/false);
  if (too_deep) return std::unexpected(ReadFault::TooDeep);
  if (value.is_discarded()) return std::unexpected(ReadFault::Malformed);
  return value;
}

}  // namespace corv::json
