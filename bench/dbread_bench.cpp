// Times one database command through the real dispatcher, as the page calls it:
// dispatch, the database work, and the JSON answer. Prints the smallest and the
// median wall time in milliseconds over the runs (after one warm-up call), then the
// answer's size in bytes.
// Usage: dbread_bench <file> <command> <arguments without "id"> [runs]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support/arguments.hpp"
#include "bench_support/host_calls.hpp"
#include "bench_support/timing.hpp"

namespace {

using bench_support::Clock;
using bench_support::median;
using bench_support::ms_since;
using bench_support::smallest;

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* kUsage = "dbread_bench <file> <command> <arguments> [runs]";
  if (!bench_support::enough_arguments(argc, 3, kUsage)) return 2;
  const std::string command = argv[2];
  std::string args = argv[3];  // such as "object":"wide","offset":0,"limit":1000
  const int runs = argc > 4 ? std::atoi(argv[4]) : 7;

  bench_support::HostCaller caller;
  const auto opened = caller.open(std::filesystem::path(argv[1]), /*editing=*/false);
  if (!opened.ok) {
    std::fprintf(stderr, "dbread_bench: %s\n", opened.body.c_str());
    return 1;
  }
  const std::string json = R"({"id":"bench")" + (args.empty() ? "" : "," + args) + "}";
  std::vector<double> ms;
  std::size_t bytes = 0;
  for (int i = 0; i <= runs; ++i) {
    const auto start = Clock::now();
    const auto answer = caller.call(command, json);
    const double took = ms_since(start);
    if (!answer.ok) {
      std::fprintf(stderr, "dbread_bench: %s\n", answer.body.c_str());
      return 1;
    }
    bytes = answer.body.size();
    if (i == 0) continue;  // the warm-up
    ms.push_back(took);
  }
  std::printf("%.3f %.3f %zu\n", smallest(ms), median(ms), bytes);
  return 0;
}
