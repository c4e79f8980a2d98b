/*
 * Turns a database check into findings in three steps: SQLite's integrity_check, capped at 100
 * rows and split into one finding per line, then rows whose foreign key parent is missing, then
 * schema objects whose columns cannot be read. integrity_subject gives each integrity line a
 * subject: an index, a page or the whole file. A step that fails adds one finding naming the error
 * instead of failing the whole check, and the later steps still run.
 */
#include "corv/db/integrity.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "corv/db/schema.hpp"
#include "corv/db/sql.hpp"

namespace corv::db {
namespace {

// Caps the number of per-row foreign key findings; the rows past the cap are counted into one
// summary finding.
constexpr std::size_t kMostForeignKeyFindings = 100;

// Splits on ASCII whitespace and drops empty words. Example: "Page 5: bad" gives Page, 5: and bad.
std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  for (;;) {
    const auto start = line.find_first_not_of(kSpace);
    if (start == std::string_view::npos) return words;
    line.remove_prefix(start);
    const auto end = line.find_first_of(kSpace);
    words.push_back(line.substr(0, end));
    if (end == std::string_view::npos) return words;
    line.remove_prefix(end);
  }
}

struct Dangling {
  std::string table;
  std::optional<std::int64_t> rowid;
  std::string parent;
};

std::expected<Dangling, DbError> read_dangling(sqlite3_stmt* s) {
  auto table = column_text(s, 0);
  if (!table) return std::unexpected(std::move(table.error()));
  auto rowid = column_optional_integer(s, 1);
  if (!rowid) return std::unexpected(std::move(rowid.error()));
  auto parent = column_text(s, 2);
  if (!parent) return std::unexpected(std::move(parent.error()));
  return Dangling{std::move(*table), *rowid, std::move(*parent)};
}

// Step 2 of the check: rows without their parent, the first 100 one by one.
std::vector<Finding> foreign_key_findings(sqlite3* db) {
  // Any error drops the findings gathered so far and returns one finding that names the error.
  auto fail = [](const DbError& e) {
    return std::vector<Finding>{{"foreign keys", "could not be checked: " + db_error_text(e)}};
  };
  auto statement = prepare(db, "PRAGMA foreign_key_check");
  if (!statement) return fail(statement.error());
  std::vector<Finding> findings;
  std::uint64_t more = 0;
  for (;;) {
    auto row = step(statement->get());
    if (!row) return fail(row.error());
    if (!*row) break;
    auto dangling = read_dangling(statement->get());
    if (!dangling) return fail(dangling.error());
    // Example: 250 dangling rows give 100 row findings and then "and 150 more rows without their
    // parent".
    if (findings.size() < kMostForeignKeyFindings) {
      const std::string which =
          dangling->rowid ? "row " + std::to_string(*dangling->rowid) : std::string("a row");
      findings.push_back({std::move(dangling->table), which + " refers to a row of " +
                                                          dangling->parent + " that is not there"});
    } else {
      ++more;
    }
  }
  if (more > 0) {
    findings.push_back(
        {"foreign keys", "and " + std::to_string(more) + " more rows without their parent"});
  }
  return findings;
}

// Step 3: objects whose columns cannot be read, which SQLite's b-tree check passes.
// A virtual table of a module this program lacks is sound: the program that made it
// reads it, so it is listed as unreadable when the file opens but is no finding.
std::vector<Finding> unreadable_object_findings(sqlite3* db) {
  // A failed listing becomes a single "objects" finding.
  auto objects = list_schema_objects(db);
  if (!objects) {
    return {{"objects", "could not be listed: " + db_error_text(objects.error())}};
  }
  std::vector<Finding> findings;
  for (const DatabaseObject& object : *objects) {
    if (object.unreadable && !object.unreadable->starts_with("no such module: ")) {
      findings.push_back({object.name, "its columns could not be read: " + *object.unreadable});
    }
  }
  return findings;
}

// Trims the given characters from both ends. A word made only of them becomes empty.
std::string_view trim_chars(std::string_view word, std::string_view chars) {
  const auto start = word.find_first_not_of(chars);
  if (start == std::string_view::npos) return {};
  const auto end = word.find_last_not_of(chars);
  return word.substr(start, end - start + 1);
}

}  // namespace

// The word after the first "index" wins, then a leading "Page N", otherwise "file". Example: "row
// 3 missing from index 'idx_a'" gives "index idx_a", and "Page 12: bad" gives "page 12".
std::string integrity_subject(std::string_view line) {
  const auto words = words_of(line);
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    if (words[i] == "index") return "index " + std::string(trim_chars(words[i + 1], "\"',:"));
  }
  if (words.size() >= 2 && words[0] == "Page") {
    std::string_view number = words[1];
    while (number.ends_with(':')) number.remove_suffix(1);
    return "page " + std::string(number);
  }
  return "file";
}

std::vector<Finding> integrity_findings(sqlite3* db) {
  // The argument caps SQLite's report at 100 rows; a clean file gives the single row "ok".
  auto lines = collect_rows(db, "PRAGMA integrity_check(100)", {},
                            [](sqlite3_stmt* s) { return column_text(s, 0); });
  if (!lines) {
    return {{"file", "SQLite could not finish checking it: " + db_error_text(lines.error())}};
  }
  std::vector<Finding> findings;
  for (const auto& row : *lines) {
    // SQLite gives the page problems of one database as one row of several lines,
    // after a "*** in database" heading line; each line is a finding of its own.
    std::string_view rest = row;
    for (;;) {
      const auto end = rest.find('\n');
      const std::string_view line = rest.substr(0, end);
      // "ok" and the per-database heading line carry no problem and are skipped.
      if (line != "ok" && !line.starts_with("*** in database")) {
        findings.push_back({integrity_subject(line), std::string(line)});
      }
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }
  // Both extra steps run whatever the integrity lines held, and their findings come after them.
  for (auto more : {foreign_key_findings(db), unreadable_object_findings(db)}) {
    findings.insert(findings.end(), std::make_move_iterator(more.begin()),
                    std::make_move_iterator(more.end()));
  }
  return findings;
}

}  // namespace corv::db
