#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "corv/db/error.hpp"
#include "corv/posix/replacement.hpp"
#include "quillet/host.hpp"
#include "quillet/wire/write.hpp"

// What the command bodies share: their result type and the ways they reach an open
// database. Anything one feature alone uses stays in its own file.
namespace quillet::commands {

template <class R>
using Outcome = std::expected<R, std::string>;
using wire::Nothing;

// A database-layer result as a command's answer: its error becomes its sentence.
template <class T>
Outcome<T> answer(std::expected<T, corv::db::DbError> result) {
  if (!result) return std::unexpected(corv::db::db_error_text(result.error()));
  return std::move(*result);
}

// The open database of the id, found with the open-databases map held for the lookup
// alone. The caller holds the file's work lock (host.files), which keeps the record
// as found until it lets go. A poisoned map answers `unusable`'s sentence, an id that
// is not open the not-open one.
Outcome<corv::db::OpenDb*> find_open(Host& host, std::string_view id,
                                     std::string_view unusable = kNotOpen);

// Runs `use` on the open database of the id while the file's work lock is held.
// An id that is not open, or a map left unusable, answers `unusable`'s sentence.
template <class Use>
auto with_open_database(Host& host, std::string_view id, Use use,
                        std::string_view unusable = kNotOpen)
    -> decltype(use(std::declval<corv::db::OpenDb&>())) {
  const auto work = host.files.hold(id);
  auto db = find_open(host, id, unusable);
  if (!db) return std::unexpected(std::move(db.error()));
  return use(**db);
}

// What a read that was stopped answers: kReadStopped when it failed (the stop cut it
// short), or always, for a read whose body passes over failed lookups and could give
// a lesser answer when cut short.
enum class WhenStopped { Failed, Always };

// with_open_database for a read the page may stop waiting for: a command arriving
// that supersedes it interrupts its statements, and it answers kReadStopped.
template <class Use>
auto with_open_read(Host& host, std::string_view id, Use use, std::string_view unusable = kNotOpen,
                    WhenStopped when = WhenStopped::Failed)
    -> decltype(use(std::declval<corv::db::OpenDb&>())) {
  using Result = decltype(use(std::declval<corv::db::OpenDb&>()));
  return with_open_database(
      host, id,
      [&](corv::db::OpenDb& db) -> Result {
        const ReadWatch::Statements statements(host.reads, db.connection.get());
        if (statements.stopped()) return std::unexpected(std::string(kReadStopped));
        auto result = use(db);
        if ((!result || when == WhenStopped::Always) && statements.stopped()) {
          return std::unexpected(std::string(kReadStopped));
        }
        return result;
      },
      unusable);
}

// The sentence of a write to an open database whose file is no longer where it was
// opened (moved, replaced or deleted, or its path now leads elsewhere); none while it is.
std::optional<std::string> moved_since_opened(const corv::db::OpenDb& db);

// Runs a write on the open database while its file is where it was opened, else answers
// that sentence and writes nothing. A write that fails because the file went meanwhile
// answers it too, where SQLite would only say "attempt to write a readonly database".
template <class Write>
auto write_in_place(corv::db::OpenDb& db, Write write)
    -> Outcome<typename decltype(write())::value_type> {
  if (auto moved = moved_since_opened(db)) return std::unexpected(std::move(*moved));
  auto written = write();
  if (!written) {
    return std::unexpected(
        moved_since_opened(db).value_or(corv::db::db_error_text(written.error())));
  }
  if constexpr (std::is_void_v<typename decltype(write())::value_type>) {
    return {};
  } else {
    return std::move(*written);
  }
}

// The file chosen under the id.
Outcome<std::filesystem::path> chosen_path(Host& host, std::string_view id);

// The files the open databases hold, which no writer may replace: of the entries of
// an open-databases map the caller holds, or of the map taken for the lookup alone
// (none when it is poisoned).
std::vector<corv::posix::HeldName> held_by(const StateMap<corv::db::OpenDb>::Entries& entries);
std::vector<corv::posix::HeldName> held_files(Host& host);

}  // namespace quillet::commands
