/*
 * Keeps one work lock per file id, shared by everyone holding that id. Held finds or creates the
 * id's entry under the shared mutex, counts itself as a user, and then locks the entry's work
 * mutex outside that mutex. On release it unlocks, and the last user erases the entry.
 */
#include "quillet/file_work.hpp"

#include <exception>
#include <utility>

namespace quillet {

FileLocks::Held::Held(FileLocks& locks, std::string id)
    : locks_(locks), id_(std::move(id)), exceptions_(std::uncaught_exceptions()) {
  {
    const desktop::MutexLock lock(locks_.mutex_);
    auto& entry = locks_.entries_[id_];
    if (!entry) entry = std::make_unique<Entry>();
    ++entry->users;
    work_ = &entry->work;
  }
  work_->lock();
}

FileLocks::Held::~Held() {
  // Work that ended by an exception while holding the file poisons the open map.
  if (std::uncaught_exceptions() > exceptions_) locks_.open_.poison();
  work_->unlock();
  const desktop::MutexLock lock(locks_.mutex_);
  auto it = locks_.entries_.find(id_);
  if (--it->second->users == 0) locks_.entries_.erase(it);
}

std::size_t FileLocks::held_count() {
  const desktop::MutexLock lock(mutex_);
  return entries_.size();
}

}  // namespace quillet
