#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "corv/db/open_db.hpp"
#include "desktop/mutex.hpp"
#include "desktop/thread_safety.hpp"
#include "quillet/state.hpp"

namespace quillet {

// One work lock per file id: whatever uses or replaces a file's connection holds it,
// the commands of the file's lane and the task-run commands alike, so the open-
// databases map is needed only to find the file's record. Where it stands among the
// maps' locks: state.hpp. As work holds one file at a time, to the thread safety
// analysis the whole set is one lock: holding two files' work locks in one function
// is a fault it reports.
class CAPABILITY("file work lock") FileLocks {
 public:
  explicit FileLocks(StateMap<corv::db::OpenDb>& open) : open_(open) {}
  FileLocks(const FileLocks&) = delete;
  FileLocks& operator=(const FileLocks&) = delete;

  // The file's work, from hold() to the end of its scope. Work that ends by an
  // exception poisons the open-databases map, as it did while that map was held for it.
  class SCOPED_CAPABILITY Held {
   public:
    ~Held() RELEASE();
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

   private:
    friend class FileLocks;
    Held(FileLocks& locks, std::string id) ACQUIRE(locks);

    FileLocks& locks_;
    std::string id_;
    std::mutex* work_ = nullptr;
    int exceptions_;
  };

  Held hold(std::string_view id) ACQUIRE() { return Held(*this, std::string(id)); }

  std::size_t held_count() EXCLUDES(mutex_);  // files whose lock is held or waited for

 private:
  struct Entry {
    std::mutex work;
    // Holders and waiters, guarded by the set's mutex_; the entry goes with the last one.
    std::size_t users = 0;
  };

  StateMap<corv::db::OpenDb>& open_;
  desktop::Mutex mutex_;
  std::unordered_map<std::string, std::unique_ptr<Entry>, IdHash, std::equal_to<>> entries_
      GUARDED_BY(mutex_);
};

}  // namespace quillet
