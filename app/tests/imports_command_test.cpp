#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db_fixtures.hpp"

namespace quillet {
namespace {

using namespace quillet::testing;

class ImportCommands : public HostFixture {
 protected:
  TempDir dir;

  void SetUp() override {
    const fs::path db = dir.path() / "d.sqlite";
    exec(db, "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT);");
    host.maps.paths.lock().insert("d", db);
    result_of("open_database", R"({"id":"d","editing":true})");
    csv = dir.path() / "in.csv";
    write_file(csv, "Name\nAda\n");
    host.show_dialog = [this](desktop::DialogRequest, desktop::DialogSender sender) {
      sender.send(csv);
    };
  }

  fs::path csv;
};

// plan_import holds the open databases while it files the question; answering the
// question must take the maps in that same order, or the two can wait on each other
// for good. Many rounds of the two at once must all answer.
TEST_F(ImportCommands, AskingAndAnsweringNeverWaitOnEachOther) {
  for (int round = 0; round < 200; ++round) {
    auto asked = start("plan_import", R"({"id":"d","table":"t"})");
    auto answered = start("plan_import_matched", R"({"id":"d","matched":["name"]})");
    for (auto* future : {&asked, &answered}) {
      ASSERT_EQ(future->wait_for(std::chrono::seconds(20)), std::future_status::ready)
          << "round " << round << ": the import commands waited on each other";
    }
    EXPECT_TRUE(asked.get().ok);
    const auto answer = answered.get();
    // Either order of arrival is fine: before the question the answer finds no file.
    if (!answer.ok) {
      EXPECT_EQ(answer.body, "there is no file waiting to be matched");
    }
  }
}

TEST_F(ImportCommands, PoisonedMapsAnswerTheNotOpenSentence) {
  const std::string not_open = "that database is not open, or was not chosen in a file dialog";
  EXPECT_TRUE(call("plan_import", R"({"id":"d","table":"t"})").ok);
  poison(host.maps.imports);
  EXPECT_EQ(error_of("plan_import_matched", R"({"id":"d","matched":["name"]})"), not_open);
  // The held file left with the successful planning; the import could not be held.
  EXPECT_EQ(host.maps.unmatched.lock().find("d"), nullptr);
  EXPECT_EQ(error_of("apply_import", R"({"id":"d"})"), not_open);
  poison(host.maps.unmatched);
  EXPECT_EQ(error_of("plan_import_held_new", R"({"id":"d"})"), not_open);
}

// The names in t, for checking what an import left.
std::vector<std::string> names_in(const fs::path& db) {
  return test_support::column_texts(db, "SELECT name FROM t ORDER BY id");
}

// A file changed between the plan and Apply is refused with a sentence that says so,
// writes nothing, and the plan waits as after any failed write.
TEST_F(ImportCommands, AFileChangedAfterPlanningIsRefused) {
  write_file(csv, "name\nAda\nGrace\n");
  ASSERT_EQ(
      result_of("plan_import", R"({"id":"d","table":"t"})"),
      R"({"sentence":"2 row(s) into t, filling name. Not in the file, so left to the database: id","rows":2,"unfilled":["id"]})");
  write_file(csv, "name\nAda\nGrace\nEdsger\n");
  const std::string changed =
      "in.csv changed after the import was planned, so nothing was imported; plan the import again";
  EXPECT_EQ(error_of("apply_import", R"({"id":"d"})"), changed);
  EXPECT_TRUE(names_in(dir.path() / "d.sqlite").empty());
  EXPECT_EQ(error_of("apply_import", R"({"id":"d"})"), changed) << "the plan waits again";
  // Planned again, it imports the file as it is now.
  ASSERT_TRUE(call("plan_import", R"({"id":"d","table":"t"})").ok);
  EXPECT_EQ(result_of("apply_import", R"({"id":"d"})"), R"("3 row(s) imported into t")");
  EXPECT_EQ(names_in(dir.path() / "d.sqlite"),
            (std::vector<std::string>{"Ada", "Grace", "Edsger"}));
}

// A pipe that has bytes to give is refused at once and nothing waits to be applied.
TEST_F(ImportCommands, APipeWithBytesIsRefused) {
  csv = dir.path() / "pipe.csv";
  ASSERT_EQ(::mkfifo(csv.c_str(), 0600), 0);
  const int writer = ::open(csv.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_EQ(::write(writer, "name\nAda\n", 9), 9);
  EXPECT_EQ(error_of("plan_import", R"({"id":"d","table":"t"})"),
            "pipe.csv could not be read as text: it is not a regular file, and an import reads its "
            "file again when it is applied");
  ::close(writer);
  EXPECT_EQ(error_of("apply_import", R"({"id":"d"})"), "there is no import waiting");
}

// A heading quoted in a sentence or in the matching question shows its first 100
// characters; the table is still made with the whole name.
TEST_F(ImportCommands, LongHeadingsAreShownCut) {
  const std::string long_name(300, 'n');
  const std::string shown = std::string(100, 'n') + "\u2026";
  write_file(csv, long_name + "\n1\n");
  const auto asked = result_of("plan_import", R"({"id":"d","table":"t"})");
  EXPECT_NE(asked.find(R"("csv":[")" + shown + R"("])"), std::string::npos) << asked;
  EXPECT_EQ(asked.find(long_name), std::string::npos);
  EXPECT_EQ(
      result_of("plan_import_held_new", R"({"id":"d"})"),
      R"({"sentence":"A new table in with )" + shown +
          R"( (whole numbers), and 1 row(s). An id column is added so each row can be edited","rows":1,"unfilled":[]})");
  EXPECT_EQ(result_of("apply_import", R"({"id":"d"})"), R"("1 row(s) imported into in")");
}

}  // namespace
}  // namespace quillet
