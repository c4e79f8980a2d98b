/*
 * Tests the workspace record and its package file. workspace_json writes the database paths and
 * saved queries as indented JSON, and read_workspace_json reads it back strictly, with messages
 * that give the line and column. workspace_manifest builds the save metadata from a seconds text.
 * write_workspace_file and read_workspace_file keep the record as data/workspace.json inside a zip
 * package. The file tests check that reading streams the record: other parts and unknown members
 * cost no memory, and where the record's pieces end does not change the result.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "corv/db/workspace.hpp"
#include "db_test_support.hpp"
#include "test_support/memory.hpp"
#include "test_support/zip_builder.hpp"

namespace corv::db {
namespace {

using namespace corv::db::testing;

TEST(WorkspaceRecord, IsWrittenPrettyWithOnlyTheEscapesJsonNeeds) {
  EXPECT_EQ(workspace_json({}), "{\n  \"databases\": [],\n  \"queries\": []\n}");
  const Workspace w{{"C:\\data\\a.sqlite", "/home/ann/b.db"},
                    {{"Caf\xC3\xA9", "SELECT 1;\n\t\x01"}}};
  EXPECT_EQ(workspace_json(w),
            "{\n  \"databases\": [\n    \"C:\\\\data\\\\a.sqlite\",\n    \"/home/ann/b.db\"\n  ],\n"
            "  \"queries\": [\n    {\n      \"title\": \"Caf\xC3\xA9\",\n      \"sql\": \"SELECT "
            "1;\\n\\t\\u0001\"\n"
            "    }\n  ]\n}");
  EXPECT_EQ(read_workspace_json(workspace_json(w)).value(), w);
}

TEST(WorkspaceRecord, ReadsLikeAStrictTypedReader) {
  const Workspace empty;
  const Workspace one{{"a.db"}, {{"t", "s"}}};
  struct Good {
    const char* text;
    Workspace want;
  };
  const Good good[] = {
      {R"({"queries": [], "databases": []})", empty},
      {R"( {"databases": ["a.db"], "version": 2, "extra": {"x": [1, null, true]}, "queries": [{"sql": "s", "title": "t", "n": 1}]} )",
       one},
      {"[[], []]", empty},
      {R"([["a.db"], [["t", "s"]]])", one},
      {"\t\r\n{\"databases\":[\"a.db\"],\"queries\":[{\"title\":\"t\",\"sql\":\"s\"}]}\n", one},
      {R"({"databases": ["\u00e9\ud83d\ude00"], "queries": []})",
       Workspace{{"\xC3\xA9\xF0\x9F\x98\x80"}, {}}},
  };
  for (const auto& g : good) {
    auto read = read_workspace_json(g.text);
    ASSERT_TRUE(read.has_value()) << g.text << ": " << read.error();
    EXPECT_EQ(*read, g.want) << g.text;
  }
  // The column marks where reading stopped. For the duplicate field it is 29, the closing quote of
  // the second "databases" key. In the recursion case, 128 nested brackets are allowed and the
  // 129th fails. Empty input reports column 0.
  struct Bad {
    std::string text;
    const char* message;  // the whole message, position included
  };
  const Bad bad[] = {
      {R"({"databases": [], "databases": []})", "duplicate field `databases` at line 1 column 29"},
      {"[[]]", "invalid length 1, expected struct Workspace with 2 elements at line 1 column 4"},
      {"[]", "invalid length 0, expected struct Workspace with 2 elements at line 1 column 2"},
      {"[[], [], []]", "trailing characters at line 1 column 8"},
      {R"({"databases": ["a", 5], "queries": []})",
       "invalid type: integer `5`, expected a string at line 1 column 21"},
      {R"({"databases": "a", "queries": []})",
       "invalid type: string \"a\", expected a sequence at line 1 column 17"},
      {R"({"databases": [], "queries": [{"title": "t"}]})",
       "missing field `sql` at line 1 column 44"},
      {R"({"databases": [], "queries": [{"title": 1.5, "sql": ""}]})",
       "invalid type: floating point `1.5`, expected a string at line 1 column 43"},
      {R"({"databases": []})", "missing field `queries` at line 1 column 17"},
      {R"({"queries": []})", "missing field `databases` at line 1 column 15"},
      {"true", "invalid type: boolean `true`, expected struct Workspace at line 1 column 4"},
      {"null", "invalid type: null, expected struct Workspace at line 1 column 4"},
      {"[[], []] {}", "trailing characters at line 1 column 10"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{\n  \"databases\": [", "EOF while parsing a list at line 2 column 16"},
      {"{\"databases\" []", "expected `:` at line 1 column 14"},
      {"{databases: []}", "key must be a string at line 1 column 2"},
      {"{\"databases\": [] \"queries\": []}", "expected `,` or `}` at line 1 column 18"},
      {"{\"databases\": [\"\\q\"], \"queries\": []}", "invalid escape at line 1 column 18"},
      {"{\"databases\": [\"a\x01\"], \"queries\": []}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 18"},
      {"{\"databases\": [x], \"queries\": []}", "expected value at line 1 column 16"},
      {std::string(200, '[') + std::string(200, ']'),
       "recursion limit exceeded at line 1 column 129"},
  };
  for (const auto& b : bad) {
    auto read = read_workspace_json(b.text);
    ASSERT_FALSE(read.has_value()) << b.text;
    EXPECT_EQ(read.error(), b.message) << b.text;
  }
}

// The same moment appears as the raw seconds text (saved), as UTC text (modified) and under
// lastSaved. Keys come out sorted because nlohmann::json keeps objects ordered. The saver name is
// kept verbatim, " Ann " included, and is left out when it holds only spaces.
TEST(WorkspaceManifest, HoldsOneMomentThreeWays) {
  const auto m = workspace_manifest("1740819600", "Corvane Quillet 0.8.0", " Ann ");
  EXPECT_EQ(
      m.dump(),
      R"({"application":"Quillet","generator":"Corvane Quillet 0.8.0","lastSaved":{"at":"2025-03-01T09:00:00Z","by":" Ann "},)"
      R"("modified":"2025-03-01T09:00:00Z","saved":"1740819600","type":"workspace","version":1})");
  EXPECT_FALSE(workspace_manifest("1", "g", "   ")["lastSaved"].contains("by"));
  // Leading and trailing spaces and a sign are accepted, so " +0 " reads as the epoch and "-1" as
  // one second before it.
  EXPECT_EQ(workspace_manifest(" +0 ", "g", std::nullopt)["modified"], "1970-01-01T00:00:00Z");
  EXPECT_EQ(workspace_manifest("-1", "g", std::nullopt)["modified"], "1969-12-31T23:59:59Z");
  const std::regex now(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)");
  // Text that does not read as seconds, whether empty, a lone sign, letters or too large, is kept
  // verbatim as saved. The modified and lastSaved times then come from the current clock instead.
  for (const char* saved : {"", "-", "+", "12a", "99999999999999999999", "+-1"}) {
    const auto manifest = workspace_manifest(saved, "g", std::nullopt);
    EXPECT_EQ(manifest["saved"], saved);
    EXPECT_TRUE(std::regex_match(manifest["modified"].get<std::string>(), now)) << saved;
    EXPECT_NE(manifest["modified"], "1970-01-01T00:00:00Z") << saved;
    EXPECT_EQ(manifest["lastSaved"]["at"], manifest["modified"]);
  }
  nlohmann::json not_object = nlohmann::json::array();
  // A stamp is added only to a JSON object, so an array comes back unchanged.
  add_save_stamp(not_object, "g", "s", "m");
  EXPECT_EQ(not_object, nlohmann::json::array());
}

TEST(WorkspaceFile, WritesAndReadsBackAndTellsWhatIsMissing) {
  TempDir dir;
  const fs::path file = dir / "w.quil";
  const std::vector<SavedQuery> queries = {{"same", "SELECT 1"}, {"same", "SELECT 1"}, {"", ""}};
  // The path holding the U+FFFD replacement bytes is dropped and counted, leaving two. Duplicate
  // and empty queries are stored as given.
  auto written = write_workspace_file(file.string(), {"/a.db", "/b\xEF\xBF\xBD.db", "/c.db"},
                                      queries, "1740819600", "Corvane Quillet 0.8.0", std::nullopt);
  ASSERT_TRUE(written.has_value()) << written.error();
  EXPECT_EQ(written->databases, 2u);
  EXPECT_EQ(written->dropped_paths, 1u);
  auto read = read_workspace_file(file.string());
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->workspace, (Workspace{{"/a.db", "/c.db"}, queries}));
  EXPECT_FALSE(read->problem.has_value());

  // Once the file is no zip, reading fails outright with a prefixed i/o error rather than
  // reporting a problem.
  test_support::write_file(file, "not a zip at all, but long enough to look");
  EXPECT_TRUE(
      read_workspace_file(file.string()).error().starts_with("not a document: i/o error: "));
}

TEST(WorkspaceFile, OnlyTheRecordIsHeldWhateverElseThePackageCarries) {
  using namespace corv::container::testing;
  TempDir dir;
  const fs::path file = dir / "w.quil";
  const std::string record = R"({"databases": ["/a.db"], "queries": []})";
  // 200ull << 20 is 200 MiB of deflated zeros beside the record. Peak memory growth under 16 MiB
  // shows that the extra part is never inflated into memory.
  test_support::write_file(file, build_zip({stored("mimetype", "application/vnd.corvane.quillet"),
                                            stored("data/workspace.json", record),
                                            deflated_zeros("media/extra.bin", 200ull << 20)}));
  const test_support::PeakGrowth growth;
  const auto read = read_workspace_file(file.string());
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_LT(growth.bytes(), 16 * test_support::kMiB) << "the 200 MB part was held";
  EXPECT_EQ(read->workspace, (Workspace{{"/a.db"}, {}}));
}

// A record may carry members of its own beside the two it is read for; they are read
// past as they unpack, never built, kept or answered.
TEST(WorkspaceFile, MembersTheRecordDoesNotKnowCostNeitherMemoryNorAnAnswer) {
  using namespace corv::container::testing;
  TempDir dir;
  const fs::path file = dir / "w.quil";
  // 500ull << 20 is 524288000 bytes of 'n' inside an unknown "notes" string. Deflate shrinks the
  // repetition so the package stays under 1 MiB. Staying under 100 MiB while reading shows the
  // string is read past, not built.
  constexpr std::uint64_t kFill = 500ull << 20;
  test_support::write_file(
      file, build_zip({stored("mimetype", "application/vnd.corvane.quillet"),
                       deflated_filled("data/workspace.json",
                                       R"({"databases": ["/a.db"], "notes": ")", kFill, 'n',
                                       R"(", "queries": [{"title": "t", "sql": "s", "more": 1e3}],)"
                                       R"( "later": [{"x": -12}, "\u00e9\ud83d\ude00", null]})")}));
  ASSERT_LT(fs::file_size(file), 1u << 20) << "the package itself is small";
  const test_support::PeakGrowth growth;
  const auto read = read_workspace_file(file.string());
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_LT(growth.bytes(), 100 * test_support::kMiB) << "the 500 MB record was held";
  EXPECT_EQ(read->workspace, (Workspace{{"/a.db"}, {{"t", "s"}}}));
  EXPECT_FALSE(read->problem.has_value());
}

// The record arrives in pieces: what reads across the seams between them (a sequence
// of UTF-8, an escape, a number, a key) reads as it does in one piece.
TEST(WorkspaceFile, ARecordReadsTheSameWhereverItsPiecesEnd) {
  using namespace corv::container::testing;
  TempDir dir;
  const fs::path file = dir / "w.quil";
  const auto read_record = [&](const std::string& record) {
    test_support::write_file(file, build_zip({deflated("data/workspace.json", record)}));
    return read_workspace_file(file.string());
  };
  // Past the first piece, so what follows crosses a seam at each offset tried.
  const std::string pad = "{\"pad\": \"" + std::string((64 << 10) - 44, 'p') + "\", ";
  const std::string tails[] = {
      "\"databases\": [\"/caf\\u00e9/\xC3\xA9\xF0\x9F\x98\x80.db\"], \"queries\": []}",
      "\"databases\": [\"/bad-\xFF\xE2\x80.db\"], \"queries\": []}",
  };
  for (const auto& tail : tails) {
    const auto whole = read_record("{" + tail);
    ASSERT_TRUE(whole.has_value()) << whole.error();
    ASSERT_FALSE(whole->problem.has_value()) << *whole->problem;
    ASSERT_EQ(whole->workspace.databases.size(), 1u);
    for (std::size_t shift = 0; shift < 32; ++shift) {
      const auto pieces = read_record(std::string(shift, ' ') + pad + tail);
      ASSERT_TRUE(pieces.has_value()) << pieces.error();
      EXPECT_EQ(pieces->problem, std::nullopt) << shift;
      EXPECT_EQ(pieces->workspace, whole->workspace) << shift;
    }
  }
  // A number where a list belongs is a type error. The read still succeeds, carrying the problem
  // beside the workspace. The problem wraps the very message, column included, that
  // read_workspace_json gives for the same text in one piece.
  const std::string wrong = "\"databases\": 12345678901234567890123, \"queries\": []}";
  for (std::size_t shift = 0; shift < 32; ++shift) {
    const std::string record = std::string(shift, ' ') + pad + wrong;
    const auto pieces = read_record(record);
    ASSERT_TRUE(pieces.has_value()) << pieces.error();
    EXPECT_EQ(pieces->problem,
              "the workspace could not be read: " + read_workspace_json(record).error())
        << shift;
  }
}

// Two parts with the same name are refused at the package level, before either record is read.
TEST(WorkspaceFile, ARecordGivenTwiceIsRefused) {
  using namespace corv::container::testing;
  TempDir dir;
  const fs::path file = dir / "w.quil";
  test_support::write_file(
      file,
      build_zip({stored("data/workspace.json", R"({"databases": ["/a.db"], "queries": []})"),
                 stored("data/workspace.json", R"({"databases": ["/b.db"], "queries": []})")}));
  EXPECT_EQ(
      read_workspace_file(file.string()),
      std::unexpected(std::string(
          "not a document: invalid Zip archive: the part data/workspace.json is listed twice")));
}

}  // namespace
}  // namespace corv::db
