#pragma once

// Shared pieces of the readers of the page's records (Literal, Change, saved
// queries): a record is read from an object by its field names or from an array
// by position, and every fault is one text in the JSON reader's words.

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "quillet/wire/json_read.hpp"

namespace quillet::wire::reading {

using Status = std::expected<void, std::string>;

inline constexpr std::string_view kSingleKeyMap =
    "invalid value: map, expected map with a single key";

// One field of a record: its name, whether it must be present, and how to take
// its value into the record being built.
struct Field {
  std::string_view name;
  bool required = true;
  std::function<Status(const Json&)> read;
};

// A field that stores what `reader` gives into `slot`.
template <class T, class Reader>
Field into(std::string_view name, T& slot, Reader reader, bool required = true) {
  return Field{name, required, [&slot, reader](const Json& value) -> Status {
                 auto read = reader(value);
                 if (!read) return std::unexpected(std::move(read).error());
                 slot = std::move(*read);
                 return {};
               }};
}

// Object form: keys in the object's own (ascending) order, unknown keys passed
// over unread, the first unreadable value wins, then the first missing required
// field in declaration order.
inline Status read_fields(const Json& object, std::span<const Field> fields) {
  std::uint32_t seen = 0;
  for (const auto& [key, value] : object.items()) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].name != key) continue;
      if (auto read = fields[i].read(value); !read) return read;
      seen |= 1u << i;
      break;
    }
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].required && (seen & (1u << i)) == 0) {
      return std::unexpected(missing_field(fields[i].name));
    }
  }
  return {};
}

// Array form: the field values by position. Running out before a required field
// is a length fault named by `expecting`; an optional field and all after it are
// then left as they are. Extra elements are refused only once the fields are read.
inline Status read_elements(const Json& array, std::span<const Field> fields,
                            std::string_view expecting) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i >= array.size()) {
      if (fields[i].required) return std::unexpected(invalid_length(i, expecting));
      break;
    }
    if (auto read = fields[i].read(array[i]); !read) return read;
  }
  if (array.size() > fields.size()) {
    return std::unexpected(invalid_length(array.size(), "fewer elements in array"));
  }
  return {};
}

// A record given either as an object of its fields or as an array of their values.
inline Status read_struct(const Json& json, std::string_view name, std::span<const Field> fields) {
  std::string expecting = "struct ";
  expecting += name;
  if (json.is_object()) return read_fields(json, fields);
  if (json.is_array()) {
    expecting += " with " + std::to_string(fields.size()) + " elements";
    return read_elements(json, fields, expecting);
  }
  return std::unexpected(invalid_type(json, expecting));
}

// A JSON array read element by element; the first bad element fails the list.
template <class Reader>
auto read_list(const Json& json, Reader read_element)
    -> std::expected<std::vector<typename std::invoke_result_t<Reader, const Json&>::value_type>,
                     std::string> {
  if (!json.is_array()) return std::unexpected(invalid_type(json, "a sequence"));
  std::vector<typename std::invoke_result_t<Reader, const Json&>::value_type> list;
  list.reserve(json.size());
  for (const Json& element : json) {
    auto read = read_element(element);
    if (!read) return std::unexpected(std::move(read).error());
    list.push_back(std::move(*read));
  }
  return list;
}

using wire::read_boolean;
using wire::read_text;

// Index of `name` among an enumeration's variant names (exact, case counts), or
// "unknown variant `x`, expected one of `A`, `B`".
inline std::expected<std::size_t, std::string> variant_index(
    std::string_view name, std::span<const std::string_view> names) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return i;
  }
  std::string text = "unknown variant `";
  text += name;
  text += "`, expected one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += ", ";
    text += '`';
    text += names[i];
    text += '`';
  }
  return std::unexpected(std::move(text));
}

}  // namespace quillet::wire::reading
