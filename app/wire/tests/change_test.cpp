/*
 * Tests the JSON form of database changes. Each Change kind is written to exact text and read back
 * equal. Lenient inputs, such as reordered fields, array forms, unknown keys and absent flags, are
 * read and then written back in full canonical form. Malformed inputs must be refused with the
 * exact text of the first fault the reader meets.
 */
#include "quillet/wire/change.hpp"

#include <string>

#include <gtest/gtest.h>

#include "quillet/wire/values.hpp"
#include "quillet/wire/write.hpp"

namespace quillet::wire {
namespace {

using namespace corv::db;

// A parse failure counts as a test failure but still returns null Json, so the case goes on to
// report what the reader says about null.
Json parsed_change(std::string_view text) {
  auto v = parse_json(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v.value_or(Json());
}

// Turns success into its JSON text and failure into "error: " plus the message, so one string
// comparison checks either outcome.
template <class T>
std::string outcome(const std::expected<T, std::string>& read) {
  return read ? to_json(*read) : "error: " + read.error();
}

std::string read_back(std::string_view json) {
  return outcome(change_from_json(parsed_change(json)));
}

// A shared row key, written as {"column":"id","value":{"type":"Integer","value":7}}.
const RowKey kId7{"id", std::int64_t{7}};

// Text must match byte for byte, with fields in declaration order. Reading that same text must
// give back an equal Change.
TEST(ChangeWriter, WritesEveryFieldInDeclarationOrderAndReadsBackEqual) {
  struct Case {
    Change change;
    const char* json;
  };
  // An absent default is written as null. Empty column and value lists are written as [], and
  // -9007199254740992, beyond 2^53 − 1, comes out as a digit string.
  const Case cases[] = {
      {Update{"t", kId7, "c", 12.5},
       R"({"Update":{"table":"t","key":{"column":"id","value":{"type":"Integer","value":7}},"column":"c","value":{"type":"Real","value":12.5}}})"},
      {Insert{"t", {"a", "b"}, {std::string("x"), Null{}}},
       R"({"Insert":{"table":"t","columns":["a","b"],"values":[{"type":"Text","value":"x"},{"type":"Null"}]}})"},
      {Delete{"t", kId7},
       R"({"Delete":{"table":"t","key":{"column":"id","value":{"type":"Integer","value":7}}}})"},
      {AddColumn{"t", "d", "DATE", false, std::nullopt},
       R"({"AddColumn":{"table":"t","column":"d","declared_type":"DATE","not_null":false,"default":null}})"},
      {CreateTable{"u", {NewColumn{"id", "INTEGER", false, true}}},
       R"({"CreateTable":{"table":"u","columns":[{"name":"id","declared_type":"INTEGER","not_null":false,"primary_key":true}]}})"},
      {AddColumn{"t", "n", "INT", true, Literal(std::int64_t{-9007199254740992})},
       R"({"AddColumn":{"table":"t","column":"n","declared_type":"INT","not_null":true,"default":{"type":"Integer","value":"-9007199254740992"}}})"},
      {Insert{"t", {}, {}}, R"({"Insert":{"table":"t","columns":[],"values":[]}})"},
      {CreateTable{"e", {}}, R"({"CreateTable":{"table":"e","columns":[]}})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_json(c.change), c.json);
    const auto back = change_from_json(parsed_change(c.json));
    // Stops the case here so that *back is never read from an error.
    ASSERT_TRUE(back.has_value()) << c.json << ": " << back.error();
    EXPECT_EQ(*back, c.change) << c.json;
  }
}

// Each input is read and written again. The second text shows the canonical form: unknown keys
// dropped, fields reordered, flags and defaults filled in, and integers inside the number range
// turned back into numbers.
TEST(ChangeReader, TakesLenientFormsAndWritesThemBackInFull) {
  struct Case {
    const char* json;
    const char* written;
  };
  // Example: ["Real",1] is read as the double 1.0, so it is written back with ".0". The digit
  // string "42" comes back as the number 42.
  const Case cases[] = {
      // Unknown keys are passed over and not written back.
      {R"({"Update":{"table":"t","key":{"column":"id","value":{"type":"Integer","value":1}},"column":"c","value":{"type":"Text","value":"x"},"note":1}})",
       R"({"Update":{"table":"t","key":{"column":"id","value":{"type":"Integer","value":1}},"column":"c","value":{"type":"Text","value":"x"}}})"},
      // Fields in any order; a RowKey as an array, with an extra key in an object.
      {R"({"Delete":{"key":["id",{"type":"Integer","value":1}],"table":"t"}})",
       R"({"Delete":{"table":"t","key":{"column":"id","value":{"type":"Integer","value":1}}}})"},
      {R"({"Delete":{"table":"t","key":{"value":["Text","k"],"extra":[],"column":"id"}}})",
       R"({"Delete":{"table":"t","key":{"column":"id","value":{"type":"Text","value":"k"}}}})"},
      // A key beyond the safe range survives as digits; a safe one comes back a number.
      {R"({"Delete":{"table":"t","key":{"column":"id","value":{"type":"Integer","value":"9007199254740993"}}}})",
       R"({"Delete":{"table":"t","key":{"column":"id","value":{"type":"Integer","value":"9007199254740993"}}}})"},
      {R"({"Delete":{"table":"t","key":{"column":"id","value":{"type":"Integer","value":"42"}}}})",
       R"({"Delete":{"table":"t","key":{"column":"id","value":{"type":"Integer","value":42}}}})"},
      // The lengths of columns and values are the guard's business.
      {R"({"Insert":{"table":"t","columns":["a","b"],"values":[{"type":"Null"}]}})",
       R"({"Insert":{"table":"t","columns":["a","b"],"values":[{"type":"Null"}]}})"},
      // No default, or null, is none.
      {R"({"AddColumn":{"table":"t","column":"d","declared_type":"","not_null":true}})",
       R"({"AddColumn":{"table":"t","column":"d","declared_type":"","not_null":true,"default":null}})"},
      {R"({"AddColumn":{"table":"t","column":"d","declared_type":"","not_null":false,"default":null}})",
       R"({"AddColumn":{"table":"t","column":"d","declared_type":"","not_null":false,"default":null}})"},
      {R"({"AddColumn":{"table":"t","column":"d","declared_type":"","not_null":false,"default":["Real",1]}})",
       R"({"AddColumn":{"table":"t","column":"d","declared_type":"","not_null":false,"default":{"type":"Real","value":1.0}}})"},
      // A new column's flags may be left out, in either form.
      {R"({"CreateTable":{"table":"u","columns":[{"name":"id","declared_type":"INTEGER"}]}})",
       R"({"CreateTable":{"table":"u","columns":[{"name":"id","declared_type":"INTEGER","not_null":false,"primary_key":false}]}})"},
      {R"({"CreateTable":{"table":"u","columns":[["id","INTEGER"],["a","TEXT",true],["b","",false,true]]}})",
       R"({"CreateTable":{"table":"u","columns":[{"name":"id","declared_type":"INTEGER","not_null":false,"primary_key":false},{"name":"a","declared_type":"TEXT","not_null":true,"primary_key":false},{"name":"b","declared_type":"","not_null":false,"primary_key":true}]}})"},
      {R"({"CreateTable":{"table":"u","columns":[{"primary_key":true,"name":"id","declared_type":"INTEGER","x":null}]}})",
       R"({"CreateTable":{"table":"u","columns":[{"name":"id","declared_type":"INTEGER","not_null":false,"primary_key":true}]}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_back(c.json), c.written) << c.json;
}

// Each malformed input must be refused with exactly the given message, and the message names only
// the first fault met.
TEST(ChangeReader, RefusesWithTheFirstFaultMet) {
  // Suffix shared by every unknown-variant refusal, listing the Change kinds in order.
  const std::string variants =
      ", expected one of `Update`, `Insert`, `Delete`, `AddColumn`, `CreateTable`";
  const std::string literal_expected = ", expected adjacently tagged enum Literal";
  // A valid key fragment, spliced into Update cases so that only the field under test is at fault.
  const std::string key1 = R"("key":{"column":"id","value":{"type":"Integer","value":1}})";
  struct Case {
    std::string json;
    std::string error;
  };
  // Keys are met in byte order, and "column" < "key" < "table" < "value". So
  // {"value":{"type":"Text"},"table":7} fails on the table first, and {"key":"id","column":1}
  // fails on the column. Absence is checked only after every present value has been read.
  const Case cases[] = {
      // The shape of the whole.
      {"{}", "invalid value: map, expected map with a single key"},
      {R"({"Update":{},"Delete":{}})", "invalid value: map, expected map with a single key"},
      {"null", "invalid type: null, expected string or map"},
      {"[]", "invalid type: sequence, expected string or map"},
      {"true", "invalid type: boolean `true`, expected string or map"},
      {"5", "invalid type: integer `5`, expected string or map"},
      {R"("Delete")", "invalid type: unit variant, expected struct variant"},
      {R"("Drop")", "unknown variant `Drop`" + variants},
      {R"({"Drop":{}})", "unknown variant `Drop`" + variants},
      {R"({"Drop":5})", "unknown variant `Drop`" + variants},
      {R"({"update":{"table":"t"}})", "unknown variant `update`" + variants},
      {R"({"Delete":["t",["id",{"type":"Integer","value":1}]]})",
       "invalid type: sequence, expected struct variant"},
      {R"({"Delete":null})", "invalid type: null, expected struct variant"},
      {R"({"Delete":"t"})", R"(invalid type: string "t", expected struct variant)"},

      // Values are read before presence is tested, in byte order of their keys.
      {R"({"Update":{"table":5}})", "invalid type: integer `5`, expected a string"},
      {R"({"Update":{"value":5}})", "invalid type: integer `5`" + literal_expected},
      {R"({"Update":{"value":{"type":"Text"},"table":7}})",
       "invalid type: integer `7`, expected a string"},
      {R"({"Update":{"key":"id","column":1}})", "invalid type: integer `1`, expected a string"},
      {R"({"Update":{"table":"t",)" + key1 + R"(,"column":"c"}})", "missing field `value`"},
      {R"({"Update":{"table":"t","column":"c"}})", "missing field `key`"},
      {R"({"Update":{}})", "missing field `table`"},
      {R"({"Update":{"table":"t",)" + key1 + R"(,"column":"c","value":{"type":"Blob"}}})",
       "unknown variant `Blob`, expected one of `Null`, `Integer`, `Real`, `Text`"},
      {R"({"Update":{"table":"t",)" + key1 + R"(,"column":"c","value":null}})",
       "invalid type: null" + literal_expected},

      // RowKey.
      {R"({"Delete":{"table":"t","key":{"column":"id"}}})", "missing field `value`"},
      {R"({"Delete":{"table":"t","key":{}}})", "missing field `column`"},
      {R"({"Delete":{"table":"t","key":{"column":"id","value":null}}})",
       "invalid type: null" + literal_expected},
      {R"({"Delete":{"table":"t","key":["id"]}})",
       "invalid length 1, expected struct RowKey with 2 elements"},
      {R"({"Delete":{"table":"t","key":[]}})",
       "invalid length 0, expected struct RowKey with 2 elements"},
      {R"({"Delete":{"table":"t","key":[5]}})", "invalid type: integer `5`, expected a string"},
      {R"({"Delete":{"table":"t","key":["id",null]}})", "invalid type: null" + literal_expected},
      {R"({"Delete":{"table":"t","key":["id",["Null",null],0]}})",
       "invalid length 3, expected fewer elements in array"},
      {R"({"Delete":{"table":"t","key":"id"}})",
       R"(invalid type: string "id", expected struct RowKey)"},
      {R"({"Delete":{"table":"t","key":{"column":"id","value":{"type":"Integer","value":9007199254740993}}}})",
       "9007199254740993 is too large to send as a number; send its digits in a string"},

      // AddColumn.
      {R"({"AddColumn":{"table":"t","column":"d","declared_type":""}})",
       "missing field `not_null`"},
      {R"({"AddColumn":{"table":"t","column":"d","declared_type":"","not_null":"yes"}})",
       R"(invalid type: string "yes", expected a boolean)"},
      {R"({"AddColumn":{"table":"t","column":"d","declared_type":"","not_null":null}})",
       "invalid type: null, expected a boolean"},
      {R"({"AddColumn":{"table":"t","column":"d","declared_type":"","not_null":0}})",
       "invalid type: integer `0`, expected a boolean"},
      {R"({"AddColumn":{"table":"t","column":"d","declared_type":"","not_null":true,"default":5}})",
       "invalid type: integer `5`" + literal_expected},
      {R"({"AddColumn":{"table":"t","column":"d","declared_type":"","not_null":true,"default":"x"}})",
       R"(invalid type: string "x")" + literal_expected},
      {R"({"AddColumn":{"table":"t","column":"d","declared_type":"","not_null":true,"default":[]}})",
       "invalid length 0" + literal_expected},

      // Insert.
      {R"({"Insert":{"table":"t","columns":["a"],"values":{}}})",
       "invalid type: map, expected a sequence"},
      {R"({"Insert":{"table":"t","columns":"a","values":[]}})",
       R"(invalid type: string "a", expected a sequence)"},
      {R"({"Insert":{"table":"t","columns":["a",1],"values":[]}})",
       "invalid type: integer `1`, expected a string"},
      {R"({"Insert":{"table":"t","columns":["a"],"values":[{"type":"Null"},null]}})",
       "invalid type: null" + literal_expected},
      {R"({"Insert":{"table":"t","columns":["a"]}})", "missing field `values`"},

      // CreateTable and its columns.
      {R"({"CreateTable":{"table":"u","columns":{}}})", "invalid type: map, expected a sequence"},
      {R"({"CreateTable":{"table":"u","columns":["id"]}})",
       R"(invalid type: string "id", expected struct NewColumn)"},
      {R"({"CreateTable":{"table":"u","columns":[null]}})",
       "invalid type: null, expected struct NewColumn"},
      {R"({"CreateTable":{"table":"u","columns":[["id"]]}})",
       "invalid length 1, expected struct NewColumn with 4 elements"},
      {R"({"CreateTable":{"table":"u","columns":[[]]}})",
       "invalid length 0, expected struct NewColumn with 4 elements"},
      {R"({"CreateTable":{"table":"u","columns":[["id",5]]}})",
       "invalid type: integer `5`, expected a string"},
      {R"({"CreateTable":{"table":"u","columns":[["id","X","yes"]]}})",
       R"(invalid type: string "yes", expected a boolean)"},
      {R"({"CreateTable":{"table":"u","columns":[["id","X",true,null]]}})",
       "invalid type: null, expected a boolean"},
      {R"({"CreateTable":{"table":"u","columns":[["id","X",true,false,true]]}})",
       "invalid length 5, expected fewer elements in array"},
      {R"({"CreateTable":{"table":"u","columns":[{"name":"id"}]}})",
       "missing field `declared_type`"},
      {R"({"CreateTable":{"table":"u","columns":[{"declared_type":"X"}]}})",
       "missing field `name`"},
      {R"({"CreateTable":{"table":"u","columns":[{"name":"id","declared_type":"X","not_null":null}]}})",
       "invalid type: null, expected a boolean"},
      {R"({"CreateTable":{"columns":[]}})", "missing field `table`"},
  };
  // outcome adds the "error: " prefix, so each expected message is compared without it.
  for (const auto& c : cases) EXPECT_EQ(read_back(c.json), "error: " + c.error) << c.json;
}

// Calls the record readers directly. Each names its own struct in the refusal, and read_update
// refuses an array as not being a struct variant.
TEST(ChangeReader, RecordReadersRefuseWhatIsNeitherObjectNorArray) {
  EXPECT_EQ(outcome(read_row_key(parsed_change("5"))),
            "error: invalid type: integer `5`, expected struct RowKey");
  EXPECT_EQ(outcome(read_new_column(parsed_change("true"))),
            "error: invalid type: boolean `true`, expected struct NewColumn");
  const auto update = read_update(parsed_change("[]"));
  // Checked first so that update.error() is never read from a success.
  ASSERT_FALSE(update.has_value());
  EXPECT_EQ(update.error(), "invalid type: sequence, expected struct variant");
}

}  // namespace
}  // namespace quillet::wire
