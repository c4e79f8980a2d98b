#pragma once

#include <expected>
#include <filesystem>
#include <memory>

#include <sqlite3.h>

#include "corv/db/error.hpp"

namespace corv::db {

struct ConnectionCloser {
  void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

// Opens a connection with SQLite's open flags (SQLITE_OPEN_READONLY, or READWRITE
// with or without CREATE) and the settings every connection of the program has:
// extended result codes, a 5000 ms busy timeout, defensive mode, an untrusted
// schema, no FTS3 tokenizer function, no extension loading, and the ST_ functions a
// GeoPackage's spatial-index triggers call (spatial_functions.hpp). A connection is for
// one thread at a time: it has no mutex of its own.
//
// The path is made absolute first, so a relative name that begins with "file:" is
// never read as a URI; ":memory:" and the empty path keep SQLite's meaning. SQLite's
// "cannot open" reads "{message}: {path}".
std::expected<Connection, DbError> open_connection(const std::filesystem::path& path, int flags);

// The settings above, for a connection opened some other way.
void apply_connection_settings(sqlite3* db);

// Turns off SQLite's count of memory in use: it takes one process-wide mutex on every
// allocation, which makes files read side by side wait for each other. Takes effect
// only before SQLite's first use (open_connection calls it; a program calls it first
// thing so that nothing else gets there before); later calls do nothing.
void configure_library();

}  // namespace corv::db
