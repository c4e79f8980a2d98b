/*
 * Writes a parsed Json tree through a JsonWriter, recursing into arrays and objects and passing
 * each scalar to the writer call for its own kind.
 */
#include "quillet/wire/write.hpp"

namespace quillet::wire {

void write(JsonWriter& w, const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
    // Discarded and binary values have no JSON text, so each is written as null.
    case Json::value_t::binary: w.null(); return;
    case Json::value_t::boolean: w.boolean(value.get<bool>()); return;
    case Json::value_t::number_integer: w.integer(value.get<std::int64_t>()); return;
    case Json::value_t::number_unsigned: w.unsigned_integer(value.get<std::uint64_t>()); return;
    case Json::value_t::number_float: w.real(value.get<double>()); return;
    case Json::value_t::string: w.string(value.get_ref<const std::string&>()); return;
    case Json::value_t::array:
      w.begin_array();
      for (const auto& element : value) write(w, element);
      w.end_array();
      return;
    case Json::value_t::object:
      w.begin_object();
      for (const auto& [key, element] : value.items()) {
        w.key(key);
        write(w, element);
      }
      w.end_object();
      return;
  }
}

}  // namespace quillet::wire
