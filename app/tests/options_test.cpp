/*
 * Tests parse_options, which turns a list of argument strings into either an options value (serve,
 * port, scripted_dialogs, help, version and the files to open) or an error sentence the tests
 * compare word for word. Each test checks one rule: plain arguments are files, "--" ends option
 * reading, a port may follow as "=value" or as the next argument, help and version end the reading
 * early, and misused options are refused.
 */
#include <gtest/gtest.h>

#include "quillet/run.hpp"

namespace quillet {
namespace {

TEST(Options, WindowAndLoopbackForms) {
  auto window = parse_options({"/data/town.gpkg"});
  ASSERT_TRUE(window);
  EXPECT_FALSE(window->serve);
  EXPECT_EQ(window->files, std::vector<std::string>{"/data/town.gpkg"});

  // A port is only accepted together with --serve; without it the result is an error (see
  // RefusesWhatItCannotUse).
  auto serve = parse_options({"--serve", "--port", "8123", "--scripted-dialogs"});
  ASSERT_TRUE(serve);
  EXPECT_TRUE(serve->serve);
  EXPECT_EQ(serve->port, 8123);
  EXPECT_TRUE(serve->scripted_dialogs);

  // Everything after "--" is taken as a file, so neither --serve nor -h is set here.
  auto dashed = parse_options({"--", "--serve", "-h"});  // files that happen to look like options
  ASSERT_TRUE(dashed);
  EXPECT_FALSE(dashed->serve);
  EXPECT_FALSE(dashed->help);
  EXPECT_EQ(dashed->files, (std::vector<std::string>{"--serve", "-h"}));
}

TEST(Options, PortWithEqualsIsThePortAsNextArgument) {
  struct Case {
    std::vector<std::string> args;
    std::uint16_t port;
    std::vector<std::string> files;
  };
  // The third case shows that "--" also protects a later "--port=1", which stays a file and leaves
  // the port at 65535.
  const std::vector<Case> cases = {
      {{"--serve", "--port=8123"}, 8123, {}},
      {{"--port=0", "--serve", "a.quil"}, 0, {"a.quil"}},
      {{"--serve", "--port=65535", "--", "--port=1"}, 65535, {"--port=1"}},
      {{"--serve", "--port", "7", "b.db"}, 7, {"b.db"}},
  };
  for (const auto& c : cases) {
    auto options = parse_options(c.args);
    // Each case has at least two arguments, so args[1] is always there to label a failure.
    ASSERT_TRUE(options) << c.args[1] << ": " << options.error();
    EXPECT_TRUE(options->serve);
    EXPECT_EQ(options->port, c.port) << c.args[1];
    EXPECT_EQ(options->files, c.files) << c.args[1];
  }
}

// The last two cases pass only because reading stops at help: "--bogus" and a "--port" with no
// number after it are never looked at.
TEST(Options, HelpAndVersionStopReadingTheRest) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"-h"}, {"a.db", "--help", "--bogus"}, {"--serve", "-h", "--port"}}) {
    auto options = parse_options(args);
    ASSERT_TRUE(options) << args.front();
    EXPECT_TRUE(options->help) << args.front();
    EXPECT_FALSE(options->version);
  }
  auto version = parse_options({"--version", "--bogus"});
  ASSERT_TRUE(version);
  EXPECT_TRUE(version->version);
  EXPECT_FALSE(version->help);
}

TEST(Options, RefusesWhatItCannotUse) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // The first two cases differ: a missing next argument gives the short sentence, while an empty
  // "=" value gets the range sentence ending in nothing.
  const std::vector<Case> cases = {
      {{"--serve", "--port"}, "--port needs a number"},
      {{"--serve", "--port="}, "--port needs a number from 0 to 65535, not "},
      {{"--serve", "--port", "65536"}, "--port needs a number from 0 to 65535, not 65536"},
      {{"--serve", "--port=80x"}, "--port needs a number from 0 to 65535, not 80x"},
      {{"--serve", "--port", "-1"}, "--port needs a number from 0 to 65535, not -1"},
      {{"--port", "80"}, "--port and --scripted-dialogs go with --serve"},
      {{"--port=80"}, "--port and --scripted-dialogs go with --serve"},
      {{"--scripted-dialogs"}, "--port and --scripted-dialogs go with --serve"},
      // Anything that starts with "-" and is no option is refused, never opened as a file.
      {{"--verbose"}, "unknown option --verbose"},
      {{"-x", "a.db"}, "unknown option -x"},
      {{"-"}, "unknown option -"},
      {{"-help"}, "unknown option -help"},
      {{"--serve", "-p", "80"}, "unknown option -p"},
      {{"--help=yes"}, "--help takes no value"},
      {{"--serve=1"}, "--serve takes no value"},
  };
  // Every case must fail, and its error must match the expected sentence exactly.
  for (const auto& c : cases) {
    auto options = parse_options(c.args);
    ASSERT_FALSE(options) << c.args.front();
    EXPECT_EQ(options.error(), c.error);
  }
}

}  // namespace
}  // namespace quillet
