/*
 * Tests how a save records who made it and with what. This covers the generator text built from an
 * application's name and version, the person's name from account settings, preferences and the
 * system, and the files those come from. Each table test sets environment variables through
 * ScopedEnvironment, which restores them when it goes out of scope, and uses temporary folders
 * through TempDir. The last test ties these together, rewriting the settings and preferences files
 * between save_stamp calls to show that each call reads them anew.
 */
#include "corv/signin/save_stamp.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "corv/signin/person_name.hpp"
#include "corv/signin/preferences.hpp"
#include "corv/signin/settings.hpp"
#include "test_support/environment.hpp"
#include "test_support/files.hpp"
#include "test_support/temp_dir.hpp"

namespace corv::signin {
namespace {

namespace fs = std::filesystem;
using Name = std::optional<std::string>;
using test_support::ScopedEnvironment;
using test_support::TempDir;
using test_support::write_file;

TEST(Generator, NameAndVersionCleaned) {
  struct Case {
    const char* name;
    const char* version;
    const char* generator;
  };
  // A leading Corv is dropped only before a capital letter. Spaces and characters outside ASCII
  // letters are removed from the name. The version is trimmed and loses the slash, but keeps
  // semantic-version marks. An empty name or version leaves that part out.
  const Case cases[] = {
      {"Quillet", "0.8.0", "Corvane Quillet 0.8.0"},
      {"CorvQuillet", "0.8.0", "Corvane Quillet 0.8.0"},
      {"Corvane", "1.0", "Corvane Corvane 1.0"},  // no capital after the prefix
      {"Corv", "1.0", "Corvane Corv 1.0"},
      {" Quil let ", " 1.0.0-beta.2+build.7 ", "Corvane Quillet 1.0.0-beta.2+build.7"},
      {"Qüillet!", "0.8/0", "Corvane Qillet 0.80"},
      {"Quillet", " ", "Corvane Quillet"},
      {"-- !", "0.8.0", "Corvane"},
      {"", "", "Corvane"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(generator_text(c.name, c.version), c.generator) << c.name << " " << c.version;
  }
}

TEST(PersonName, Normalised) {
  const std::string letters300(300, 'a');
  const std::string accented300 = [] {
    std::string s;
    for (int i = 0; i < 300; ++i) s += "é";
    return s;
  }();
  std::string accented255;
  for (int i = 0; i < 255; ++i) accented255 += "é";
  struct Case {
    std::string text;
    Name name;
  };
  // Whitespace runs and control characters become one space, including the no-break, ideographic
  // and next-line characters, and the ends are trimmed. The cap is 255 characters, not bytes, so
  // 300 two-byte é keep 255. Cutting 254 a plus " bcd" at 255 ends in a space, which is then
  // trimmed.
  const Case cases[] = {
      {"Ann Lee", "Ann Lee"},
      {"  Ann \t\n Lee\r\n", "Ann Lee"},
      {"Ann\u00A0\u3000Lee", "Ann Lee"},
      {std::string("Ann\x01Lee\x7F", 8), "Ann Lee"},
      {"Ann\u0085Lee", "Ann Lee"},
      {" \t ", std::nullopt},
      {"", std::nullopt},
      {letters300, std::string(255, 'a')},
      {accented300, accented255},
      {std::string(254, 'a') + " bcd", std::string(254, 'a')},  // the 255th is a space
      {std::string(253, 'a') + " bcd", std::string(253, 'a') + " b"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalise_user_name(c.text), c.name) << c.text;
}

TEST(PersonName, FromTheAccountSettings) {
  struct Case {
    const char* settings;
    Name name;
  };
  // A non-blank string accountName wins. Next comes accountState.name, then the username up to its
  // @, trimmed. A value of the wrong type counts as absent, and an empty part before the @ gives
  // no name.
  const Case cases[] = {
      {R"({"accountName": "  Ann Lee "})", "Ann Lee"},
      {R"({"accountName": "   ", "accountState": {"name": "Bo"}})", "Bo"},
      {R"({"accountName": 7, "accountState": {"name": "Bo"}})", "Bo"},
      {R"({"accountState": {"name": " ", "username": "cy@example.org"}})", "cy"},
      {R"({"accountState": {"username": " dee "}})", "dee"},
      {R"({"accountState": {"username": "@example.org"}})", std::nullopt},
      {R"({"accountState": {"username": " @example.org"}})", std::nullopt},
      {R"({"accountState": "signed in"})", std::nullopt},
      {R"({"accountState": {"name": ["Bo"]}})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(account_display_name(Settings::parse(c.settings)), c.name) << c.settings;
  }
}

TEST(PersonName, LoginNameFromTheEnvironment) {
  struct Case {
    std::optional<std::string> user;
    std::optional<std::string> logname;
    std::optional<std::string> username;
    Name name;
  };
  // Variables are tried in the order USER, LOGNAME, USERNAME.
  const Case cases[] = {
      {"ann", "bo", "cy", "ann"},
      {" ann ", std::nullopt, std::nullopt, "ann"},
      {"   ", std::nullopt, "cy", std::nullopt},  // a blank USER ends the search
      {std::nullopt, "bo", "cy", "bo"},
      {std::string("\xFF\xFE"), "bo", std::nullopt, "bo"},  // not UTF-8: passed over
      {std::nullopt, std::nullopt, "cy", "cy"},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    ScopedEnvironment env;
    env.set("USER", c.user);
    env.set("LOGNAME", c.logname);
    env.set("USERNAME", c.username);
    EXPECT_EQ(login_name(), c.name) << c.user.value_or("(unset)");
  }
}

TEST(PersonName, TheNameASaveRecords) {
  struct Case {
    bool on;
    Name account;
    SystemNames system;
    Name name;
  };
  // SystemNames holds the login name, then the full name. With the switch off nothing is recorded.
  // Otherwise a non-blank account name is normalised and used, then the full name. The login name
  // is used only when no full name is set at all.
  const Case cases[] = {
      {false, "Ann", {"ann", "Ann Lee"}, std::nullopt},
      {true, "Ann", {"ann", "Ann Lee"}, "Ann"},
      {true, " \t ", {"ann", "Ann  Lee"}, "Ann Lee"},
      {true, std::nullopt, {"ann", "Ann Lee"}, "Ann Lee"},
      {true, std::nullopt, {"ann", " "}, std::nullopt},  // a blank full name: no login name
      {true, std::nullopt, {"ann", std::nullopt}, "ann"},
      {true, std::nullopt, {std::nullopt, std::nullopt}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose_user_name(c.on, c.account, c.system), c.name) << c.account.value_or("-");
  }
  // document_user_name trims the name, and yields nothing when the switch is off.
  EXPECT_EQ(document_user_name(false, "Ann"), std::nullopt);
  EXPECT_EQ(document_user_name(true, "  Ann  "), "Ann");
}

TEST(Preferences, TheSwitchReadsTrueUnlessFalseIsStored) {
  struct Case {
    std::optional<std::string> file;  // none: no file
    bool on;
  };
  // Only a top-level nameInDocuments holding JSON false turns the name off. A string, zero, a
  // nested key, a non-object, broken JSON, an empty file or no file all leave it on.
  const Case cases[] = {
      {std::nullopt, true},
      {R"({"nameInDocuments": false})", false},
      {R"( {"other": 1, "nameInDocuments": false} )", false},
      {R"({"nameInDocuments": true})", true},
      {R"({"nameInDocuments": "false"})", true},
      {R"({"nameInDocuments": 0})", true},
      {R"({"other": {"nameInDocuments": false}})", true},
      {R"([false])", true},
      {R"({"nameInDocuments": false)", true},
      {"", true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    ScopedEnvironment env;
    env.set("LOCALAPPDATA", dir.path().string());
    if (c.file) write_file(dir.path() / "Corvane" / "prefs.json", *c.file);
    EXPECT_EQ(prefs_path(), dir.path() / "Corvane" / "prefs.json");
    EXPECT_EQ(read_name_in_documents(), c.on) << c.file.value_or("(no file)");
  }
  ScopedEnvironment env;
  env.set("LOCALAPPDATA", std::nullopt);
  env.set("XDG_STATE_HOME", std::nullopt);
  env.set("HOME", std::nullopt);
  // With no state variable there is no path, and the switch still reads as on.
  EXPECT_EQ(prefs_path(),
            std::unexpected(std::string("Corvane has no state directory for its preferences")));
  EXPECT_TRUE(read_name_in_documents());
}

TEST(Settings, FoundAndReadWithoutWriting) {
  TempDir dir;
  struct Case {
    std::optional<std::string> config;
    std::optional<std::string> home;
    std::optional<fs::path> file;
  };
  // An absolute XDG_CONFIG_HOME wins, and a relative one is passed over for HOME/.config. With
  // neither there is no file. A missing file reads as an empty object.
  const Case cases[] = {
      {(dir.path() / "config").string(), "/nowhere",
       dir.path() / "config" / "app.id" / "settings.json"},
      {"relative/config", (dir.path() / "home").string(),
       dir.path() / "home" / ".config" / "app.id" / "settings.json"},
      {std::nullopt, (dir.path() / "home").string(),
       dir.path() / "home" / ".config" / "app.id" / "settings.json"},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    ScopedEnvironment env;
    env.set("XDG_CONFIG_HOME", c.config);
    env.set("HOME", c.home);
    EXPECT_EQ(settings_file("app.id"), c.file);
    EXPECT_EQ(read_settings("app.id"), Settings::object());
  }
  // Reading must create nothing, not even the config folder.
  EXPECT_FALSE(fs::exists(dir.path() / "config")) << "reading created the folder";

  struct Read {
    std::string text;
    Settings settings;
  };
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // Member order does not matter to equality. A non-object, truncated text, trailing text and a
  // 100000-deep array all read as an empty object.
  const Read reads[] = {
      {R"({"b": 1, "a": {"x": [true]}})", Settings::parse(R"({"a": {"x": [true]}, "b": 1})")},
      {"[1, 2]", Settings::object()},
      {"{\"a\": ", Settings::object()},
      {"{} trailing", Settings::object()},
      {deep, Settings::object()},
  };
  for (const auto& r : reads) {
    const fs::path file = dir.path() / "settings.json";
    write_file(file, r.text);
    EXPECT_EQ(load_settings(file), r.settings) << r.text.substr(0, 40);
  }
  EXPECT_EQ(load_settings(dir.path() / "absent.json"), Settings::object());
  // Deep nesting elsewhere in the file costs nothing of what is read.
  write_file(dir.path() / "settings.json", R"({"accountName": "Ann", "deep": )" + deep + "}");
  EXPECT_EQ(account_display_name(load_settings(dir.path() / "settings.json")), "Ann");
}

// The first GECOS field of this login's line in /etc/passwd, read without the C library.
Name passwd_full_name() {
  // Only the first line with this user's numeric id counts. Its fifth field is cut at the first
  // comma and trimmed of spaces. If that is blank, nothing is returned without looking further.
  std::ifstream in("/etc/passwd");
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    // Splits at every colon and keeps empty fields, so field 2 is the user id and field 4 the
    // GECOS.
    for (std::size_t colon; (colon = line.find(':', start)) != std::string::npos;
         start = colon + 1) {
      fields.push_back(line.substr(start, colon - start));
    }
    fields.push_back(line.substr(start));
    if (fields.size() >= 5 && fields[2] == std::to_string(::getuid())) {
      std::string gecos = fields[4].substr(0, fields[4].find(','));
      const auto first = gecos.find_first_not_of(' ');
      if (first == std::string::npos) return std::nullopt;
      return gecos.substr(first, gecos.find_last_not_of(' ') - first + 1);
    }
  }
  return std::nullopt;
}

TEST(SaveStamp, MadeAfreshFromSettingsPreferencesAndTheSystem) {
  TempDir dir;
  ScopedEnvironment env;
  env.set("XDG_CONFIG_HOME", (dir.path() / "config").string());
  env.set("LOCALAPPDATA", (dir.path() / "local").string());
  // The settings file lives under the id, example.app, and the version 0.8.0 feeds the generator.
  const Application app{"example.app", "0.8.0"};
  const fs::path settings = dir.path() / "config" / "example.app" / "settings.json";
  const fs::path prefs = dir.path() / "local" / "Corvane" / "prefs.json";

  // Settings alone give the account name, normalised.
  write_file(settings, R"({"accountName": "  Ann \t Lee "})");
  EXPECT_EQ(save_stamp(app, "Quillet").generator, "Corvane Quillet 0.8.0");
  EXPECT_EQ(save_stamp(app, "Quillet").saver, "Ann Lee");

  // Preferences switched off drop the name, even though the account name is still set.
  write_file(prefs, R"({"nameInDocuments": false})");
  EXPECT_EQ(save_stamp(app, "Quillet").saver, std::nullopt);

  write_file(prefs, R"({"nameInDocuments": true})");
  write_file(settings, "{}");
  // Without an account: the full name of this login, as the passwd file has it.
  const Name full_name = passwd_full_name();
  // The test fails unless this login has a non-blank full name in /etc/passwd.
  ASSERT_TRUE(full_name.has_value()) << "the test needs a login with a full name";
  EXPECT_EQ(os_display_name(), full_name);
  EXPECT_EQ(save_stamp(app, "Quillet").saver, normalise_user_name(*full_name));
}

}  // namespace
}  // namespace corv::signin
