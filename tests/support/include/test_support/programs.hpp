#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace test_support {

// Runs a program with an argument vector (never through a shell), its standard output
// going to `out` when given; the exit status, or -1.
inline int run_program(const std::vector<std::string>& argv,
                       const std::filesystem::path* out = nullptr) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out) {
    posix_spawn_file_actions_addopen(&actions, 1, out->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether an executable of that name is in one of PATH's folders.
inline bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const std::filesystem::path candidate = std::filesystem::path(rest.substr(0, colon)) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

// Writes one layer of a GeoPackage with GDAL's ogr2ogr from a CSV file whose geometry is
// WKT in a column named WKT, which is not kept as an attribute. `options` come after
// ogr2ogr's own (such as "-a_srs", "EPSG:4326", "-nlt", "POINT"); with `add` the layer
// goes into the existing file. The exit status, or -1.
inline int ogr2ogr_csv_layer(const std::filesystem::path& gpkg, const std::filesystem::path& csv,
                             const std::string& layer, const std::vector<std::string>& options,
                             bool add = false) {
  std::vector<std::string> argv = {"ogr2ogr", "-q"};
  if (add) argv.push_back("-update");
  argv.insert(argv.end(),
              {"-f", "GPKG", gpkg.string(), csv.string(), "-oo", "GEOM_POSSIBLE_NAMES=WKT", "-oo",
               "KEEP_GEOM_COLUMNS=NO", "-nln", layer});
  argv.insert(argv.end(), options.begin(), options.end());
  return run_program(argv);
}

}  // namespace test_support
