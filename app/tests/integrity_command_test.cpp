/*
 * Runs check_integrity on databases built to be sound or damaged in specific ways. The expected
 * answer is a JSON list of subject/problem findings, and an empty list means nothing was found.
 * Each case also compares the file's bytes before and after, to check that the command writes
 * nothing. Further cases show that a check which cannot run is reported as a finding, and that
 * unknown or missing ids are refused.
 */
#include <string>

#include <gtest/gtest.h>

#include "db_fixtures.hpp"

namespace quillet {
namespace {

using namespace quillet::testing;
namespace fs = std::filesystem;

class CheckIntegrity : public DbCommands {};

TEST_F(CheckIntegrity, AnswersTheFindingsAsAList) {
  struct Case {
    const char* id;
    std::function<void(const fs::path&)> make;
    std::string answer;
  };
  const Case cases[] = {
      {"sound", [](auto& f) { exec(f, "CREATE TABLE t(a); INSERT INTO t VALUES (1);"); }, "[]"},
      {"plain", [](auto& f) { exec(f, std::string(testing::kPlainSql)); },
       R"([{"subject":"orders","problem":"row 13 refers to a row of people that is not there"}])"},
      {"index",
       [](auto& f) {
         // The schema row of by_a is rewritten to index b, while its stored entries still hold a's
         // values, so the check finds row 1 missing from the index.
         exec(f,
              "CREATE TABLE t(a INTEGER, b); CREATE INDEX by_a ON t(a);"
              "INSERT INTO t VALUES (1, 100);"
              "PRAGMA writable_schema=ON;"
              "UPDATE sqlite_master SET sql='CREATE INDEX by_a ON t(b)' WHERE name='by_a';");
       },
       R"([{"subject":"index by_a","problem":"row 1 missing from index by_a"}])"},
      {"unused page",
       [](auto& f) {
         // Dropping u's schema row leaves its page allocated but referenced by nothing, so page 3
         // is reported as never used.
         exec(f,
              "CREATE TABLE t(a); CREATE TABLE u(b); INSERT INTO u VALUES (2);"
              "PRAGMA writable_schema=ON; DELETE FROM sqlite_master WHERE name='u';");
       },
       R"([{"subject":"page 3","problem":"Page 3 is never used"}])"},
  };
  for (const auto& c : cases) {
    const fs::path file = dir / (std::string(c.id) + ".db");
    c.make(file);
    choose(c.id, file);
    open(c.id);
    const std::string before = read_file(file);
    EXPECT_EQ(result_of("check_integrity", std::string(R"({"id":")") + c.id + R"("})"), c.answer)
        << c.id;
    // The file must be byte-for-byte unchanged after the check.
    EXPECT_EQ(read_file(file), before) << c.id;
  }
}

TEST_F(CheckIntegrity, ACheckThatCannotRunIsAFindingNotAFailure) {
  const fs::path file = dir / "damaged.db";
  exec(file, "CREATE TABLE t(a);");
  // Opening reads the schema, so spoil the file only after it is open.
  choose("d", file);
  open("d");
  std::string bytes = read_file(file);
  // The page size and, so the connection reads page 1 again, the change counter.
  bytes.replace(16, 12, std::string(12, '\xEE'));
  write_file(file, bytes);
  // The SQLite error text is carried inside a finding with subject file, and the call still
  // succeeds.
  EXPECT_EQ(
      result_of("check_integrity", R"({"id":"d"})"),
      R"([{"subject":"file","problem":"SQLite could not finish checking it: file is not a database"}])");
}

TEST_F(CheckIntegrity, AnIdThatIsNotOpen) {
  // An id that was never opened gets the not-open sentence, while a payload without id fails
  // earlier, in argument decoding.
  EXPECT_EQ(error_of("check_integrity", R"({"id":"nobody"})"), std::string(kNotOpen));
  EXPECT_EQ(error_of("check_integrity", "{}"),
            "invalid args `id` for command `check_integrity`: command check_integrity missing "
            "required key id");
}

}  // namespace
}  // namespace quillet
