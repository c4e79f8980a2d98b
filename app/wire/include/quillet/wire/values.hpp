#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "corv/db/cells.hpp"
#include "quillet/wire/json_read.hpp"
#include "quillet/wire/json_writer.hpp"

namespace quillet::wire {

// Cells on the wire: {"type":"<variant>","value":<content>}, no "value" for Null.
//
// The integer rule: the page holds numbers as doubles, so an integer travels as a
// JSON number only while a double holds it exactly (|n| <= 2^53 - 1); any other
// travels as a string of its decimal digits. Readers take both forms.

// Appends n by the integer rule.
void write_integer(JsonWriter& w, std::int64_t n);
// Appends {"bytes":n,"summary":"..."}; bytes is a plain number.
void write_blob_summary(JsonWriter& w, const corv::db::BlobSummary& blob);
void write_value(JsonWriter& w, const corv::db::Value& value);
void write_literal(JsonWriter& w, const corv::db::Literal& literal);

inline void write(JsonWriter& w, const corv::db::Value& value) { write_value(w, value); }
inline void write(JsonWriter& w, const corv::db::Literal& literal) { write_literal(w, literal); }

// Readers. The error is the text handed back to the page inside its
// "invalid args" sentence, so its wording is part of the wire contract.

// An object goes to literal_from_object, an array to literal_from_array; anything
// else is refused as "invalid type: {found}, expected adjacently tagged enum Literal".
std::expected<corv::db::Literal, std::string> read_literal(const Json& json);
// {"type": tag, "value": content}, keys in any order, other keys passed over. The tag
// is a variant name or a one-key object {name: null}.
std::expected<corv::db::Literal, std::string> literal_from_object(const Json& json);
// [tag, content]: exactly two elements, the tag a variant name.
std::expected<corv::db::Literal, std::string> literal_from_array(const Json& json);

// The content of an Integer: a JSON number (integer_from_number) or a string of
// digits (integer_from_digits).
std::expected<std::int64_t, std::string> integer_from_json(const Json& json);
// Takes a number only when a double holds it exactly: integers within ±(2^53 - 1),
// whole floats within ±(2^53 - 2).
std::expected<std::int64_t, std::string> integer_from_number(const Json& json);
// An optional sign and ASCII digits, white space around them trimmed; the value
// must fit a signed 64-bit integer.
std::expected<std::int64_t, std::string> integer_from_digits(std::string_view text);

}  // namespace quillet::wire
