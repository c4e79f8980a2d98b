// Staging many cell edits and applying them, through the real dispatcher as the page
// calls it, against the sqlite3 shell running the same statements in one transaction.
//
// For a plain file and for a GeoPackage (whose guard reads the file for every edit
// of a layer) it stages <edits> Updates of distinct cells, one stage_change each, and
// prints the wall time of the call that makes the list 1, 1,000 and <edits> long (the
// median of the nine calls up to there for the longer lists), then applies them all.
// The shell gets a script of the same statements, written out as the preview shows
// them, between BEGIN and COMMIT, on an identical copy of the file; its start-up
// (the same shell on the same file with an empty script) is measured and taken off.
// Usage: staging_bench <work folder> [edits]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support/arguments.hpp"
#include "bench_support/generated_file.hpp"
#include "bench_support/host_calls.hpp"
#include "bench_support/timing.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using bench_support::Clock;
using bench_support::median;
using bench_support::ms_since;

// A table of `rows` rows; for a GeoPackage also the tables its guard reads.
bool make_file(const fs::path& file, long rows, bool geopackage) {
  const bench_support::NewDatabase db(file, "staging_bench");
  if (!db) return false;
  std::string sql =
      "CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT, qty INTEGER, price REAL, geom BLOB);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
      std::to_string(rows) +
      ") INSERT INTO items SELECT i, 'item ' || i, i % 97, i / 7.0, NULL FROM n;";
  if (geopackage) {
    sql +=
        "PRAGMA application_id = 1196444487;"
        "CREATE TABLE gpkg_spatial_ref_sys(srs_name TEXT, srs_id INTEGER PRIMARY KEY,"
        " organization TEXT, organization_coordsys_id INTEGER, definition TEXT);"
        "CREATE TABLE gpkg_contents(table_name TEXT PRIMARY KEY, data_type TEXT, identifier TEXT,"
        " srs_id INTEGER);"
        "CREATE TABLE gpkg_geometry_columns(table_name TEXT, column_name TEXT,"
        " geometry_type_name TEXT, srs_id INTEGER, z INTEGER, m INTEGER);"
        "INSERT INTO gpkg_contents VALUES ('items', 'features', 'items', 0);"
        "INSERT INTO gpkg_geometry_columns VALUES ('items', 'geom', 'POINT', 0, 0, 0);";
  }
  return db.run(sql);
}

// Runs the shell on the file with the script as its standard input; the wall time
// in milliseconds, or a negative number when it fails.
double time_shell(const fs::path& file, const fs::path& script) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, script.c_str(), O_RDONLY, 0);
  std::string shell = "sqlite3", bail = "-bail", path = file.string();
  char* argv[] = {shell.data(), bail.data(), path.data(), nullptr};
  const auto start = Clock::now();
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  const double ms = ms_since(start);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

std::string update_of(long id) {
  return R"({"id":"bench","change":{"Update":{"table":"items","key":{"column":"id","value":{"type":"Integer","value":)" +
         std::to_string(id) + R"(}},"column":"qty","value":{"type":"Integer","value":)" +
         std::to_string(id * 3) + "}}}}";
}

std::string statement_of(long id) {
  return R"(UPDATE "items" SET "qty" = )" + std::to_string(id * 3) + R"( WHERE "id" = )" +
         std::to_string(id) + ";\n";
}

int run(const fs::path& folder, long edits, bool geopackage) {
  const char* kind = geopackage ? "GeoPackage" : "plain file";
  const fs::path ours = folder / (geopackage ? "ours.gpkg" : "ours.db");
  const fs::path theirs = folder / (geopackage ? "shell.gpkg" : "shell.db");
  if (!make_file(ours, edits, geopackage) || !make_file(theirs, edits, geopackage)) return 1;

  std::vector<double> stage_ms;
  stage_ms.reserve(static_cast<std::size_t>(edits));
  double apply_ms = 0;
  std::string applied;
  {
    bench_support::HostCaller caller;
    const auto opened = caller.open(ours, /*editing=*/true);
    if (!opened.ok) {
      std::fprintf(stderr, "staging_bench: %s\n", opened.body.c_str());
      return 1;
    }
    const auto all_start = Clock::now();
    for (long id = 1; id <= edits; ++id) {
      const std::string args = update_of(id);
      const auto start = Clock::now();
      const auto answer = caller.call("stage_change", args);
      stage_ms.push_back(ms_since(start));
      if (!answer.ok) {
        std::fprintf(stderr, "staging_bench: %s\n", answer.body.c_str());
        return 1;
      }
    }
    const double all_ms = ms_since(all_start);
    const auto start = Clock::now();
    const auto answer = caller.call("apply_changes", R"({"id":"bench"})");
    apply_ms = ms_since(start);
    if (!answer.ok) {
      std::fprintf(stderr, "staging_bench: %s\n", answer.body.c_str());
      return 1;
    }
    applied = answer.body;
    std::printf("%s, %ld edits: staging all took %.0f ms\n", kind, edits, all_ms);
  }

  auto at = [&](long n) {
    if (n <= 1) return stage_ms.front();
    const auto end = stage_ms.begin() + n;
    return median(std::vector<double>(end - std::min<long>(9, n), end));
  };
  std::printf("  stage_change per call at 1 staged: %8.3f ms\n", at(1));
  if (edits > 1000) std::printf("  stage_change per call at 1000 staged: %8.3f ms\n", at(1000));
  std::printf("  stage_change per call at %ld staged: %8.3f ms\n", edits, at(edits));

  const fs::path script = folder / "apply.sql";
  const fs::path empty = folder / "empty.sql";
  {
    std::ofstream out(script);
    out << "BEGIN;\n";
    for (long id = 1; id <= edits; ++id) out << statement_of(id);
    out << "COMMIT;\n";
    std::ofstream(empty) << "SELECT 1 WHERE 0;\n";
  }
  // The shell's start-up and a first look at the file, measured alone and taken off.
  std::vector<double> startups;
  for (int i = 0; i < 5; ++i) startups.push_back(time_shell(theirs, empty));
  const double startup = median(startups);
  const double shell_ms = time_shell(theirs, script);
  if (startup < 0 || shell_ms < 0) {
    std::fprintf(stderr, "staging_bench: the sqlite3 shell failed\n");
    return 1;
  }
  const double shell_net = std::max(shell_ms - startup, 0.001);
  std::printf("  apply_changes: %.2f ms, answered %s\n", apply_ms, applied.c_str());
  std::printf("  sqlite3 shell: %.2f ms (%.2f ms of it start-up), %.2f ms net\n", shell_ms, startup,
              shell_net);
  std::printf("  ratio apply_changes / shell: %.2f (net), %.2f (whole)\n", apply_ms / shell_net,
              apply_ms / shell_ms);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* kUsage = "staging_bench <work folder> [edits]";
  if (!bench_support::enough_arguments(argc, 1, kUsage)) return 2;
  const fs::path folder = argv[1];
  const long edits = argc > 2 ? std::max(1L, std::strtol(argv[2], nullptr, 10)) : 10000;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    std::fprintf(stderr, "staging_bench: cannot make %s\n", folder.c_str());
    return 1;
  }
  for (bool geopackage : {false, true}) {
    if (const int rc = run(folder, edits, geopackage); rc != 0) return rc;
  }
  return 0;
}
