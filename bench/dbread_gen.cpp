// Writes the table the database-read benchmark reads: 1,000,000 rows of 20 columns
// (integers, reals, texts, a blob, NULLs), an index on one sort key and none on the
// other. Usage: dbread_gen <file> [rows]
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// A small deterministic generator, so every run writes the same file.
struct SplitMix {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::int64_t below(std::int64_t n) { return static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(n)); }
};

constexpr const char* kWords[] = {"harbour", "station", "river", "quiet", "north", "granite",
                                  "lantern", "meadow", "copper", "willow", "signal", "amber"};

std::string words(SplitMix& rng, int n) {
  std::string text;
  for (int i = 0; i < n; ++i) {
    if (i) text += ' ';
    text += kWords[rng.below(std::size(kWords))];
  }
  return text;
}

bool run(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "dbread_gen: %s\n", error ? error : "?");
    sqlite3_free(error);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: dbread_gen <file> [rows]\n");
    return 2;
  }
  const std::filesystem::path file = argv[1];
  const long rows = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 1000000;
  std::filesystem::remove(file);
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    std::fprintf(stderr, "dbread_gen: cannot create %s\n", file.c_str());
    return 1;
  }
  bool ok = run(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA page_size=4096;") &&
            run(db,
                "CREATE TABLE wide(id INTEGER PRIMARY KEY, k_indexed INTEGER, k_plain INTEGER,"
                " i1 INTEGER, i2 INTEGER, i3 INTEGER, i4 INTEGER,"
                " r1 REAL, r2 REAL, r3 REAL, r4 REAL, r5 REAL,"
                " t1 TEXT, t2 TEXT, t3 TEXT, t4 TEXT, t5 TEXT,"
                " b1 BLOB, maybe TEXT, flag INTEGER);"
                "BEGIN;");
  sqlite3_stmt* insert = nullptr;
  ok = ok && sqlite3_prepare_v2(db,
                                "INSERT INTO wide VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10,"
                                " ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20)",
                                -1, &insert, nullptr) == SQLITE_OK;
  SplitMix rng{20240601};
  for (long r = 1; ok && r <= rows; ++r) {
    int p = 1;
    sqlite3_bind_int64(insert, p++, r);
    // Sort keys with about one NULL in twenty, so NULLs-last ordering has work to do.
    for (int k = 0; k < 2; ++k) {
      if (rng.below(20) == 0) {
        sqlite3_bind_null(insert, p++);
      } else {
        sqlite3_bind_int64(insert, p++, rng.below(5000000));
      }
    }
    for (int i = 0; i < 4; ++i) sqlite3_bind_int64(insert, p++, rng.below(1000000000) - 500000000);
    for (int i = 0; i < 5; ++i) sqlite3_bind_double(insert, p++, static_cast<double>(rng.below(100000000)) / 1000.0);
    for (int i = 0; i < 5; ++i) {
      const std::string text = words(rng, 1 + static_cast<int>(rng.below(4)));
      sqlite3_bind_text(insert, p++, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    unsigned char blob[16];
    for (auto& b : blob) b = static_cast<unsigned char>(rng.below(256));
    sqlite3_bind_blob(insert, p++, blob, sizeof blob, SQLITE_TRANSIENT);
    if (rng.below(3) == 0) {
      sqlite3_bind_null(insert, p++);
    } else {
      sqlite3_bind_text(insert, p++, "sometimes", -1, SQLITE_STATIC);
    }
    sqlite3_bind_int64(insert, p++, rng.below(2));
    ok = sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK;
  }
  sqlite3_finalize(insert);
  ok = ok && run(db, "COMMIT; CREATE INDEX wide_k_indexed ON wide(k_indexed); ANALYZE;");
  sqlite3_close(db);
  if (!ok) return 1;
  std::printf("%s: %ld rows\n", file.c_str(), rows);
  return 0;
}
