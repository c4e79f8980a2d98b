#include "corv/signin/web_address.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "test_support/environment.hpp"
#include "test_support/files.hpp"
#include "test_support/temp_dir.hpp"

namespace corv::signin {
namespace {

namespace fs = std::filesystem;

TEST(WebAddress, OnlySecureAndLoopbackAddressesPass) {
  struct Case {
    std::string text;
    std::optional<std::string> opened;
  };
  const Case cases[] = {
      {"https://corvane.example/download", "https://corvane.example/download"},
      {"  https://corvane.example \t\n", "https://corvane.example"},
      {"\u00A0https://a.example\u3000", "https://a.example"},
      {"https://", "https://"},
      {"http://127.0.0.1:8080/sign-in?x=1", "http://127.0.0.1:8080/sign-in?x=1"},
      {"http://127.0.0.1:1", "http://127.0.0.1:1"},
      {"http://127.0.0.1:1#top", "http://127.0.0.1:1#top"},
      {"http://127.0.0.1:1@evil.example/", std::nullopt},
      {"http://127.0.0.1:@evil.example/", std::nullopt},
      {"http://127.0.0.1:/", std::nullopt},
      {"http://127.0.0.1:", std::nullopt},
      {"http://127.0.0.1/", std::nullopt},
      {"http://localhost:8080/", std::nullopt},
      {"http://corvane.example/", std::nullopt},
      {"HTTPS://corvane.example/", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"data:text/html,hi", std::nullopt},
      {"mailto:ann@corvane.example", std::nullopt},
      {"--help https://a.example", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(secure_web_address(c.text), c.opened) << c.text;
}

struct Opener : ::testing::Test {
  test_support::TempDir dir;
  test_support::ScopedEnvironment env;
  // Initialized from dir, which is declared first, so this member order matters.
  fs::path record = dir / "opened.txt";

  // A stand-in for the desktop's opener, first on PATH, that records its arguments.
  void SetUp() override {
    const fs::path bin = dir / "bin";
    test_support::write_file(
        bin / "xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                              record.string() + ".part\"\nmv \"" + record.string() + ".part\" \"" +
                              record.string() + "\"\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    // Prepending keeps the rest of PATH available for the script's own mv.
    env.set("PATH", bin.string() + ":" + std::getenv("PATH"));
  }

  // The arguments the opener was given, once it has written them.
  std::string recorded() {
    // The opener runs in its own process and may finish after open_secure_url returns, hence the
    // polling with a generous deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(record) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return test_support::read_file(record);
  }
};

TEST_F(Opener, GetsTheTrimmedAddressAsItsOneArgument) {
  // Spaces, ';' and '$(...)' inside the address must reach the opener literally, and the absent x
  // file shows that no shell interpreted them.
  ASSERT_TRUE(open_secure_url("  https://corvane.example/a b;$(touch x)  "));
  EXPECT_EQ(recorded(), "https://corvane.example/a b;$(touch x)\n");
  EXPECT_FALSE(fs::exists(dir / "x"));
}

TEST_F(Opener, RefusedAddressesStartNothing) {
  EXPECT_EQ(open_secure_url("http://127.0.0.1:1@evil.example/"),
            std::unexpected(std::string("Only a secure web address can be opened")));
  EXPECT_EQ(open_secure_url("file:///etc/passwd"),
            std::unexpected(std::string("Only a secure web address can be opened")));
  // The opener runs for an accepted address; had a refused one started it, it would
  // have written its record first.
  ASSERT_TRUE(open_secure_url("https://a.example"));
  EXPECT_EQ(recorded(), "https://a.example\n");
}

TEST_F(Opener, AMissingOpenerIsSaid) {
  // PATH names a folder that does not exist, so no xdg-open can be started.
  env.set("PATH", (dir / "empty").string());
  const auto failed = open_secure_url("https://a.example");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Could not open the browser: ")) << failed.error();
}

}  // namespace
}  // namespace corv::signin
