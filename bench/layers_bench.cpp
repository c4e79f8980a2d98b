// Times read_layer through the real dispatcher, as the page calls it (dispatch, the
// read, the JSON answer), with the given row limit and the vertex cap at its ceiling,
// or both caps at their defaults when no limit is given. Prints the smallest and the median wall
// time in milliseconds over the runs (after one warm-up call), the answer's size in bytes, its
// feature count, whether it was truncated and the process's peak resident memory in
// kilobytes. With "plans" and an area it then times the reader alone by each area plan
// (the one statement, the gathered index matches, the walk beside the index, the
// chosen one), smallest of the runs, so they can be compared on the same rows, and
// names the plan chosen. A whole-layer read is followed by the smallest time of a bare
// scan of as many geometry blobs in this process.
// Usage: layers_bench <file> <layer> <area as "minx,miny,maxx,maxy" or "-"> [runs] [limit] [plans]
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "bench_support/arguments.hpp"
#include "bench_support/host_calls.hpp"
#include "bench_support/timing.hpp"
#include "corv/db/layer_read.hpp"
#include "corv/db/open_db.hpp"
#include "corv/db/sql.hpp"

namespace {

using bench_support::Clock;
using bench_support::median;
using bench_support::ms_since;
using bench_support::smallest;

// The smallest time of the reader alone by one plan; false when it fails.
// A plan whose first run already takes `hopeless` ms or more is timed by that run
// alone: it cannot be the fastest, and the walk over a large layer takes minutes.
bool time_plan(const std::string& file, const std::string& layer, const corv::db::Box& area,
               std::int64_t limit, corv::db::AreaPlan plan, int runs, double hopeless, double& best,
               std::size_t& features) {
  auto db = corv::db::open_file(file, corv::db::OpenMode::Browse);
  if (!db) return false;
  std::vector<double> ms;
  for (int i = 0; i <= runs; ++i) {
    const auto start = Clock::now();
    auto read =
        corv::db::read_layer_geometry(db->connection.get(), layer, limit, 500000, area, plan);
    const double took = ms_since(start);
    if (!read) return false;
    features = read->features.size();
    if (i == 0 && took >= hopeless) {
      best = took;
      return true;
    }
    if (i > 0) ms.push_back(took);
  }
  best = smallest(ms);
  return true;
}

// The smallest time of a bare scan of the layer's first `rows` geometry blobs in rowid
// order, every byte of each touched, in this process: what a whole-layer read cannot
// do without. Negative when it fails.
double time_blob_scan(const std::string& file, const std::string& layer, std::size_t rows,
                      int runs) {
  auto db = corv::db::open_file(file, corv::db::OpenMode::Browse);
  if (!db) return -1;
  const std::string sql = "SELECT geom FROM \"" + layer + "\" ORDER BY rowid LIMIT ?1";
  std::vector<double> ms;
  std::uint64_t sum = 0;
  for (int i = 0; i <= runs; ++i) {
    auto s = corv::db::prepare(db->connection.get(), sql);
    if (!s || !corv::db::bind_integer(s->get(), 1, static_cast<std::int64_t>(rows))) return -1;
    const auto start = Clock::now();
    while (sqlite3_step(s->get()) == SQLITE_ROW) {
      const auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(s->get(), 0));
      const int size = sqlite3_column_bytes(s->get(), 0);
      for (int b = 0; b < size; ++b) sum += data[b];
    }
    if (i > 0) ms.push_back(ms_since(start));
  }
  if (sum == 1) std::fprintf(stderr, " ");  // keeps the bytes read
  return smallest(ms);
}

