/*
 * Checks how the dispatcher decodes each command's JSON arguments before the command body runs. A
 * refused argument must produce one exact error text that names the argument, the command and the
 * decoding fault. Accepted arguments must reach the body, and commands without arguments must
 * ignore their payload. Every call goes through the fixture's real threads, and error_of and
 * result_of also check the answer's ok flag.
 */
#include <gtest/gtest.h>

#include "host_fixture.hpp"

namespace quillet {
namespace {

using namespace quillet::testing;

// One call to make: the command name, the raw payload text, and the whole expected error text; the
// accepting test leaves the error empty.
struct ArgCase {
  const char* command;
  const char* args;
  const char* error;
};

class FrameTest : public HostFixture {};

TEST_F(FrameTest, RefusedArgumentsAnswerTheReadersTexts) {
  // Brackets nested 200 deep, closed again. The list_objects case expects this to be refused the
  // same way as text that is not JSON: as a bytes payload, not as an array.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  // Among the cases, 9223372036854775808 (one past the largest i64) is an invalid integer value.
  // One below the smallest i64, by contrast, is read as a float and printed as
  // -9223372036854776000.0. 1e3 and -0 count as floats even though their values are whole. Keys
  // are case-sensitive, so "Id" leaves id missing. An array payload also leaves id missing.
  const ArgCase cases[] = {
      {"read_rows", R"({"object":"t"})",
       "invalid args `id` for command `read_rows`: command read_rows missing required key id"},
      {"file_facts", "{}",
       "invalid args `id` for command `file_facts`: command file_facts missing required key id"},
      {"read_rows", R"({"id":null,"object":"t","offset":0,"limit":5})",
       "invalid args `id` for command `read_rows`: invalid type: null, expected a string"},
      {"read_rows", R"({"id":5})",
       "invalid args `id` for command `read_rows`: invalid type: integer `5`, expected a string"},
      {"read_rows", R"({"id":"a","object":"t","offset":2.5,"limit":5})",
       "invalid args `offset` for command `read_rows`: invalid type: floating point `2.5`, "
       "expected i64"},
      {"read_rows", R"({"id":"a","object":"t","offset":9223372036854775808,"limit":5})",
       "invalid args `offset` for command `read_rows`: invalid value: integer "
       "`9223372036854775808`, expected i64"},
      {"read_rows", R"({"id":"a","object":"t","offset":-9223372036854775809,"limit":5})",
       "invalid args `offset` for command `read_rows`: invalid type: floating point "
       "`-9223372036854776000.0`, expected i64"},
      {"read_rows", R"({"id":"a","object":"t","offset":1e3,"limit":5})",
       "invalid args `offset` for command `read_rows`: invalid type: floating point `1000.0`, "
       "expected i64"},
      {"read_rows", R"({"id":"a","object":"t","offset":-0,"limit":5})",
       "invalid args `offset` for command `read_rows`: invalid type: floating point `-0.0`, "
       "expected i64"},
      {"read_rows", R"({"id":"a","object":"t","offset":"5","limit":5})",
       "invalid args `offset` for command `read_rows`: invalid type: string \"5\", expected i64"},
      {"read_rows", R"({"Id":"a","object":"t","offset":0,"limit":5})",
       "invalid args `id` for command `read_rows`: command read_rows missing required key id"},
      // Two faults: the earlier argument is named.
      {"read_rows", R"({"object":"t","limit":"x"})",
       "invalid args `id` for command `read_rows`: command read_rows missing required key id"},
      {"read_rows", R"({"id":"a","object":"t","offset":0,"limit":5,"order":5})",
       "invalid args `order` for command `read_rows`: invalid type: integer `5`, expected a "
       "string"},
      {"read_rows", R"({"id":"a","object":"t","offset":0,"limit":5,"descending":"yes"})",
       "invalid args `descending` for command `read_rows`: invalid type: string \"yes\", expected "
       "a boolean"},
      {"read_rows", "[]",
       "invalid args `id` for command `read_rows`: command read_rows missing required key id"},
      {"follow_key", R"({"id":"a","table":"t","column":"c","value":"x","limit":1})",
       "invalid args `value` for command `follow_key`: invalid type: string \"x\", expected "
       "adjacently tagged enum Literal"},
      {"stage_change", R"({"id":"a","change":1})",
       "invalid args `change` for command `stage_change`: invalid type: integer `1`, expected "
       "string or map"},
      {"read_layer", R"({"id":"a","layer":"l","limit":-1})",
       "invalid args `limit` for command `read_layer`: invalid value: integer `-1`, expected "
       "usize"},
      {"read_layer", R"({"id":"a","layer":"l","limit":2.5})",
       "invalid args `limit` for command `read_layer`: invalid type: floating point `2.5`, "
       "expected usize"},
      {"read_layer", R"({"id":"a","layer":"l","maxVertices":"x"})",
       "invalid args `maxVertices` for command `read_layer`: invalid type: string \"x\", expected "
       "usize"},
      {"read_layer", R"({"id":"a","layer":"l","area":[0,0,10]})",
       "invalid args `area` for command `read_layer`: invalid length 3, expected an array of "
       "length 4"},
      {"read_layer", R"({"id":"a","layer":"l","area":[0,0,10,10,0]})",
       "invalid args `area` for command `read_layer`: invalid length 5, expected fewer elements in "
       "array"},
      {"read_layer", R"({"id":"a","layer":"l","area":{}})",
       "invalid args `area` for command `read_layer`: invalid type: map, expected an array of "
       "length 4"},
      {"read_layer", R"({"id":"a","layer":"l","area":[0,"a",1,1]})",
       "invalid args `area` for command `read_layer`: invalid type: string \"a\", expected f64"},
      {"read_layer_values", R"({"id":"a","layer":"l","column":"c","limit":true})",
       "invalid args `limit` for command `read_layer_values`: invalid type: boolean `true`, "
       "expected usize"},
      {"titlebar_set_max_button", R"({"x":1,"y":"2","width":3,"height":4})",
       "invalid args `y` for command `titlebar_set_max_button`: invalid type: string \"2\", "
       "expected f64"},
      {"set_setting", R"({"key":"uiTheme"})",
       "invalid args `value` for command `set_setting`: command set_setting missing required key "
       "value"},
      {"plan_import_matched", R"({"id":"a","matched":{}})",
       "invalid args `matched` for command `plan_import_matched`: invalid type: map, expected a "
       "sequence"},
      {"plan_import_matched", R"({"id":"a","matched":[null,5]})",
       "invalid args `matched` for command `plan_import_matched`: invalid type: integer `5`, "
       "expected a string"},
      {"save_workspace", R"({"queries":5})",
       "invalid args `queries` for command `save_workspace`: invalid type: integer `5`, expected a "
       "sequence"},
      {"export_csv", R"({"id":"a","sql":"select 1","suggested":"x.csv"})",
       "invalid args `wkt` for command `export_csv`: command export_csv missing required key wkt"},
      {"name_in_documents_set", R"({"on":1})",
       "invalid args `on` for command `name_in_documents_set`: invalid type: integer `1`, expected "
       "a boolean"},
      // Text that is not JSON reads as a raw byte payload.
      {"read_rows", "not json",
       "invalid args `id` for command `read_rows`: command read_rows expected a value for key id "
       "but the IPC call used a bytes payload"},
      {"count_rows", "{\"id\":\"\xff\"}",
       "invalid args `id` for command `count_rows`: command count_rows expected a value for key id "
       "but the IPC call used a bytes payload"},
      {"list_objects", deep.c_str(),
       "invalid args `id` for command `list_objects`: command list_objects expected a value for "
       "key id but the IPC call used a bytes payload"},
  };
  // The command and its payload are streamed with each mismatch, so a failing row can be found
  // among the many cases.
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(c.command, c.args), c.error) << c.command << " " << c.args;
  }
}

