/*
 * Helpers for the CSV tests. memory_db opens a writable in-memory connection and runs the
 * fixture's SQL, reporting any failure as a non-fatal gtest failure so the test still runs.
 * typed_rows renders every row of a query as "type:text" values joined by "|", so a test can check
 * the storage class SQLite gave each value as well as the value.
 */
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corv/db/connection.hpp"
#include "corv/db/open_db.hpp"

namespace corv::db::testing {

// A writable database in memory, made by `sql`.
inline OpenDb memory_db(const std::string& sql = {}) {
  auto connection = open_connection(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  EXPECT_TRUE(connection.has_value());
  char* error = nullptr;
  // sqlite3_exec runs every statement in sql in turn, and an empty string runs nothing and
  // succeeds.
  if (sqlite3_exec(connection->get(), sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    ADD_FAILURE() << "fixture SQL failed: " << (error ? error : "?");
  }
  // sqlite3_free accepts a null pointer, so this is needed only when exec set a message.
  sqlite3_free(error);
  return OpenDb{":memory:",   std::move(*connection), false,
                std::nullopt, std::nullopt,           std::nullopt};
}

// Every row of a query, each value as SQLite's typeof and text: "integer:3".
inline std::vector<std::string> typed_rows(sqlite3* db, const std::string& sql) {
  std::vector<std::string> rows;
  sqlite3_stmt* s = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  while (s && sqlite3_step(s) == SQLITE_ROW) {
    std::string row;
    for (int i = 0; i < sqlite3_column_count(s); ++i) {
      if (i) row += "|";
      // sqlite3_column_type returns 1 to 5 (integer, real, text, blob, null), so index 0 is never
      // used.
      static const char* kinds[] = {"", "integer", "real", "text", "blob", "null"};
      row += kinds[sqlite3_column_type(s, i)];
      // A NULL value gives no text pointer and shows as plain "null"; other values show their text
      // conversion after a colon.
      const auto* text = sqlite3_column_text(s, i);
      if (text)
        row += ":" + std::string(reinterpret_cast<const char*>(text),
                                 static_cast<std::size_t>(sqlite3_column_bytes(s, i)));
    }
    rows.push_back(row);
  }
  sqlite3_finalize(s);
  return rows;
}

}  // namespace corv::db::testing
