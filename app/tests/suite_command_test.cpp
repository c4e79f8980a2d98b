/*
 * Tests the window's commands for settings, the name-in-documents switch, opening web addresses,
 * build information and account calls. Every command goes through the host fixture's call helpers,
 * which return an ok flag and a body. Settings live in a JSON file under XDG_CONFIG_HOME, and the
 * name switch lives in a separate prefs file under LOCALAPPDATA. SetUp deletes both before each
 * test, so every test starts with no stored values.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "db_fixtures.hpp"

namespace quillet {
namespace {

using namespace quillet::testing;
using Json = nlohmann::json;
namespace fs = std::filesystem;

// The one refusal given for a key outside the window's allow list, whether it is read or written.
constexpr const char* kNotForTheWindow = "That setting is not available to the window.";

class SuiteCommands : public HostFixture {
 protected:
  // The file the setting commands read and write, found from the environment at each call just as
  // the commands find it.
  fs::path settings() const {
    return fs::path(std::getenv("XDG_CONFIG_HOME")) / "example.corvane.quillet" / "settings.json";
  }
  fs::path prefs() const {
    return fs::path(std::getenv("LOCALAPPDATA")) / "Corvane" / "prefs.json";
  }
  // Removing the whole folder lets the loop below show that the first command creates it. Removing
  // the prefs file makes the name switch start from its default.
  void SetUp() override {
    fs::remove_all(settings().parent_path());
    fs::remove(prefs());
  }
};

TEST_F(SuiteCommands, SettingsThroughTheAllowLists) {
  struct Step {
    const char* command;
    const char* args;
    bool ok;
    const char* answer;
  };
  // Order matters: each get checks the set before it. Setting null removes a key, so "ui.grid"
  // reads null again and is absent from the file. "ui." is refused although "ui.grid" is allowed,
  // so a bare prefix is not a key. "accountSite" can be read but not written.
  const Step steps[] = {
      {"get_setting", R"({"key": "uiTheme"})", true, "null"},
      {"set_setting", R"({"key": "uiTheme", "value": {"mode": "dark", "size": [1, 2.5]}})", true,
       "null"},
      {"get_setting", R"({"key": "uiTheme"})", true, R"({"mode":"dark","size":[1,2.5]})"},
      {"set_setting", R"({"key": "ui.grid", "value": "x"})", true, "null"},
      {"get_setting", R"({"key": "ui.grid"})", true, R"("x")"},
      {"set_setting", R"({"key": "ui.grid", "value": null})", true, "null"},
      {"get_setting", R"({"key": "ui.grid"})", true, "null"},
      {"get_setting", R"({"key": "accountToken"})", false, kNotForTheWindow},
      {"set_setting", R"({"key": "accountToken", "value": "t"})", false, kNotForTheWindow},
      {"set_setting", R"({"key": "accountSite", "value": "https://a.example"})", false,
       kNotForTheWindow},
      {"set_setting", R"({"key": "ui.", "value": 1})", false, kNotForTheWindow},
      {"get_setting", R"({"key": "accountSite"})", true, "null"},
  };
  for (const auto& s : steps) {
    const auto answer = call(s.command, s.args);
    // Even the first read makes the configuration folder.
    EXPECT_TRUE(fs::is_directory(settings().parent_path())) << s.command;
    EXPECT_EQ(answer.ok, s.ok) << s.command << " " << s.args;
    EXPECT_EQ(answer.body, s.answer) << s.command << " " << s.args;
  }
  // Only uiTheme survives, written with two-space indents and no trailing newline.
  EXPECT_EQ(read_file(settings()),
            "{\n  \"uiTheme\": {\n    \"mode\": \"dark\",\n    \"size\": [\n      1,\n"
            "      2.5\n    ]\n  }\n}");
  // Wrong types and a missing value are refused before anything is written.
  for (const char* args : {R"({"key": 5})", R"({"key": "uiTheme"})", R"({})"}) {
    // The three cases are a key that is not a string, a missing value and no key at all. Each is
    // refused with an argument error.
    const auto refused = error_of("set_setting", args);
    EXPECT_TRUE(refused.starts_with("invalid args `")) << refused;
  }
  EXPECT_TRUE(error_of("get_setting", R"({"key": null})").starts_with("invalid args `key`"));
  // A file written outside the commands can hold account keys, and the window may still read
  // accountSite.
  write_file(settings(), R"({"accountSite": "https://a.example", "accountToken": "t"})");
  EXPECT_EQ(result_of("get_setting", R"({"key": "accountSite"})"), R"("https://a.example")");
}

TEST_F(SuiteCommands, TheNameInDocumentsSwitchAndItsPreview) {
  // With no prefs file the switch reads as on.
  EXPECT_EQ(result_of("name_in_documents_get"), "true");
  // The preview trims the ends and folds each run of white space into one space, so "  Ann \t Lee
  // " becomes "Ann Lee".
  write_file(settings(), R"({"accountName": "  Ann \t Lee "})");
  EXPECT_EQ(result_of("name_in_documents_preview"), R"("Ann Lee")");
  EXPECT_EQ(result_of("name_in_documents_set", R"({"on": false})"), "null");
  EXPECT_EQ(result_of("name_in_documents_get"), "false");
  // The preview tells the name the switch would record, whatever the switch says.
  EXPECT_EQ(result_of("name_in_documents_preview"), R"("Ann Lee")");
  // Only the switch goes to the prefs file; the settings file is left alone.
  EXPECT_EQ(read_file(prefs()), "{\n  \"nameInDocuments\": false\n}");
  EXPECT_TRUE(
      error_of("name_in_documents_set", R"({"on": "yes"})").starts_with("invalid args `on`"));
  EXPECT_EQ(result_of("name_in_documents_set", R"({"on": true})"), "null");
  EXPECT_EQ(result_of("name_in_documents_get"), "true");
}

TEST_F(SuiteCommands, OpenInBrowserRefusesWhatIsNotSecure) {
  // Plain http fails even for localhost. So do credentials in the address and the javascript, file
  // and data schemes. All of them get the same message.
  for (const char* url : {"http://127.0.0.1:1@evil.example/", "javascript:alert(1)",
                          "file:///etc/passwd", "data:text/html,x", "http://localhost:80/"}) {
    EXPECT_EQ(error_of("open_in_browser", Json({{"url", url}}).dump()),
              "Only a secure web address can be opened")
        << url;
  }
}

TEST_F(SuiteCommands, AboutTellsTheBuild) {
  const Json about = Json::parse(result_of("about_info"));
  std::vector<std::string> keys;
  for (const auto& [key, value] : about.items()) keys.push_back(key);
  // The object's keys are read back sorted; the order on the wire is the writer's.
  EXPECT_EQ(keys.size(), 13u);
  EXPECT_EQ(about["app"], "Quillet");
  EXPECT_EQ(about["version"], "0.8.0");
  EXPECT_EQ(about["suiteVersion"], "0.8.0");
  EXPECT_EQ(about["release"], "0.8.0-r19");
  EXPECT_EQ(about["desktop"], "2.11.5");
  EXPECT_TRUE(about["modified"].is_boolean());
  const std::string state = about["gitState"];
  // Commit and build can only be checked when the build could ask git; otherwise gitState starts
  // with "git failed".
  if (!state.starts_with("git failed")) {
    EXPECT_TRUE(std::regex_match(about["commit"].get<std::string>(), std::regex("[0-9a-f]{10}")));
    EXPECT_TRUE(std::regex_match(about["build"].get<std::string>(), std::regex("[1-9][0-9]*")));
  }
  EXPECT_FALSE(about["target"].get<std::string>().empty());
  EXPECT_TRUE(about["profile"] == "release" || about["profile"] == "debug");
}

TEST_F(SuiteCommands, AccountCallsWithoutAnAccountSendNothing) {
  // No token: no request, whatever the site; the answer says so.
  write_file(settings(), R"({"accountSite": "https://unreachable.invalid"})");
  // Status 0 with a null body is the answer for a request never sent.
  EXPECT_EQ(result_of("account_whoami"), R"({"status":0,"body":null})");
  EXPECT_EQ(result_of("account_destinations"), R"({"status":0,"body":null})");
  EXPECT_EQ(result_of("account_sign_out"), "null");
  // The verifier is checked as an argument before the token or site are looked at.
  EXPECT_TRUE(
      error_of("account_exchange", R"({"code": "c"})").starts_with("invalid args `verifier`"));
  write_file(settings(),
             R"({"accountSite": "http://a.example", "accountToken": "t", "accountName": "Ann"})");
  // An http site is refused before anything is sent, even with a token present.
  EXPECT_EQ(error_of("account_exchange", R"({"code": "c", "verifier": "v"})"),
            "The account site is not a secure address, so nothing was sent.");
  EXPECT_EQ(result_of("account_sign_out"), "null");
  // Signing out removes the token and the name but keeps the site.
  EXPECT_EQ(Json::parse(read_file(settings())), Json({{"accountSite", "http://a.example"}}));
}

}  // namespace
}  // namespace quillet
