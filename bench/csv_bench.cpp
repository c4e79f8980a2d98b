// One CSV import and one export of the same table, timed. The import goes through the
// dispatcher as the page calls it (plan_import with the file as the dialog's answer,
// then apply_import) and its memory figure is how far the process's peak grew past its
// size before planning; the export's is the process's peak. Usage:
//   csv_bench import <file.csv> <db> <table>   (the table exists with its declared types)
//   csv_bench export <db> <table> <out.csv>
// Prints "milliseconds memory_kib".
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include <fcntl.h>

#include "bench_support/host_calls.hpp"
#include "corv/db/csv_export.hpp"
#include "corv/db/csv_import.hpp"
#include "corv/db/open_db.hpp"
#include "corv/db/quote.hpp"

namespace {

long peak_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A figure of /proc/self/status, in KiB.
long status_kib(std::string_view key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(key)) return std::stol(line.substr(key.size() + 1));
  }
  return 0;
}

int fail(const std::string& text) {
  std::fprintf(stderr, "csv_bench: %s\n", text.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5)
    return fail("usage: csv_bench import <csv> <db> <table> | export <db> <table> <out>");
  const std::string mode = argv[1];
  const auto started = std::chrono::steady_clock::now();
  long peak = 0;
  if (mode == "import") {
    bench_support::HostCaller caller;
    if (auto opened = caller.open(argv[3], true); !opened.ok) return fail(opened.body);
    const std::filesystem::path csv = argv[2];
    caller.host.show_dialog = [csv](desktop::DialogRequest, desktop::DialogSender sender) {
      sender.send(csv);
    };
    const long before = status_kib("VmRSS:");
    const auto planning = std::chrono::steady_clock::now();
    auto plan =
        caller.call("plan_import", std::string(R"({"id":"bench","table":")") + argv[4] + "\"}");
    if (!plan.ok) return fail(plan.body);
    auto applied = caller.call("apply_import", R"({"id":"bench"})");
    if (!applied.ok) return fail(applied.body);
    const auto ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - planning)
            .count();
    std::printf("%.1f %ld\n", ms, status_kib("VmHWM:") - before);
    return 0;
  } else if (mode == "export") {
    auto db = corv::db::open_file(argv[2], corv::db::OpenMode::Browse);
    if (!db) return fail(corv::db::db_error_text(db.error()));
    const int fd = ::open(argv[4], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail("cannot create the output");
    corv::db::BufferedFileWriter out(fd);
    auto counts = corv::db::query_to_csv(
        db->connection.get(), "SELECT * FROM " + corv::db::quote_identifier(argv[3]), out, true);
    if (!counts) return fail(corv::db::db_error_text(counts.error()));
    if (auto closed = out.close(); !closed) return fail(corv::db::db_error_text(closed.error()));
    peak = peak_kib();
  } else {
    return fail("unknown mode " + mode);
  }
  const auto ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  std::printf("%.1f %ld\n", ms, peak);
  return 0;
}
