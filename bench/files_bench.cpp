// Times the plain SQLite copy and the package reader, for bench/files_vs_tools.sh.
//   files_bench copy <database> <folder>   prints "copy_ms vacuum_ms flush_ms": the whole
//                                           copy, then a bare vacuum and the flush of its file
//                                           and folder, timed apart
//   files_bench read <package>              prints "read_ms peak_rss_kb"
//   files_bench workspace <package>         reads it as a workspace; prints "cpu_ms
//                                           peak_rss_kb databases queries"
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "corv/container/package.hpp"
#include "corv/db/file_writes.hpp"
#include "corv/db/open_db.hpp"
#include "corv/db/workspace.hpp"

namespace {

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// Both targets are removed first so every run starts with neither file present; a failed copy or
// vacuum returns 1 with no message.
int copy(const std::filesystem::path& database, const std::filesystem::path& folder) {
  auto db = corv::db::open_file(database, corv::db::OpenMode::Browse);
  if (!db) return std::fprintf(stderr, "%s\n", corv::db::db_error_text(db.error()).c_str()), 1;
  const auto vacuum_target = folder / "vacuum-only.sqlite";
  const auto copy_target = folder / "copy.sqlite";
  std::filesystem::remove(vacuum_target);
  std::filesystem::remove(copy_target);
  auto start = std::chrono::steady_clock::now();
  // copy_ms covers the whole plain copy as one step.
  if (auto c = corv::db::copy_as_plain_sqlite(*db, copy_target); !c) return 1;
  const double copy_ms = ms_since(start);
  start = std::chrono::steady_clock::now();
  // The bare vacuum is timed on its own, then its flush separately below.
  if (auto v = corv::db::vacuum_copy(*db, vacuum_target); !v) return 1;
  const double vacuum_ms = ms_since(start);
  start = std::chrono::steady_clock::now();
  // The vacuum file and then the folder are flushed, so the new directory entry reaches disk too;
  // a path that cannot be opened is skipped, though the time spent still counts in flush_ms.
  for (const auto& path : {vacuum_target, folder}) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      ::fsync(fd);
      ::close(fd);
    }
  }
  const double flush_ms = ms_since(start);
  std::printf("%.1f %.1f %.1f\n", copy_ms, vacuum_ms, flush_ms);
  return 0;
}

int read(const std::string& package) {
  const auto start = std::chrono::steady_clock::now();
  auto contents = corv::container::read_package(package);
  const double read_ms = ms_since(start);
  // The time is taken before the check, and a failed read prints only its error to stderr.
  if (!contents) return std::fprintf(stderr, "%s\n", contents.error().c_str()), 1;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // ru_maxrss is the peak of the whole process so far, which on Linux is in kilobytes.
  std::printf("%.1f %ld\n", read_ms, usage.ru_maxrss);
  return 0;
}

// User plus system time in milliseconds: 1 s and 250000 µs give 1250.
double cpu_ms(const rusage& usage) {
  const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

int workspace(const std::string& package) {
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  // Only CPU time is taken as a difference around the read; the peak memory printed is that of the
  // whole process.
  auto read = corv::db::read_workspace_file(package);
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  if (!read) return std::fprintf(stderr, "%s\n", read.error().c_str()), 1;
  std::printf("%.1f %ld %zu %zu\n", cpu_ms(after) - cpu_ms(before), after.ru_maxrss,
              read->workspace.databases.size(), read->workspace.queries.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A missing mode or a wrong count of arguments for any mode falls through to the usage text and
  // exit code 2.
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "copy" && argc == 4) return copy(argv[2], argv[3]);
  if (mode == "read" && argc == 3) return read(argv[2]);
  if (mode == "workspace" && argc == 3) return workspace(argv[2]);
  std::fprintf(stderr,
               "usage: files_bench copy <database> <folder> | files_bench read <package> | "
               "files_bench workspace <package>\n");
  return 2;
}