// VmHWM from /proc/self/status, in kilobytes.
long peak_kilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* kUsage = "layers_bench <file> <layer> <area or -> [runs] [limit] [plans]";
  if (!bench_support::enough_arguments(argc, 3, kUsage)) return 2;
  const std::string file = argv[1];
  const std::string layer = argv[2];
  const std::string area_text = argv[3];
  const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;
  const long limit = argc > 5 ? std::atol(argv[5]) : 0;
  const bool plans = argc > 6 && std::strcmp(argv[6], "plans") == 0;
  std::optional<corv::db::Box> area;
  if (area_text != "-") {
    corv::db::Box box{};
    if (std::sscanf(area_text.c_str(), "%lf,%lf,%lf,%lf", &box[0], &box[1], &box[2], &box[3]) !=
        4) {
      std::fprintf(stderr, "layers_bench: the area is four numbers separated by commas\n");
      return 2;
    }
    area = box;
  }

  bench_support::HostCaller caller;
  const auto opened = caller.open(std::filesystem::path(file), /*editing=*/false);
  if (!opened.ok) {
    std::fprintf(stderr, "layers_bench: %s\n", opened.body.c_str());
    return 1;
  }
  nlohmann::json args = {{"id", "bench"}, {"layer", layer}};
  if (area) args["area"] = *area;
  if (limit > 0) {
    args["limit"] = limit;
    args["maxVertices"] = 2000000;
  }
  const std::string json = args.dump();

  std::vector<double> ms;
  std::string body;
  for (int i = 0; i <= runs; ++i) {
    std::string().swap(body);  // the last answer is let go, as the page's would be
    const auto start = Clock::now();
    auto answer = caller.call("read_layer", json);
    const double took = ms_since(start);
    if (!answer.ok) {
      std::fprintf(stderr, "layers_bench: %s\n", answer.body.c_str());
      return 1;
    }
    if (i > 0) ms.push_back(took);
    body = std::move(answer.body);
  }
  // Read before the answer is parsed here, which the page does, not the back end.
  const long peak = peak_kilobytes();
  const auto parsed = nlohmann::json::parse(body);
  std::printf("%.3f %.3f %zu %zu %s %ld", smallest(ms), median(ms), body.size(),
              parsed["features"].size(), parsed["truncated"].get<bool>() ? "truncated" : "whole",
              peak);
  if (!area) {
    std::printf(" %.3f", time_blob_scan(file, layer, parsed["features"].size(), runs));
  }
  if (area && plans) {
    const std::int64_t rows = limit > 0 ? std::min<long>(limit, 200000) : 50000;
    std::optional<corv::db::AreaPlan> chosen;
    if (auto db = corv::db::open_file(file, corv::db::OpenMode::Browse)) {
      if (auto plan = corv::db::chosen_area_plan(db->connection.get(), layer, rows, *area)) {
        chosen = *plan;
      }
    }
    std::size_t expected = 0;
    bool first = true;
    double fastest = std::numeric_limits<double>::infinity();
    constexpr std::array kPlans{corv::db::AreaPlan::Statement, corv::db::AreaPlan::Gathered,
                                corv::db::AreaPlan::Walked, corv::db::AreaPlan::Chosen};
    std::array<double, kPlans.size()> times{};
    // The chosen plan first, so the others can be measured against it.
    for (const std::size_t i : {3, 0, 1, 2}) {
      const auto plan = kPlans[i];
      // The chosen plan is always timed in full; another is cut short once it is far
      // behind the fastest so far.
      const bool timed_in_full = plan == corv::db::AreaPlan::Chosen || plan == chosen;
      const double hopeless = timed_in_full ? std::numeric_limits<double>::infinity() : 4 * fastest;
      std::size_t got = 0;
      if (!time_plan(file, layer, *area, rows, plan, std::min(runs, 3), hopeless, times[i], got) ||
          (!first && got != expected)) {
        std::fprintf(stderr, "layers_bench: the plans do not agree\n");
        return 1;
      }
      expected = got;
      first = false;
      fastest = std::min(fastest, times[i]);
    }
    for (const double ms : times) std::printf(" %.3f", ms);
    constexpr const char* kNames[] = {"chosen", "statement", "gathered", "scanned", "walked"};
    std::printf(" %s", chosen ? kNames[static_cast<int>(*chosen)] : "-");
  }
  std::printf("\n");
  return 0;
}
