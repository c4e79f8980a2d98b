#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "desktop/mutex.hpp"
#include "desktop/thread_safety.hpp"

namespace desktop {

using Job = std::move_only_function<void()>;

// Starts the thread a worker runs on. The pools take it as a parameter so that a test
// can make it fail as a system out of threads does (std::system_error).
using StartThread = std::function<std::thread(std::function<void()>)>;
std::thread start_thread(std::function<void()> body);

struct PoolLimits {
  std::size_t max_workers = 64;
  // A worker idle this long ends, so that a burst of dialogs leaves no threads behind.
  std::chrono::milliseconds idle_timeout{30'000};
};

// The sentence of a job no worker could take.
std::string no_thread_text(const std::exception& e);
inline constexpr std::string_view kTooManyTasks =
    "too many commands are waiting for a dialog or for long work already: answer or cancel "
    "them, then try again";

// Runs each job at once on a worker of its own: an idle one, or a new one when all are
// busy, up to a bound. A job may block for as long as a person keeps a dialog open, and
// must not hold up the others. A job goes straight to the worker that runs it, which
// wakes on a condition variable of its own: with many files read side by side, workers
// sharing one condition variable spend their time waking each other.
class TaskPool {
 public:
  explicit TaskPool(PoolLimits limits = {}, StartThread start = start_thread);
  ~TaskPool();  // finishes the jobs already spawned, then stops
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Fails with a sentence, leaving `job` as it was, when every worker is busy and the
  // bound is reached or no thread can start.
  std::expected<void, std::string> spawn(Job&& job) EXCLUDES(mutex_);
  std::size_t worker_count() EXCLUDES(mutex_);
  std::size_t idle_count() EXCLUDES(mutex_);  // workers waiting for a job

 private:
  struct Worker {
    Mutex mutex;
    std::condition_variable wake;
    bool woken GUARDED_BY(mutex) = false;
    // Handed over with `woken`, and read by the worker once woken, or before its thread
    // starts; empty means stop.
    Job job;
    std::thread thread;
  };
  static void hand_over(Worker& worker, Job job);
  void work(Worker& self) EXCLUDES(mutex_);
  bool retire(Worker& self) EXCLUDES(mutex_);  // false when a job was handed over meanwhile

  PoolLimits limits_;
  StartThread start_;
  Mutex mutex_;
  std::vector<std::unique_ptr<Worker>> workers_ GUARDED_BY(mutex_);
  // The most recently idle last: its caches are warm.
  std::vector<Worker*> idle_ GUARDED_BY(mutex_);
  // Ended on its own, joined by the next to end or the pool.
  std::unique_ptr<Worker> retired_ GUARDED_BY(mutex_);
  bool stopping_ GUARDED_BY(mutex_) = false;
};

// How many workers lane work may keep busy.
struct LaneLimits {
  // Work in lanes running at once. Each runs at the front of its lanes, so no more can
  // run than lanes are busy (have work running or waiting): the bound counts busy
  // lanes, not the work waiting in them. While no more lanes than this are busy, work
  // whose turn has come never waits for a worker another lane holds; past it, it takes
  // the first worker whose work ends, before that worker goes on in its own lane.
  std::size_t in_lanes = 256;
  // Work in no lane running at once, on workers of its own: it never waits for lane
  // work, however long that runs, only for other work in no lane past this bound.
  std::size_t laneless = 16;
  std::chrono::milliseconds idle_timeout{30'000};
};

// Work in lanes. Each piece of work names the lanes it takes a place in when it is
// posted; it runs once everything posted before it in any of those lanes is done, so
// within a lane work runs one at a time in posting order, and work of different lanes
// runs side by side. A lane lives only while it has work, so lanes named by anything
// the page sends cost nothing once they are idle. Work that names no lane runs at once.
class Lanes {
 public:
  struct Work {
    Job run;
    // Answers for work that no thread could run: it then counts as done.
    std::move_only_function<void(std::string)> refuse;
  };

  // A place taken in lanes now, for work that comes later on a thread of its own:
  // wait() returns at its turn, which lasts until the ticket is dropped. Dropped
  // before its turn, it gives its place up.
  class Ticket {
   public:
    Ticket() = default;
    Ticket(Ticket&&) noexcept = default;
    Ticket& operator=(Ticket&& other) noexcept;
    ~Ticket();
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;

    void wait();
    explicit operator bool() const { return entry_ != nullptr; }

   private:
    friend class Lanes;
    struct Entry;
    Ticket(Lanes& lanes, std::shared_ptr<Entry> entry) : lanes_(&lanes), entry_(std::move(entry)) {}
    Lanes* lanes_ = nullptr;
    std::shared_ptr<Entry> entry_;
  };

  explicit Lanes(LaneLimits limits = {}, StartThread start = start_thread);
  ~Lanes() = default;  // the pool, destroyed first, finishes all posted work
  Lanes(const Lanes&) = delete;
  Lanes& operator=(const Lanes&) = delete;

  void post(std::vector<std::string> lanes, Work work) EXCLUDES(mutex_);
  Ticket reserve(std::vector<std::string> lanes) EXCLUDES(mutex_);
  std::size_t busy_count() EXCLUDES(mutex_);  // lanes with work running or waiting

 private:
  using Entry = Ticket::Entry;
  using EntryPtr = std::shared_ptr<Entry>;

  // The workers of one kind of work, in lanes or in none.
  struct Crew {
    explicit Crew(std::size_t most) : bound(most) {}
    std::size_t bound;
    std::size_t runners = 0;  // workers running its work
    // Whose turn came while every worker was busy, the longest waiting first.
    std::deque<EntryPtr> ready;
  };

  // The entry, and whether its turn came at once.
  std::pair<EntryPtr, bool> enter(std::vector<std::string> lanes, Work work) EXCLUDES(mutex_);
  // The work whose turn came when `done` left its lanes.
  std::vector<EntryPtr> leave(const EntryPtr& done) EXCLUDES(mutex_);
  void start(EntryPtr first) EXCLUDES(mutex_);
  void run_from(EntryPtr entry) EXCLUDES(mutex_);
  Crew& crew_of(const Entry& entry) REQUIRES(mutex_);
  // The longest waiting work of the entry's crew, if any waits.
  EntryPtr take_ready(const Entry& entry) EXCLUDES(mutex_);

  Mutex mutex_;
  // Each busy lane's entries, its running one first.
  std::unordered_map<std::string, std::deque<EntryPtr>> lanes_ GUARDED_BY(mutex_);
  Crew in_lanes_ GUARDED_BY(mutex_);
  Crew laneless_ GUARDED_BY(mutex_);
  TaskPool pool_;  // last: its workers stop before the lanes they drain go away
};

// Where a command runs: its database and list work in lanes, in arrival order; task-run
// commands on the task pool, where they may wait for a dialog and then for their turn.
struct Runtime {
  explicit Runtime(StartThread start = start_thread)
      : lanes(LaneLimits{}, start), tasks(PoolLimits{.max_workers = 32}, std::move(start)) {}
  Lanes lanes;
  TaskPool tasks;
};

}  // namespace desktop
