#pragma once

#include <string_view>
#include <vector>

#include <sqlite3.h>

#include "corv/db/records.hpp"

namespace corv::db {

// SQLite's b-tree check (at most 100 lines), then its foreign-key check (at most 100
// rows, the rest summed up), then each table or view whose columns cannot be read.
// Never fails: a check that cannot finish is a finding.
std::vector<Finding> integrity_findings(sqlite3* db);

// The subject of one line of the b-tree check: "index {name}", "page {n}" or "file".
std::string integrity_subject(std::string_view line);

}  // namespace corv::db
