/*
 * Parses a command's JSON arguments once and reads typed values from them. Each error is a
 * sentence that names the command and the key. lookup tells a failed parse (an error) apart from a
 * missing key (a null pointer) and a found value. The functions in `read` each convert one Json
 * value to a checked type.
 */
#include "quillet/frame.hpp"

#include <limits>

namespace quillet {

using wire::invalid_length;
using wire::invalid_type;

Frame::Frame(std::string_view command, std::string_view args_json)
    : command_(command), payload_(wire::parse_json(args_json)) {}

std::expected<const Json*, std::string> Frame::lookup(std::string_view key) const {
  // payload_ is empty when parse_json failed, which is reported as a bytes payload.
  if (!payload_) {
    return std::unexpected("command " + command_ + " expected a value for key " + std::string(key) +
                           " but the IPC call used a bytes payload");
  }
  // A payload that is not an object reads as if every key were missing.
  if (!payload_->is_object()) return nullptr;
  const auto& object = payload_->get_ref<const Json::object_t&>();
  const auto it = object.find(std::string(key));
  return it == object.end() ? nullptr : &it->second;
}

std::string Frame::missing_key(std::string_view key) const {
  return "command " + command_ + " missing required key " + std::string(key);
}

std::string Frame::args_error(std::string_view key, std::string_view inner) const {
  std::string out = "invalid args `";
  out += key;
  out += "` for command `";
  out += command_;
  out += "`: ";
  out += inner;
  return out;
}

namespace read {

// Signed integers pass as they are. Unsigned ones pass up to INT64_MAX, so 9223372036854775808
// fails with a value error. Floats, strings and other values fail with a type error.
std::expected<std::int64_t, std::string> int64(const Json& v) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(u);
    }
    return std::unexpected("invalid value: integer `" + std::to_string(u) + "`, expected " +
                           std::string(wire::kInt64Word));
  }
  return std::unexpected(invalid_type(v, wire::kInt64Word));
}

// Only unsigned-stored numbers pass. nlohmann stores a parsed non-negative integer as unsigned, so
// 5 passes, while -1 fails naming `-1`.
std::expected<std::uint64_t, std::string> size(const Json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) {
    return std::unexpected("invalid value: integer `" + std::to_string(v.get<std::int64_t>()) +
                           "`, expected " + std::string(wire::kSizeWord));
  }
  return std::unexpected(invalid_type(v, wire::kSizeWord));
}

// Any number passes, and an integer such as 3 becomes 3.0.
std::expected<double, std::string> float64(const Json& v) {
  if (!v.is_number()) return std::unexpected(invalid_type(v, wire::kFloat64Word));
  return v.get<double>();
}

// Needs exactly four numbers. Three fails at index 3 with a length error, a bad element fails with
// its own error first, and five fails after the four are read.
std::expected<std::array<double, 4>, std::string> area(const Json& v) {
  static constexpr std::string_view kFour = "an array of length 4";
  if (!v.is_array()) return std::unexpected(invalid_type(v, kFour));
  std::array<double, 4> box{};
  for (std::size_t i = 0; i < 4; ++i) {
    if (i >= v.size()) return std::unexpected(invalid_length(v.size(), kFour));
    auto n = float64(v[i]);
    if (!n) return std::unexpected(std::move(n.error()));
    box[i] = *n;
  }
  if (v.size() > 4) return std::unexpected(invalid_length(v.size(), "fewer elements in array"));
  return box;
}

// A null element keeps its place as an empty entry. The first element that is neither null nor
// text fails the whole list.
std::expected<std::vector<std::optional<std::string>>, std::string> column_matching(const Json& v) {
  if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
  std::vector<std::optional<std::string>> matched;
  matched.reserve(v.size());
  for (const auto& element : v) {
    if (element.is_null()) {
      matched.emplace_back();
      continue;
    }
    auto name = wire::read_text(element);
    if (!name) return std::unexpected(std::move(name.error()));
    matched.emplace_back(std::move(*name));
  }
  return matched;
}

}  // namespace read

}  // namespace quillet
