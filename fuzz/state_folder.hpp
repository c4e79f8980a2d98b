#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

// A suite state folder of the fuzz run's own (LOCALAPPDATA points at it), on memory
// where the system has one, removed when the run ends.
struct FuzzStateFolder {
  std::filesystem::path root;
  FuzzStateFolder() {
    namespace fs = std::filesystem;
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "quillet-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    ::setenv("LOCALAPPDATA", pattern.c_str(), 1);
    fs::create_directories(root / "Corvane" / "recent");
  }
  ~FuzzStateFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
  FuzzStateFolder(const FuzzStateFolder&) = delete;
  FuzzStateFolder& operator=(const FuzzStateFolder&) = delete;
};
