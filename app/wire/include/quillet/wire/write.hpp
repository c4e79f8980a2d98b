#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillet/wire/json_read.hpp"
#include "quillet/wire/json_writer.hpp"

namespace quillet::wire {

// The result of a command that answers nothing: written as null.
struct Nothing {};

// An answer already written as JSON text: it goes out as it is, without a copy.
struct Written {
  std::string json;
};

// Writers of plain values. Record writers add their own `write` overloads in this
// namespace; lists and optionals find them by argument-dependent lookup.
inline void write(JsonWriter& w, Nothing) { w.null(); }
inline void write(JsonWriter& w, bool value) { w.boolean(value); }
inline void write(JsonWriter& w, std::int64_t value) { w.integer(value); }
inline void write(JsonWriter& w, std::uint64_t value) { w.unsigned_integer(value); }
inline void write(JsonWriter& w, double value) { w.real(value); }
inline void write(JsonWriter& w, std::string_view text) { w.string(text); }
inline void write(JsonWriter& w, const std::string& text) { w.string(text); }
void write(JsonWriter& w, const char*) = delete;  // would otherwise pick bool
// A free JSON value, objects with their keys in ascending order.
void write(JsonWriter& w, const Json& value);

template <std::size_t N>
void write(JsonWriter& w, const std::array<double, N>& reals) {
  w.begin_array();
  for (double r : reals) w.real(r);
  w.end_array();
}

template <class T>
void write(JsonWriter& w, const std::vector<T>& list) {
  w.begin_array();
  for (const auto& element : list) write(w, element);
  w.end_array();
}

template <class T>
void write(JsonWriter& w, const std::optional<T>& value) {
  if (value) {
    write(w, *value);
  } else {
    w.null();
  }
}

// Writes `"key":value`.
template <class T>
void field(JsonWriter& w, std::string_view key, const T& value) {
  w.key(key);
  write(w, value);
}

// The whole answer text for one result.
template <class T>
std::string to_json(const T& value) {
  std::string out;
  out.reserve(128);
  JsonWriter w(out);
  write(w, value);
  return out;
}

}  // namespace quillet::wire
