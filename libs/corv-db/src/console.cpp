#include "corv/db/console.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>
#include <vector>

#include "corv/db/rows.hpp"
#include "corv/db/sql.hpp"
#include "corv/text/utf8.hpp"

namespace corv::db {
namespace {

constexpr std::string_view kReadsOnly =
    ", so it does not run here. The console reads; it leaves the connection as it found it.";
constexpr std::string_view kChangesTheDatabase =
    "that statement changes the database, so it does not run here. Changes are staged, shown "
    "as the statements they will become, and applied together.";

// Inspection pragmas that take an argument and still only read.
constexpr std::array<std::string_view, 10> kReadingWithValue = {
    "table_info",  "index_list",  "index_info",      "table_list",       "table_xinfo",
    "index_xinfo", "quick_check", "integrity_check", "foreign_key_list", "foreign_key_check"};
// Pragmas that act even without an argument.
constexpr std::array<std::string_view, 4> kActingWithoutValue = {
    "optimize", "shrink_memory", "wal_checkpoint", "incremental_vacuum"};

bool same_ascii_letters(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::any_of(names.begin(), names.end(),
                     [&](std::string_view n) { return same_ascii_letters(n, name); });
}

// Installs the console's authorizer for as long as it lives. It must outlive the
// statement: a statement also prepares others while it runs (a table-valued pragma
// prepares its PRAGMA at the first step, a changed schema re-prepares), and each of
// those must meet the authorizer too.
class AuthorizerScope {
 public:
  AuthorizerScope(sqlite3* db, DenialNote& note) : db_(db) {
    sqlite3_set_authorizer(db_, console_authorizer, &note);
  }
  ~AuthorizerScope() { sqlite3_set_authorizer(db_, nullptr, nullptr); }
  AuthorizerScope(const AuthorizerScope&) = delete;
  AuthorizerScope& operator=(const AuthorizerScope&) = delete;

 private:
  sqlite3* db_;
};

DbError refusal(const std::string& reason) {
  return message_error(reason + std::string(kReadsOnly));
}

// A denial anywhere in the run outranks whatever SQLite made of it ("not authorized").
std::unexpected<DbError> failure(const DenialNote& note, DbError error) {
  if (note.reason) return std::unexpected(refusal(*note.reason));
  return std::unexpected(std::move(error));
}

}  // namespace

std::optional<std::size_t> second_statement_at(std::string_view sql) {
  const std::vector<char32_t> text = corv::text::code_points(sql);
  const std::size_t n = text.size();
  // The index of `c` at or after `from`, or n.
  auto find = [&](char32_t c, std::size_t from) {
    return static_cast<std::size_t>(
        std::find(text.begin() + static_cast<std::ptrdiff_t>(std::min(from, n)), text.end(), c) -
        text.begin());
  };
  bool after_semicolon = false;
  std::size_t i = 0;
  while (i < n) {
    const char32_t c = text[i];
    if (c == U'"' || c == U'\'' || c == U'`') {
      std::size_t j = i + 1;
      for (;;) {
        j = find(c, j);
        if (j + 1 < n && text[j + 1] == c) {
          j += 2;  // the quote written twice stays inside the run
          continue;
        }
        break;
      }
      i = j + 1;
    } else if (c == U'[') {
      i = find(U']', i + 1) + 1;
    } else if (c == U'-' && i + 1 < n && text[i + 1] == U'-') {
      i = find(U'\n', i + 2) + 1;
    } else if (c == U'/' && i + 1 < n && text[i + 1] == U'*') {
      // The closing star must come after the opening one, so "/*/" stays open.
      std::size_t j = i + 2;
      while (j < n && !(text[j] == U'*' && j + 1 < n && text[j + 1] == U'/')) ++j;
      i = j + 2;
    } else if (c == U';') {
      after_semicolon = true;
      ++i;
    } else {
      if (after_semicolon && !corv::text::is_white_space(c)) return i;
      ++i;
    }
  }
  return std::nullopt;
}

bool pragma_changes_state(std::string_view name, std::optional<std::string_view> value) {
  if (value) return !listed(kReadingWithValue, name);
  return listed(kActingWithoutValue, name);
}

std::optional<std::string> console_denial(int action, const char* first, const char* second) {
  switch (action) {
    case SQLITE_PRAGMA: {
      const std::string_view name = first ? first : "";
      std::optional<std::string_view> value;
      if (second) value = second;
      if (!pragma_changes_state(name, value)) return std::nullopt;
      return "PRAGMA " + std::string(name) + " changes how this connection or the file behaves";
    }
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT: return "that statement starts or ends a transaction";
    case SQLITE_ATTACH:
    case SQLITE_DETACH: return "that statement attaches or detaches a database file";
    default: return std::nullopt;  // reads, functions and writes: writes are refused later
  }
}

int console_authorizer(void* note, int action, const char* first, const char* second,
                       const char* /*database*/, const char* /*accessor*/) {
  auto reason = console_denial(action, first, second);
  if (!reason) return SQLITE_OK;
  // SQLite calls back on the thread that prepares or steps, which holds the
  // open-databases map, so the note needs no lock of its own.
  auto& denial = *static_cast<DenialNote*>(note);
  if (!denial.reason) denial.reason = std::move(*reason);
  return SQLITE_DENY;
}

std::expected<QueryResult, DbError> run_console_query(sqlite3* db, std::string_view sql,
                                                      std::uint64_t limit) {
  if (const auto at = second_statement_at(sql)) {
    return std::unexpected(message_error(
        "there is more than one statement here; the second begins at character " +
        std::to_string(*at) + ". Run them one at a time, so that what you see is what ran."));
  }
  const auto started = std::chrono::steady_clock::now();
  DenialNote note;
  // Declared before the statement, so the statement is finalized first.
  const AuthorizerScope scope(db, note);
  auto statement = prepare(db, sql);
  if (!statement) return failure(note, std::move(statement.error()));
  if (note.reason) return std::unexpected(refusal(*note.reason));
  sqlite3_stmt* s = statement->get();
  // An explained statement is only described, never run.
  if (sqlite3_stmt_isexplain(s) == 0 && sqlite3_stmt_readonly(s) == 0) {
    return std::unexpected(message_error(std::string(kChangesTheDatabase)));
  }

  QueryResult result;
  const int width = sqlite3_column_count(s);
  result.columns.reserve(static_cast<std::size_t>(width));
  for (int i = 0; i < width; ++i) {
    const char* name = sqlite3_column_name(s, i);
    result.columns.push_back(corv::text::lossy_utf8(name ? name : ""));
  }
  // The console binds nothing: a statement with parameters fails as any unbound one.
  if (auto bound = bind_texts(s, {}); !bound) return std::unexpected(std::move(bound.error()));

  for (;;) {
    auto more = step(s);
    if (!more) return failure(note, std::move(more.error()));
    if (!*more) {
      if (const int rc = sqlite3_reset(s); rc != SQLITE_OK) {
        return failure(note, sqlite_failure(db, rc));
      }
      break;
    }
    if (result.rows.size() >= limit) {
      result.truncated = true;
      break;
    }
    std::vector<Value> row;
    row.reserve(static_cast<std::size_t>(width));
    for (int i = 0; i < width; ++i) row.push_back(value_from_sql(s, i));
    result.rows.push_back(std::move(row));
  }
  // Something was denied although the statement ran on (a part of it that swallows
  // errors): the run is refused all the same.
  if (note.reason) return std::unexpected(refusal(*note.reason));
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  result.elapsed_ms = static_cast<unsigned __int128>(std::max<std::int64_t>(elapsed.count(), 0));
  return result;
}

}  // namespace corv::db
