#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "corv/db/change.hpp"
#include "corv/db/csv_file.hpp"
#include "corv/db/open_db.hpp"
#include "corv/db/staging.hpp"
#include "desktop/thread_safety.hpp"

namespace quillet {

// Hashing that lets a map be searched by string_view without a copy.
struct IdHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view id) const noexcept {
    return std::hash<std::string_view>{}(id);
  }
};

// One state map: file id to value, behind its own mutex. A command that ends by an
// exception while holding the lock poisons the map for good; the lock itself is
// released as usual. To the thread safety analysis the map is its own lock, held by
// its Guard.
template <class V>
class CAPABILITY("state map") StateMap {
 public:
  using Entries = std::unordered_map<std::string, V, IdHash, std::equal_to<>>;

  // Its members reach the map through the guard's reference, which the analysis
  // cannot tie to the map it locked: holding a guard is the proof.
  class SCOPED_CAPABILITY Guard {
   public:
    explicit Guard(StateMap& map) ACQUIRE(map)
        : map_(map), lock_(map.mutex_), exceptions_(std::uncaught_exceptions()) {}
    ~Guard() RELEASE() NO_THREAD_SAFETY_ANALYSIS {
      if (std::uncaught_exceptions() > exceptions_) map_.poisoned_ = true;
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

    bool poisoned() const NO_THREAD_SAFETY_ANALYSIS { return map_.poisoned_; }

    V* find(std::string_view id) NO_THREAD_SAFETY_ANALYSIS {
      auto it = map_.entries_.find(id);
      return it == map_.entries_.end() ? nullptr : &it->second;
    }
    // Replaces any old value, which is dropped.
    void insert(std::string id, V value) NO_THREAD_SAFETY_ANALYSIS {
      map_.entries_.insert_or_assign(std::move(id), std::move(value));
    }
    std::optional<V> remove(std::string_view id) NO_THREAD_SAFETY_ANALYSIS {
      auto it = map_.entries_.find(id);
      if (it == map_.entries_.end()) return std::nullopt;
      std::optional<V> value(std::move(it->second));
      map_.entries_.erase(it);
      return value;
    }
    V& find_or_create(std::string_view id) NO_THREAD_SAFETY_ANALYSIS {
      auto it = map_.entries_.find(id);
      if (it != map_.entries_.end()) return it->second;
      return map_.entries_.try_emplace(std::string(id)).first->second;
    }
    const Entries& entries() const NO_THREAD_SAFETY_ANALYSIS { return map_.entries_; }

   private:
    StateMap& map_;
    std::lock_guard<std::mutex> lock_;
    int exceptions_;
  };

  Guard lock() ACQUIRE() { return Guard(*this); }

  // A copy of the id's value, taken under the lock; none when the id has none or the
  // map is poisoned.
  std::optional<V> copy(std::string_view id) EXCLUDES(this) {
    auto guard = lock();
    if (guard.poisoned()) return std::nullopt;
    const V* found = guard.find(id);
    return found ? std::optional<V>(*found) : std::nullopt;
  }

  // For work done on a value found here after the lock was let go.
  void poison() EXCLUDES(this) {
    const Guard guard(*this);
    poisoned_ = true;
  }

 private:
  std::mutex mutex_;
  Entries entries_ GUARDED_BY(this);
  bool poisoned_ GUARDED_BY(this) = false;
};

// A planned CSV import waiting for apply_import: the table, the columns to fill, the
// CREATE TABLE of a new table, and the file as planning read it, whose rows are read
// again when it is applied.
using HeldImport = corv::db::CsvFileImport;

// A file's staged changes as the staging preview writes them (JSON strings), each
// beside a copy of the change it describes and the key its statement finds its row
// by, so that a long list is not described anew on every edit: only a change that
// differs from the copy at its place, down to the bits of its values, or whose row
// is found by another key now, is.
struct StagedTexts {
  std::vector<corv::db::Change> changes;
  std::vector<std::optional<corv::db::Literal>> keys;
  std::vector<std::string> sentences;
  std::vector<std::string> statements;
};

// A CSV file waiting for its columns to be matched to a table: what planning learnt of
// it, not its rows.
struct HeldFile {
  std::string table;
  corv::db::CsvFileSummary source;
  std::string stem;
};

// Everything kept between two commands.
//
// The order of locks, for every command and task alike:
//   1. a file's work lock (FileLocks, file_work.hpp), one file at a time;
//   2. the maps, those held together always in this order: pending, staged_texts,
//      open, unmatched, imports; paths and identities are never held with another map;
//   3. the read watch's own lock (read_watch.hpp), innermost.
// A map is held to find or change its entries, never across database or file work:
// the open map only to find a file's record, whose work lock keeps it as found.
// Nothing waits for a file's work lock while it holds a map.
// The annotations say the same to clang's thread safety analysis, which checks every
// function that takes two of these locks (docs/architecture.md): the maps' order here,
// the work lock's place before them in Host (host.hpp).
struct StateMaps {
  // Each file's staged list beside the pushes that made it, so nothing separates them.
  StateMap<corv::db::StagedChanges> pending;
  StateMap<StagedTexts> staged_texts ACQUIRED_AFTER(pending);
  StateMap<corv::db::OpenDb> open ACQUIRED_AFTER(staged_texts);
  StateMap<HeldFile> unmatched ACQUIRED_AFTER(open);
  StateMap<HeldImport> imports ACQUIRED_AFTER(unmatched);
  StateMap<std::filesystem::path> paths;
  // The file each id names (its lane, and the only file its opens open), taken once, on
  // the main loop, when the first open of the id that finds its file arrives; like
  // paths, never held with another map.
  StateMap<corv::db::FileKey> identities;
};

inline constexpr std::string_view kNotOpen =
    "that database is not open, or was not chosen in a file dialog";
inline constexpr std::string_view kOpenUnknown = "the open databases are in an unknown state";
inline constexpr std::string_view kPathsUnknown = "the chosen files are in an unknown state";
inline constexpr std::string_view kUnknownState = "unknown state";
inline constexpr std::string_view kNoImportWaiting = "there is no import waiting";
inline constexpr std::string_view kNoFileWaiting = "there is no file waiting to be matched";

}  // namespace quillet
