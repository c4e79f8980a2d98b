// Times read_layer through the real dispatcher, as the page calls it (dispatch, the
// read, the JSON answer), with the default caps. Prints the smallest and the median
// wall time in milliseconds over the runs (after one warm-up call), the answer's size
// in bytes, its feature count and whether it was truncated. With an area it then times
// the reader alone by the plain one-statement plan and by the chosen plan, smallest
// of the runs, so the two can be compared on the same rows.
// Usage: layers_bench <file> <layer> <area as "minx,miny,maxx,maxy" or "-"> [runs]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "bench_support/arguments.hpp"
#include "bench_support/host_calls.hpp"
#include "bench_support/timing.hpp"
#include "corv/db/layer_read.hpp"
#include "corv/db/open_db.hpp"

namespace {

using bench_support::Clock;
using bench_support::median;
using bench_support::ms_since;
using bench_support::smallest;

// The smallest time of the reader alone by one plan; false when it fails.
bool time_plan(const std::string& file, const std::string& layer, const corv::db::Box& area,
               corv::db::AreaPlan plan, int runs, double& best, std::size_t& features) {
  auto db = corv::db::open_file(file, corv::db::OpenMode::Browse);
  if (!db) return false;
  std::vector<double> ms;
  for (int i = 0; i <= runs; ++i) {
    const auto start = Clock::now();
    auto read =
        corv::db::read_layer_geometry(db->connection.get(), layer, 50000, 500000, area, plan);
    const double took = ms_since(start);
    if (!read) return false;
    features = read->features.size();
    if (i > 0) ms.push_back(took);
  }
  best = smallest(ms);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* kUsage = "layers_bench <file> <layer> <area or -> [runs]";
  if (!bench_support::enough_arguments(argc, 3, kUsage)) return 2;
  const std::string file = argv[1];
  const std::string layer = argv[2];
  const std::string area_text = argv[3];
  const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;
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
  const std::string json = args.dump();

  std::vector<double> ms;
  std::string body;
  for (int i = 0; i <= runs; ++i) {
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
  const auto parsed = nlohmann::json::parse(body);
  std::printf("%.3f %.3f %zu %zu %s", smallest(ms), median(ms), body.size(),
              parsed["features"].size(), parsed["truncated"].get<bool>() ? "truncated" : "whole");
  if (area) {
    double statement = 0, chosen = 0;
    std::size_t by_statement = 0, by_chosen = 0;
    if (!time_plan(file, layer, *area, corv::db::AreaPlan::Statement, std::min(runs, 3), statement,
                   by_statement) ||
        !time_plan(file, layer, *area, corv::db::AreaPlan::Chosen, runs, chosen, by_chosen) ||
        by_statement != by_chosen) {
      std::fprintf(stderr, "layers_bench: the plans do not agree\n");
      return 1;
    }
    std::printf(" %.3f %.3f", statement, chosen);
  }
  std::printf("\n");
  return 0;
}
