// One CSV import (read, plan, write) and one export of the same table, timed, with
// the peak memory of the process after the planning. Usage:
//   csv_bench import <file.csv> <db> <table>   (the table exists with its declared types)
//   csv_bench export <db> <table> <out.csv>
// Prints "milliseconds peak_kib".
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include <fcntl.h>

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

int fail(const std::string& text) {
  std::fprintf(stderr, "csv_bench: %s\n", text.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return fail("usage: csv_bench import <csv> <db> <table> | export <db> <table> <out>");
  const std::string mode = argv[1];
  const auto started = std::chrono::steady_clock::now();
  long peak = 0;
  if (mode == "import") {
    std::ifstream in(argv[2], std::ios::binary | std::ios::ate);
    std::string text(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    auto records = corv::db::read_csv(std::move(text));
    if (!records) return fail(records.error());
    auto db = corv::db::open_file(argv[3], corv::db::OpenMode::ForceEdit);
    if (!db) return fail(corv::db::db_error_text(db.error()));
    auto plan = corv::db::plan_into_table(db->connection.get(), argv[4], *records);
    if (!plan) return fail(corv::db::db_error_text(plan.error()));
    peak = peak_kib();
    auto written = corv::db::insert_csv_rows(*db, argv[4], *records);
    if (!written) return fail(corv::db::db_error_text(written.error()));
  } else if (mode == "export") {
    auto db = corv::db::open_file(argv[2], corv::db::OpenMode::Browse);
    if (!db) return fail(corv::db::db_error_text(db.error()));
    const int fd = ::open(argv[4], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail("cannot create the output");
    corv::db::BufferedFileWriter out(fd);
    auto counts = corv::db::query_to_csv(db->connection.get(),
                                         "SELECT * FROM " + corv::db::quote_identifier(argv[3]), out, true);
    if (!counts) return fail(corv::db::db_error_text(counts.error()));
    if (auto closed = out.close(); !closed) return fail(corv::db::db_error_text(closed.error()));
    peak = peak_kib();
  } else {
    return fail("unknown mode " + mode);
  }
  const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  std::printf("%.1f %ld\n", ms, peak);
  return 0;
}
