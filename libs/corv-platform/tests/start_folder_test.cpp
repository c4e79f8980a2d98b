#include "corv/platform/start_folder.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "test_support/environment.hpp"
#include "test_support/temp_dir.hpp"

namespace corv::platform {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

TEST(DialogStartFolder, FirstExistingFolderWins) {
  TempDir tmp;
  const fs::path maps = tmp.path() / "maps";
  const fs::path docs = tmp.path() / "Documents";
  const fs::path home = tmp.path();
  fs::create_directories(maps);
  fs::create_directories(docs);
  const fs::path file = tmp.path() / "file.txt";
  std::ofstream(file) << "x";
  const fs::path link = tmp.path() / "link";
  fs::create_directory_symlink(maps, link);

  struct Case {
    std::optional<fs::path> remembered, documents, home, expected;
  };
  const Case cases[] = {
      {maps, docs, home, maps},
      {std::nullopt, docs, home, docs},            // the first dialog of a run
      {tmp.path() / "gone", docs, home, docs},     // a remembered folder deleted since
      {std::nullopt, std::nullopt, home, home},    // no Documents folder
      {file, tmp.path() / "missing", home, home},  // a file is no folder
      {link, docs, home, link},                    // a link to a folder counts
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dialog_start_folder(c.remembered, c.documents, c.home), c.expected);
  }
}

TEST(RememberedFolder, KeepsTheParentOfEachChoice) {
  RememberedFolder folder;
  EXPECT_EQ(folder.get(), std::nullopt);
  folder.remember("/data/maps/town.gpkg");
  EXPECT_EQ(folder.get(), fs::path("/data/maps"));
  folder.remember("/exports/new-file-not-there-yet.csv");  // a save dialog's choice
  EXPECT_EQ(folder.get(), fs::path("/exports"));
  folder.remember("/");  // a bare root leaves it as it was
  EXPECT_EQ(folder.get(), fs::path("/exports"));
}

TEST(UserFolders, HomeComesFromTheEnvironment) {
  TempDir tmp;
  test_support::ScopedEnvironment env;
  env.set("HOME", tmp.path().string());
  EXPECT_EQ(home_folder(), tmp.path());
}

}  // namespace
}  // namespace corv::platform
