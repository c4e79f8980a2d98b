#pragma once

#include <mutex>

#include "desktop/thread_safety.hpp"

namespace desktop {

// std::mutex as the thread safety analysis sees a lock: libstdc++ does not annotate its
// own.
class CAPABILITY("mutex") Mutex {
 public:
  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }

 private:
  friend class MutexLock;
  std::mutex mutex_;
};

// Holds a Mutex for its scope, as std::unique_lock does, and lends that unique_lock to
// a condition variable's wait, which lets the mutex go and takes it back before it
// returns: to the analysis the mutex is held throughout.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : lock_(mutex.mutex_) {}
  ~MutexLock() RELEASE() = default;
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void lock() ACQUIRE() { lock_.lock(); }
  void unlock() RELEASE() { lock_.unlock(); }

  std::unique_lock<std::mutex>& for_wait() { return lock_; }

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace desktop
