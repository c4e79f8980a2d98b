#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace bench_support {

// A small deterministic generator, so every run writes the same file.
struct SplitMix {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::int64_t below(std::int64_t n) {
    return static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(n));
  }
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  double between(double lo, double hi) { return lo + (hi - lo) * unit(); }
};

// A database file made afresh (whatever was there is removed), closed when this goes.
// Failures are printed to standard error after the program's name.
class NewDatabase {
 public:
  NewDatabase(const std::filesystem::path& file, const char* program) : program_(program) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
      std::fprintf(stderr, "%s: cannot create %s\n", program_, file.c_str());
      sqlite3_close(db_);
      db_ = nullptr;
    }
  }
  ~NewDatabase() { sqlite3_close_v2(db_); }
  NewDatabase(const NewDatabase&) = delete;
  NewDatabase& operator=(const NewDatabase&) = delete;

  explicit operator bool() const { return db_ != nullptr; }
  sqlite3* get() const { return db_; }

  bool run(const std::string& sql) const {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      std::fprintf(stderr, "%s: %s\n", program_, error ? error : "?");
      sqlite3_free(error);
      return false;
    }
    return true;
  }

 private:
  const char* program_;
  sqlite3* db_ = nullptr;
};

}  // namespace bench_support
