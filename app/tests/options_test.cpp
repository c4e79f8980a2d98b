#include <gtest/gtest.h>

#include "quillet/run.hpp"

namespace quillet {
namespace {

TEST(Options, WindowAndLoopbackForms) {
  auto window = parse_options({"/data/town.gpkg"});
  ASSERT_TRUE(window);
  EXPECT_FALSE(window->serve);
  EXPECT_EQ(window->files, std::vector<std::string>{"/data/town.gpkg"});

  auto serve = parse_options({"--serve", "--port", "8123", "--scripted-dialogs"});
  ASSERT_TRUE(serve);
  EXPECT_TRUE(serve->serve);
  EXPECT_EQ(serve->port, 8123);
  EXPECT_TRUE(serve->scripted_dialogs);

  auto dashed = parse_options({"--", "--serve"});  // a file that happens to be named --serve
  ASSERT_TRUE(dashed);
  EXPECT_FALSE(dashed->serve);
  EXPECT_EQ(dashed->files, std::vector<std::string>{"--serve"});
}

TEST(Options, RefusesWhatItCannotUse) {
  const std::vector<std::vector<std::string>> bad = {
      {"--serve", "--port"},
      {"--serve", "--port", "65536"},
      {"--serve", "--port", "80x"},
      {"--port", "80"},
      {"--scripted-dialogs"},
      {"--verbose"},
  };
  for (const auto& args : bad) EXPECT_FALSE(parse_options(args)) << args.front();
}

}  // namespace
}  // namespace quillet
