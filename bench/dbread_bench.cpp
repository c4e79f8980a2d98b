// Times one database command through the real dispatcher, as the page calls it:
// dispatch, the database work, and the JSON answer. Prints the smallest and the
// median wall time in milliseconds over the runs (after one warm-up call), then the
// answer's size in bytes.
// Usage: dbread_bench <file> <command> <arguments without "id"> [runs]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "desktop/invoke.hpp"
#include "desktop/runtime.hpp"
#include "quillet/dispatcher.hpp"
#include "quillet/host.hpp"

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double smallest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: dbread_bench <file> <command> <arguments> [runs]\n");
    return 2;
  }
  const std::string command = argv[2];
  std::string args = argv[3];  // such as "object":"wide","offset":0,"limit":1000
  const int runs = argc > 4 ? std::atoi(argv[4]) : 7;

  quillet::Host host;
  desktop::Runtime runtime;
  host.maps.paths.lock().insert("bench", std::filesystem::path(argv[1]));
  auto call = [&](const std::string& name, const std::string& json) {
    auto promise = std::make_shared<std::promise<desktop::Answer>>();
    auto answer = promise->get_future();
    quillet::handle_call(host, runtime,
                         desktop::InvokeCall{name, json, desktop::Resolver([promise](desktop::Answer a) {
                                               promise->set_value(std::move(a));
                                             })});
    return answer.get();
  };
  const auto opened = call("open_database", R"({"id":"bench","editing":false})");
  if (!opened.ok) {
    std::fprintf(stderr, "dbread_bench: %s\n", opened.body.c_str());
    return 1;
  }
  const std::string json = R"({"id":"bench")" + (args.empty() ? "" : "," + args) + "}";
  std::vector<double> ms;
  std::size_t bytes = 0;
  for (int i = 0; i <= runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const auto answer = call(command, json);
    const auto end = std::chrono::steady_clock::now();
    if (!answer.ok) {
      std::fprintf(stderr, "dbread_bench: %s\n", answer.body.c_str());
      return 1;
    }
    bytes = answer.body.size();
    if (i == 0) continue;  // the warm-up
    ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  std::printf("%.3f %.3f %zu\n", smallest(ms), median(ms), bytes);
  return 0;
}