// The cases show that unknown keys are accepted, including the snake_case max_vertices. They also
// show that null stands for an absent optional argument, and that the extremes of i64 and usize
// are accepted. follow_key takes a two-element tag/value array, and stage_change takes a nested
// map.
TEST_F(FrameTest, AcceptedArgumentsReachTheBody) {
  // Each call names no open database, so every body that runs answers with its own
  // sentence: any answer but an argument error proves the arguments were accepted.
  const ArgCase cases[] = {
      {"read_rows", R"({"id":"a","object":"t","offset":-3,"limit":50,"extra":1})", ""},
      {"read_rows",
       R"({"id":"a","object":"t","offset":0,"limit":9223372036854775807,"order":null,"descending":null})",
       ""},
      {"read_rows",
       R"({"id":"a","object":"t","offset":-9223372036854775808,"limit":5,"order":"c","descending":true})",
       ""},
      {"read_layer",
       R"({"id":"a","layer":"l","limit":0,"maxVertices":18446744073709551615,"area":[0,0.5,1e3,-2]})",
       ""},
      {"read_layer", R"({"id":"a","layer":"l","max_vertices":"ignored","area":null,"limit":null})",
       ""},
      {"follow_key",
       R"({"id":"a","table":"t","column":"c","value":["Integer","9223372036854775807"],"limit":1})",
       ""},
      {"set_setting", R"({"key":"uiTheme","value":null})", ""},
      {"titlebar_set_max_button", R"({"x":1,"y":2.5,"width":-3,"height":1e300})", ""},
      {"plan_import_matched", R"({"id":"a","matched":[null,"b"]})", ""},
      {"stage_change",
       R"({"id":"a","change":{"Delete":{"table":"t","key":["id",{"type":"Integer","value":1}]}}})",
       ""},
  };
  for (const auto& c : cases) {
    // call is used instead of result_of because each body is expected to fail on the unknown
    // database; only an answer starting with the argument-error prefix counts against the case.
    const desktop::Answer answer = call(c.command, c.args);
    EXPECT_FALSE(answer.body.starts_with("invalid args")) << c.args << " -> " << answer.body;
  }
}

// A payload that is not JSON, or that carries keys the command does not take, still yields the
// command's plain result.
TEST_F(FrameTest, CommandsWithoutArgumentsIgnoreThePayload) {
  EXPECT_EQ(result_of("can_update_in_place", "not json at all"), "true");
  EXPECT_EQ(result_of("titlebar_default", R"({"x":1})"), "true");
}

}  // namespace
}  // namespace quillet
