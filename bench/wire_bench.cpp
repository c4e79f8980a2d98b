// Writing a full page of rows and reading a large argument object, each next to
// nlohmann::json doing the same work on the same data.
#include <benchmark/benchmark.h>

#include <string>

#include "corv/db/records.hpp"
#include "quillet/frame.hpp"
#include "quillet/wire/records.hpp"
#include "quillet/wire/write.hpp"
#include "ratio_main.hpp"

namespace {

using corv::db::Value;
using quillet::wire::Json;

// The page holds 1,000 rows of 20 columns, so each write covers 20,000 cells.
constexpr int kRows = 1000;
constexpr int kColumns = 20;

// A page as a wide table would give it: integers, reals, texts, nulls and blobs.
corv::db::RowsPage make_page() {
  corv::db::RowsPage page;
  for (int c = 0; c < kColumns; ++c) {
    // Odd columns declare TEXT and even ones INTEGER, none is marked not null, and only column 0
    // is the primary key; the cells themselves follow c % 5, not the declared type.
    page.columns.push_back(
        {"column_" + std::to_string(c), c % 2 ? "TEXT" : "INTEGER", false, c == 0});
  }
  for (int r = 0; r < kRows; ++r) {
    std::vector<Value> row;
    for (int c = 0; c < kColumns; ++c) {
      // The kind cycles every five columns: integers, reals, texts, nulls, blob summaries; for
      // example row 2, column 5 holds 2 * 7919 + 5 = 15843.
      switch (c % 5) {
        case 0: row.emplace_back(std::int64_t{r} * 7919 + c); break;
        case 1: row.emplace_back(r * 0.37 + c); break;
        // The embedded double quotes make every text cell need escaping when written.
        case 2: row.emplace_back("row " + std::to_string(r) + " \"quoted\" text"); break;
        case 3: row.emplace_back(corv::db::Null{}); break;
        default: row.emplace_back(corv::db::BlobSummary{1200, "1200 bytes"}); break;
      }
    }
    page.rows.push_back(std::move(row));
  }
  return page;
}

// Builds the same page as a nlohmann::json tree, with each cell as a type and a value, before
// timing starts, so DumpPageTree measures only the dump.
Json page_as_tree(const corv::db::RowsPage& page) {
  Json tree = Json::object();
  tree["columns"] = Json::array();
  for (const auto& c : page.columns) {
    tree["columns"].push_back({{"name", c.name},
                               {"declared_type", c.declared_type},
                               {"not_null", c.not_null},
                               {"primary_key", c.primary_key}});
  }
  Json rows = Json::array();
  for (const auto& row : page.rows) {
    Json cells = Json::array();
    for (const auto& v : row) {
      Json cell = Json::object();
      // The branch is chosen at compile time from the cell's alternative; anything that is not
      // Null, integer, double or string takes the Blob branch.
      std::visit(
          [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, corv::db::Null>) {
              cell["type"] = "Null";
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
              cell["type"] = "Integer";
              cell["value"] = x;
            } else if constexpr (std::is_same_v<T, double>) {
              cell["type"] = "Real";
              cell["value"] = x;
            } else if constexpr (std::is_same_v<T, std::string>) {
              cell["type"] = "Text";
              cell["value"] = x;
            } else {
              cell["type"] = "Blob";
              cell["value"] = {{"bytes", x.bytes}, {"summary", x.summary}};
            }
          },
          v);
      cells.push_back(std::move(cell));
    }
    rows.push_back(std::move(cells));
  }
  tree["rows"] = std::move(rows);
  tree["offset"] = page.offset;
  return tree;
}

void WritePage(benchmark::State& state) {
  const auto page = make_page();
  // The page is built before the loop, so only to_json is timed; DoNotOptimize keeps the result
  // from being discarded.
  for (auto _ : state) {
    std::string json = quillet::wire::to_json(page);
    benchmark::DoNotOptimize(json.data());
  }
}
BENCHMARK(WritePage);

void DumpPageTree(benchmark::State& state) {
  const Json tree = page_as_tree(make_page());
  for (auto _ : state) {
    std::string json = tree.dump();
    benchmark::DoNotOptimize(json.data());
  }
}
BENCHMARK(DumpPageTree);

// An Insert of many values: the largest argument a person's action sends.
std::string large_arguments() {
  std::string json =
      R"({"id":"0123456789abcdef0123456789abcdef","change":{"Insert":{"table":"t","columns":[)";
  // Makes 5,000 column names, "c0" to "c4999", with a comma before every name after the first.
  for (int i = 0; i < 5000; ++i) json += (i ? ",\"c" : "\"c") + std::to_string(i) + "\"";
  json += R"(],"values":[)";
  // Values alternate, Integer at even i and Text at odd i, one for each column.
  for (int i = 0; i < 5000; ++i) {
    if (i) json += ',';
    json += i % 2 ? R"({"type":"Text","value":"some text value"})"
                  : R"({"type":"Integer","value":123456})";
  }
  json += "]}}}";
  return json;
}

void ReadArguments(benchmark::State& state) {
  const std::string text = large_arguments();
  for (auto _ : state) {
    // The frame is built inside the loop, so every iteration reads the whole text again, as
    // Json::parse does in ParseArgumentsTree.
    const quillet::Frame frame("stage_change", text);
    auto args = frame.args(quillet::arg::text("id"), quillet::arg::change("change"));
    benchmark::DoNotOptimize(args.has_value());
  }
}
BENCHMARK(ReadArguments);

void ParseArgumentsTree(benchmark::State& state) {
  const std::string text = large_arguments();
  for (auto _ : state) {
    Json tree = Json::parse(text);
    benchmark::DoNotOptimize(tree.size());
  }
}
BENCHMARK(ParseArgumentsTree);

// Runs before main, so the pairs are registered when the reporter prints; each ratio is ours over
// the reference, so 2 ms against 4 ms prints 0.50.
const bool registered = [] {
  ratio_pairs().emplace_back("WritePage", "DumpPageTree");
  ratio_pairs().emplace_back("ReadArguments", "ParseArgumentsTree");
  return true;
}();

}  // namespace
