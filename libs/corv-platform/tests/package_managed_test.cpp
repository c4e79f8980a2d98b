/*
 * Checks is_package_managed against a table of environment values and real marker paths in a
 * temporary folder: a folder, an empty file, an absent path, a dangling link and a path below a
 * file.
 */
#include "corv/platform/package_managed.hpp"

#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/temp_dir.hpp"

namespace corv::platform {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

TEST(PackageManaged, TheEnvironmentSaysExactlyOneElseAMarkerDecides) {
  TempDir tmp;
  const fs::path folder = tmp.path() / "share-marker";
  const fs::path file = tmp.path() / "etc-marker";
  const fs::path absent = tmp.path() / "absent";
  const fs::path dangling = tmp.path() / "dangling";
  fs::create_directory(folder);
  std::ofstream(file) << "";
  // The link points at absent, which is never created, so it dangles.
  fs::create_symlink(absent, dangling);
  struct Case {
    std::optional<std::string> env;
    std::vector<fs::path> markers;
    bool expected;
  };
  // Only exactly "1" decides from the environment; "true", " 1", "0" and "" all fall through to
  // the markers. A path below a file is an error rather than a plain absence, and it still does
  // not count.
  const Case cases[] = {
      {"1", {absent}, true},
      {"true", {absent}, false},
      {" 1", {absent}, false},
      {"0", {absent}, false},
      {"", {absent}, false},
      {std::nullopt, {folder, absent}, true},  // an empty folder counts
      {std::nullopt, {absent, file}, true},
      {"0", {absent, file}, true},  // another value falls through to the markers
      {std::nullopt, {absent, dangling}, false},
      {std::nullopt, {file / "below-a-file"}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_package_managed(c.env, c.markers), c.expected) << c.env.value_or("<unset>");
  }
}

}  // namespace
}  // namespace corv::platform
