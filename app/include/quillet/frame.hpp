#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "corv/db/change.hpp"
#include "corv/db/records.hpp"
#include "quillet/wire/change.hpp"
#include "quillet/wire/json_read.hpp"
#include "quillet/wire/records.hpp"
#include "quillet/wire/values.hpp"

namespace quillet {

using wire::Json;

// One call's arguments: the payload is parsed once, and each argument is read by
// its key and type. Text that is not JSON counts as a raw byte payload.
class Frame {
 public:
  Frame(std::string_view command, std::string_view args_json);

  const std::string& command() const { return command_; }

  // Reads each argument in order; the first that fails gives the whole answer text
  // "invalid args `{key}` for command `{command}`: {inner}" and the rest are not read.
  template <class... Specs>
  std::expected<std::tuple<typename Specs::type...>, std::string> args(
      const Specs&... specs) const {
    std::optional<std::string> failure;
    auto read_one = [&](const auto& wanted) {
      using T = typename std::decay_t<decltype(wanted)>::type;
      if (failure) return T{};
      auto value = read(wanted);
      if (!value) {
        failure = std::move(value.error());
        return T{};
      }
      return std::move(*value);
    };
    // Braced initialisation evaluates left to right, keeping the reading order.
    std::tuple<typename Specs::type...> values{read_one(specs)...};
    if (failure) return std::unexpected(std::move(*failure));
    return values;
  }

  template <class Spec>
  std::expected<typename Spec::type, std::string> read(const Spec& wanted) const {
    auto found = lookup(wanted.key);
    if (!found) return std::unexpected(args_error(wanted.key, found.error()));
    if (*found == nullptr || (Spec::optional && (*found)->is_null())) {
      if constexpr (Spec::optional) {
        return typename Spec::type{};
      } else {
        return std::unexpected(args_error(wanted.key, missing_key(wanted.key)));
      }
    }
    auto value = wanted.read(**found);
    if (!value) return std::unexpected(args_error(wanted.key, value.error()));
    return std::move(*value);
  }

 private:
  // The member under the key (nullptr when missing), or the inner text when the
  // payload has no keys at all.
  std::expected<const Json*, std::string> lookup(std::string_view key) const;
  std::string missing_key(std::string_view key) const;
  std::string args_error(std::string_view key, std::string_view inner) const;

  std::string command_;
  std::optional<Json> payload_;  // nullopt: a raw byte payload
};

// The inner texts of the argument readers, each without the "invalid args" prefix.
namespace read {
std::expected<std::int64_t, std::string> int64(const Json& v);
std::expected<std::uint64_t, std::string> size(const Json& v);
std::expected<double, std::string> float64(const Json& v);
std::expected<std::array<double, 4>, std::string> area(const Json& v);
std::expected<std::vector<std::optional<std::string>>, std::string> column_matching(const Json& v);
}  // namespace read

// Argument specs: a key and how the value under it is read.
namespace arg {

template <class T, auto Reader, bool Optional>
struct Spec {
  using type = std::conditional_t<Optional, std::optional<T>, T>;
  static constexpr bool optional = Optional;
  std::string_view key;
  std::expected<type, std::string> read(const Json& v) const {
    auto value = Reader(v);
    if (!value) return std::unexpected(std::move(value.error()));
    return type(std::move(*value));
  }
};

using Text = Spec<std::string, wire::read_text, false>;
using OptionalText = Spec<std::string, wire::read_text, true>;
using Boolean = Spec<bool, wire::read_boolean, false>;
using OptionalBoolean = Spec<bool, wire::read_boolean, true>;
using Integer = Spec<std::int64_t, read::int64, false>;
using OptionalSize = Spec<std::uint64_t, read::size, true>;
using Real = Spec<double, read::float64, false>;
using OptionalArea = Spec<std::array<double, 4>, read::area, true>;
using ColumnMatching = Spec<std::vector<std::optional<std::string>>, read::column_matching, false>;

// Any JSON value, taken unchanged (null included).
struct Value {
  using type = Json;
  static constexpr bool optional = false;
  std::string_view key;
  std::expected<Json, std::string> read(const Json& v) const { return v; }
};

using Change = Spec<corv::db::Change, wire::change_from_json, false>;
using Literal = Spec<corv::db::Literal, wire::read_literal, false>;
using SavedQueries = Spec<std::vector<corv::db::SavedQuery>, wire::saved_queries_from_json, false>;

inline Text text(std::string_view key) { return {key}; }
inline OptionalText optional_text(std::string_view key) { return {key}; }
inline Boolean boolean(std::string_view key) { return {key}; }
inline OptionalBoolean optional_boolean(std::string_view key) { return {key}; }
inline Integer integer(std::string_view key) { return {key}; }
inline OptionalSize optional_size(std::string_view key) { return {key}; }
inline Real real(std::string_view key) { return {key}; }
inline OptionalArea optional_area(std::string_view key) { return {key}; }
inline ColumnMatching column_matching(std::string_view key) { return {key}; }
inline Value value(std::string_view key) { return {key}; }
inline Change change(std::string_view key) { return {key}; }
inline Literal literal(std::string_view key) { return {key}; }
inline SavedQueries saved_queries(std::string_view key) { return {key}; }

}  // namespace arg
}  // namespace quillet
