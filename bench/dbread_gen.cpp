// Writes the table the database-read benchmark reads: 1,000,000 rows of 20 columns
// (integers, reals, texts, a blob, NULLs), an index on one sort key and none on the
// other. Usage: dbread_gen <file> [rows]
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_support/arguments.hpp"
#include "bench_support/generated_file.hpp"

namespace {

using bench_support::SplitMix;

// The vocabulary of every generated text; words indexes it by a draw below its size, so a word
// added here widens the choice with no other change.
constexpr const char* kWords[] = {"harbour", "station", "river",  "quiet",  "north",  "granite",
                                  "lantern", "meadow",  "copper", "willow", "signal", "amber"};

// Joins n words with single spaces, so n of 0 gives an empty string and n of 3 gives something
// like "river amber north"; each word takes one draw from rng, so the texts shift every later
// value drawn.
std::string words(SplitMix& rng, int n) {
  std::string text;
  for (int i = 0; i < n; ++i) {
    if (i) text += ' ';
    text += kWords[rng.below(std::size(kWords))];
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* kUsage = "dbread_gen <file> [rows]";
  if (!bench_support::enough_arguments(argc, 1, kUsage)) return 2;
  const std::filesystem::path file = argv[1];
  // strtol is not checked, so an argument that is not a number gives 0 rows: an empty table that
  // still gets its index and statistics.
  const long rows = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 1000000;
  const bench_support::NewDatabase db(file, "dbread_gen");
  if (!db) return 1;
  // The page size is set before the first table is created, which SQLite needs for it to take
  // effect; the trailing BEGIN opens the transaction all the inserts run in, closed by the COMMIT
  // after the loop.
  bool ok = db.run("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA page_size=4096;") &&
            db.run(
                "CREATE TABLE wide(id INTEGER PRIMARY KEY, k_indexed INTEGER, k_plain INTEGER,"
                " i1 INTEGER, i2 INTEGER, i3 INTEGER, i4 INTEGER,"
                " r1 REAL, r2 REAL, r3 REAL, r4 REAL, r5 REAL,"
                " t1 TEXT, t2 TEXT, t3 TEXT, t4 TEXT, t5 TEXT,"
                " b1 BLOB, maybe TEXT, flag INTEGER);"
                "BEGIN;");
  sqlite3_stmt* insert = nullptr;
  // One statement serves every row; it is reset after each step and all 20 parameters are bound
  // again.
  ok = ok && sqlite3_prepare_v2(db.get(),
                                "INSERT INTO wide VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10,"
                                " ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20)",
                                -1, &insert, nullptr) == SQLITE_OK;
  // The seed is fixed, and each row takes its draws in the same order, so the values depend on
  // that order as well as on the seed.
  SplitMix rng{20240601};
  // The loop also stops at the first failed step or reset, since ok is tested each time.
  for (long r = 1; ok && r <= rows; ++r) {
    int p = 1;
    // p is the parameter number, increased by each bind, so the binds below must stay in column
    // order; a full row ends with p at 21.
    sqlite3_bind_int64(insert, p++, r);
    // Sort keys with about one NULL in twenty, so NULLs-last ordering has work to do.
    for (int k = 0; k < 2; ++k) {
      if (rng.below(20) == 0) {
        sqlite3_bind_null(insert, p++);
      } else {
        sqlite3_bind_int64(insert, p++, rng.below(5000000));
      }
    }
    // The shift puts values on both sides of zero: a draw of 0 becomes -500000000 and one of
    // 999999999 becomes 499999999.
    for (int i = 0; i < 4; ++i) sqlite3_bind_int64(insert, p++, rng.below(1000000000) - 500000000);
    for (int i = 0; i < 5; ++i)
      sqlite3_bind_double(insert, p++, static_cast<double>(rng.below(100000000)) / 1000.0);
    for (int i = 0; i < 5; ++i) {
      // One to four words per text, from 1 plus a draw below 4.
      const std::string text = words(rng, 1 + static_cast<int>(rng.below(4)));
      // SQLITE_TRANSIENT makes SQLite copy the text, since the string is destroyed at the end of
      // this iteration.
      sqlite3_bind_text(insert, p++, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    unsigned char blob[16];
    for (auto& b : blob) b = static_cast<unsigned char>(rng.below(256));
    // Copied for the same reason, as the array is refilled for every row.
    sqlite3_bind_blob(insert, p++, blob, sizeof blob, SQLITE_TRANSIENT);
    // About one row in three gets NULL in maybe, the rest the same literal.
    if (rng.below(3) == 0) {
      sqlite3_bind_null(insert, p++);
    } else {
      // SQLITE_STATIC is enough here, because the literal lives as long as the program.
      sqlite3_bind_text(insert, p++, "sometimes", -1, SQLITE_STATIC);
    }
    sqlite3_bind_int64(insert, p++, rng.below(2));
    ok = sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK;
  }
  // Runs on failure too; finalizing a statement that was never prepared (nullptr) does nothing in
  // SQLite.
  sqlite3_finalize(insert);
  // The index is built after the load so the inserts never maintain it; ANALYZE records statistics
  // for the planner; k_plain is left without an index on purpose of comparison.
  ok = ok && db.run("COMMIT; CREATE INDEX wide_k_indexed ON wide(k_indexed); ANALYZE;");
  if (!ok) return 1;
  std::printf("%s: %ld rows\n", file.c_str(), rows);
  return 0;
}
