// Files side by side, through the real dispatcher: a page of one file and about_info,
// idle, while another file runs a read that never ends by itself, and while 70 other
// files each run one (more than the 64 workers the lanes once had); then read_rows
// calls per second from one client and from 16 clients, each on a file of its own.
// Prints each median in milliseconds with its ratio to idle, and the two rates with
// their ratio.
// Usage: lanes_bench <folder> [seconds per rate] [runs]
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_support/arguments.hpp"
#include "bench_support/host_calls.hpp"
#include "bench_support/timing.hpp"
#include "corv/db/connection.hpp"

namespace {

using bench_support::Clock;
using bench_support::median;
using bench_support::ms_since;
namespace fs = std::filesystem;

bool make(const fs::path& file, const char* sql) {
  fs::remove(file);
  sqlite3* db = nullptr;
  const bool ok = sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
                  sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

constexpr const char* kTable =
    "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, value REAL);"
    "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 10000)"
    " INSERT INTO t SELECT i, 'row ' || i, i * 0.5 FROM c;";
constexpr const char* kEndless =
    "CREATE VIEW v AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c)"
    " SELECT x FROM c;";

std::string page(const std::string& id) {
  return R"({"id":")" + id + R"(","object":"t","offset":0,"limit":100})";
}

// The median time of a call over the runs, after one warm-up call.
double median_ms(bench_support::HostCaller& caller, const std::string& name,
                 const std::string& args, int runs) {
  std::vector<double> ms;
  for (int i = 0; i <= runs; ++i) {
    const auto start = Clock::now();
    const auto answer = caller.call(name, args);
    const double took = ms_since(start);
    if (!answer.ok) {
      std::fprintf(stderr, "lanes_bench: %s: %s\n", name.c_str(), answer.body.c_str());
      std::exit(1);
    }
    if (i > 0) ms.push_back(took);
  }
  return median(ms);
}

// read_rows calls per second from `clients` threads, each on its own file.
double rate(bench_support::HostCaller& caller, int clients, double seconds) {
  std::atomic<long> calls{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      const std::string args = page("f" + std::to_string(c));
      while (!done.load()) {
        if (!caller.call("read_rows", args).ok) std::exit(1);
        calls.fetch_add(1);
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  done.store(true);
  for (auto& t : threads) t.join();
  return static_cast<double>(calls.load()) / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* kUsage = "lanes_bench <folder> [seconds per rate] [runs]";
  if (!bench_support::enough_arguments(argc, 1, kUsage)) return 2;
  const fs::path folder = argv[1];
  const double seconds = argc > 2 ? std::atof(argv[2]) : 3.0;
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 51;
  fs::create_directories(folder);
  corv::db::configure_library();  // as the program does, before the fixtures open SQLite
  constexpr int kClients = 16;

  bench_support::HostCaller caller;
  auto open = [&](const std::string& id, const fs::path& file) {
    caller.host.maps.paths.lock().insert(id, file);
    if (!caller.call("open_database", R"({"id":")" + id + R"(","editing":false})").ok) std::exit(1);
  };
  if (!make(folder / "busy.db", (std::string(kTable) + kEndless).c_str())) return 1;
  for (int c = 0; c < kClients; ++c) {
    const fs::path file = folder / ("f" + std::to_string(c) + ".db");
    if (!make(file, kTable)) return 1;
  }
  open("busy", folder / "busy.db");
  for (int c = 0; c < kClients; ++c)
    open("f" + std::to_string(c), folder / ("f" + std::to_string(c) + ".db"));

  const double page_idle = median_ms(caller, "read_rows", page("f0"), runs);
  const double about_idle = median_ms(caller, "about_info", "{}", runs);

  // The busy file's sorted read of a view without end runs until its file closes.
  auto stuck = std::make_shared<std::promise<desktop::Answer>>();
  auto stuck_answer = stuck->get_future();
  quillet::handle_call(
      caller.host, caller.runtime,
      desktop::InvokeCall{
          "read_rows", R"({"id":"busy","object":"v","offset":0,"limit":10,"order":"x"})",
          desktop::Resolver([stuck](desktop::Answer a) { stuck->set_value(std::move(a)); })});
  while (!caller.host.reads.running("busy")) std::this_thread::yield();
  const double page_busy = median_ms(caller, "read_rows", page("f0"), runs);
  const double about_busy = median_ms(caller, "about_info", "{}", runs);
  const bool still_running = caller.host.reads.running("busy");
  caller.call("close_database", R"({"id":"busy"})");
  stuck_answer.wait();

  // Many files at once, each with a read that runs until its file closes.
  constexpr int kBusyFiles = 70;
  std::vector<std::future<desktop::Answer>> endless;
  for (int b = 0; b < kBusyFiles; ++b) {
    const std::string id = "busy" + std::to_string(b);
    const fs::path file = folder / (id + ".db");
    fs::remove(file);
    fs::copy_file(folder / "busy.db", file);
    open(id, file);
    auto answered = std::make_shared<std::promise<desktop::Answer>>();
    endless.push_back(answered->get_future());
    quillet::handle_call(
        caller.host, caller.runtime,
        desktop::InvokeCall{"run_query",
                            R"({"id":")" + id + R"(","sql":"SELECT count(*) FROM v","limit":1})",
                            desktop::Resolver([answered](desktop::Answer a) {
                              answered->set_value(std::move(a));
                            })});
  }
  for (int b = 0; b < kBusyFiles; ++b) {
    while (!caller.host.reads.running("busy" + std::to_string(b))) std::this_thread::yield();
  }
  const double page_crowd = median_ms(caller, "read_rows", page("f0"), runs);
  const double about_crowd = median_ms(caller, "about_info", "{}", runs);
  for (int b = 0; b < kBusyFiles; ++b) {
    caller.call("close_database", R"({"id":"busy)" + std::to_string(b) + R"("})");
  }
  for (auto& answer : endless) answer.wait();

  const double one = rate(caller, 1, seconds);
  const double many = rate(caller, kClients, seconds);
  std::printf("page of another file: idle %.3f ms, beside a long read %.3f ms, ratio %.2f%s\n",
              page_idle, page_busy, page_busy / page_idle,
              still_running ? "" : " (the long read had ended)");
  std::printf("about_info: idle %.3f ms, beside a long read %.3f ms, ratio %.2f\n", about_idle,
              about_busy, about_busy / about_idle);
  std::printf(
      "beside %d long reads of %d files: page of another file %.3f ms, ratio %.2f; "
      "about_info %.3f ms, ratio %.2f\n",
      kBusyFiles, kBusyFiles, page_crowd, page_crowd / page_idle, about_crowd,
      about_crowd / about_idle);
  std::printf(
      "read_rows calls/s: 1 client %.0f, %d clients on %d files %.0f, ratio %.2f (%u cores)\n", one,
      kClients, kClients, many, many / one, std::thread::hardware_concurrency());
  return 0;
}
