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
    host.show_dialog = [this](desktop::DialogRequest, desktop::DialogSender sender) { sender.send(csv); };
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

}  // namespace
}  // namespace quillet
