#include "desktop/runtime.hpp"

#include <algorithm>
#include <limits>
#include <system_error>
#include <utility>

#include "corv/posix/os_error.hpp"

namespace desktop {

std::thread start_thread(std::function<void()> body) { return std::thread(std::move(body)); }

std::string no_thread_text(const std::exception& e) {
  std::string why = e.what();
  if (const auto* system = dynamic_cast<const std::system_error*>(&e)) {
    const int code = system->code().value();
    why = corv::posix::os_error_text(code);
  }
  return "the command could not start, as the system would not start another thread: " + why +
         "; close some of the open work and try again";
}

TaskPool::TaskPool(PoolLimits limits, StartThread start)
    : limits_(limits), start_(std::move(start)) {}

void TaskPool::hand_over(Worker& worker, Job job) {
  // Notified under the lock: once woken, a worker may run its job, see the pool
  // stopping and be joined and freed before a notify made after the unlock.
  const MutexLock lock(worker.mutex);
  worker.job = std::move(job);
  worker.woken = true;
  worker.wake.notify_one();
}

TaskPool::~TaskPool() {
  std::vector<Worker*> idle;
  {
    const MutexLock lock(mutex_);
    stopping_ = true;
    idle.swap(idle_);
  }
  for (Worker* worker : idle) hand_over(*worker, nullptr);  // with no job: it stops
  // A job still running may spawn another, and with it a worker: join until none is left.
  for (;;) {
    std::unique_ptr<Worker> worker;
    {
      const MutexLock lock(mutex_);
      if (workers_.empty()) {
        worker = std::move(retired_);
        if (!worker) return;
      } else {
        worker = std::move(workers_.back());
        workers_.pop_back();
      }
    }
    worker->thread.join();
  }
}

std::expected<void, std::string> TaskPool::spawn(Job&& job) {
  Worker* worker = nullptr;
  {
    const MutexLock lock(mutex_);
    if (idle_.empty()) {
      if (workers_.size() >= limits_.max_workers)
        return std::unexpected(std::string(kTooManyTasks));
      auto fresh = std::make_unique<Worker>();
      // Room first, so that once the thread runs nothing can fail: a worker going idle
      // never allocates, and a thread that cannot start leaves the pool as it was.
      workers_.reserve(workers_.size() + 1);
      idle_.reserve(workers_.size() + 1);
      Worker& started = *fresh;
      started.job = std::move(job);
      try {
        started.thread = start_([this, &started] { work(started); });
      } catch (const std::exception& e) {
        job = std::move(started.job);
        return std::unexpected(no_thread_text(e));
      }
      workers_.push_back(std::move(fresh));
      return {};
    }
    worker = idle_.back();
    idle_.pop_back();
  }
  hand_over(*worker, std::move(job));
  return {};
}

std::size_t TaskPool::worker_count() {
  const MutexLock lock(mutex_);
  return workers_.size();
}

std::size_t TaskPool::idle_count() {
  const MutexLock lock(mutex_);
  return idle_.size();
}

bool TaskPool::retire(Worker& self) {
  std::unique_ptr<Worker> previous;
  {
    const MutexLock lock(mutex_);
    const auto idle = std::ranges::find(idle_, &self);
    if (idle == idle_.end()) return false;  // taken for a job, which is on its way
    idle_.erase(idle);
    const auto it = std::ranges::find(workers_, &self, &std::unique_ptr<Worker>::get);
    previous = std::exchange(retired_, std::move(*it));
    workers_.erase(it);
  }
  // The worker retired before this one has let go of everything: only its thread is left.
  if (previous) previous->thread.join();
  return true;
}

void TaskPool::work(Worker& self) {
  for (;;) {
    Job job = std::move(self.job);
    self.job = nullptr;
    if (!job) return;
    job();
    job = nullptr;  // what the job owned goes before the worker waits again
    {
      const MutexLock lock(mutex_);
      if (stopping_) return;
      idle_.push_back(&self);
    }
    MutexLock lock(self.mutex);
    while (!self.woken) {
      if (self.wake.wait_for(lock.for_wait(), limits_.idle_timeout) == std::cv_status::timeout &&
          !self.woken) {
        lock.unlock();
        if (retire(self)) return;
        lock.lock();
      }
    }
    self.woken = false;
  }
}

struct Lanes::Ticket::Entry {
  std::vector<std::string> lanes;
  std::size_t blocked = 0;  // lanes in which something posted before it is still there
  Work work;                // none for a ticket
  bool ticket = false;
  bool turn = false;  // a ticket's turn came; guarded by the lanes' mutex
  bool left = false;  // it has left its lanes; guarded by the lanes' mutex
  std::condition_variable turn_came;
};

Lanes::Ticket& Lanes::Ticket::operator=(Ticket&& other) noexcept {
  if (this != &other) {
    Ticket gone(std::move(*this));
    lanes_ = std::exchange(other.lanes_, nullptr);
    entry_ = std::move(other.entry_);
  }
  return *this;
}

Lanes::Ticket::~Ticket() {
  if (!entry_) return;
  for (auto& next : lanes_->leave(entry_)) lanes_->start(std::move(next));
}

void Lanes::Ticket::wait() {
  MutexLock lock(lanes_->mutex_);
  entry_->turn_came.wait(lock.for_wait(), [this] { return entry_->turn; });
}

// The pool has no bound of its own: the crews keep theirs, counting only workers that
// run their work, so a worker on its way back to idle never counts against them.
Lanes::Lanes(LaneLimits limits, StartThread start)
    : in_lanes_(limits.in_lanes),
      laneless_(limits.laneless),
      pool_(PoolLimits{.max_workers = std::numeric_limits<std::size_t>::max(),
                       .idle_timeout = limits.idle_timeout},
            std::move(start)) {}

Lanes::Crew& Lanes::crew_of(const Entry& entry) {
  return entry.lanes.empty() ? laneless_ : in_lanes_;
}

Lanes::EntryPtr Lanes::take_ready(const Entry& entry) {
  const MutexLock lock(mutex_);
  auto& ready = crew_of(entry).ready;
  if (ready.empty()) return nullptr;
  EntryPtr next = std::move(ready.front());
  ready.pop_front();
  return next;
}

std::pair<Lanes::EntryPtr, bool> Lanes::enter(std::vector<std::string> lanes, Work work) {
  std::ranges::sort(lanes);
  lanes.erase(std::unique(lanes.begin(), lanes.end()), lanes.end());
  auto entry = std::make_shared<Entry>();
  entry->lanes = std::move(lanes);
  entry->ticket = !work.run;
  entry->work = std::move(work);
  const MutexLock lock(mutex_);
  for (const auto& lane : entry->lanes) {
    auto& queue = lanes_[lane];
    if (!queue.empty()) ++entry->blocked;
    queue.push_back(entry);
  }
  // Decided under the lock: once it is let go, the work ahead may finish and start it.
  entry->turn = entry->blocked == 0;
  return {entry, entry->turn};
}

void Lanes::post(std::vector<std::string> lanes, Work work) {
  auto [entry, now] = enter(std::move(lanes), std::move(work));
  if (now) start(std::move(entry));
}

Lanes::Ticket Lanes::reserve(std::vector<std::string> lanes) {
  return Ticket(*this, enter(std::move(lanes), Work{}).first);
}

std::vector<Lanes::EntryPtr> Lanes::leave(const EntryPtr& done) {
  std::vector<EntryPtr> turns;
  const MutexLock lock(mutex_);
  if (done->left) return turns;
  done->left = true;
  for (const auto& name : done->lanes) {
    auto lane = lanes_.find(name);
    auto& queue = lane->second;
    if (queue.front() != done) {
      // A ticket given up before its turn: those behind it still wait for those ahead.
      queue.erase(std::ranges::find(queue, done));
      continue;
    }
    queue.pop_front();
    if (queue.empty()) {
      lanes_.erase(lane);
      continue;
    }
    const auto& next = queue.front();
    if (--next->blocked == 0) {
      next->turn = true;
      turns.push_back(next);
    }
  }
  return turns;
}

void Lanes::start(EntryPtr first) {
  std::vector<EntryPtr> todo{std::move(first)};
  while (!todo.empty()) {
    EntryPtr entry = std::move(todo.back());
    todo.pop_back();
    if (entry->ticket) {
      const MutexLock lock(mutex_);
      entry->turn_came.notify_all();
      continue;
    }
    {
      const MutexLock lock(mutex_);
      Crew& crew = crew_of(*entry);
      // Every worker busy: the first whose work ends takes it (run_from).
      if (crew.runners >= crew.bound) {
        crew.ready.push_back(std::move(entry));
        continue;
      }
      ++crew.runners;
    }
    Job runner = [this, entry]() mutable { run_from(std::move(entry)); };
    auto spawned = pool_.spawn(std::move(runner));
    if (spawned) continue;
    {
      const MutexLock lock(mutex_);
      Crew& crew = crew_of(*entry);
      // A busy worker takes it when its own work is done.
      if (--crew.runners > 0) {
        crew.ready.push_back(std::move(entry));
        continue;
      }
    }
    entry->work.refuse(std::move(spawned.error()));
    for (auto& next : leave(entry)) todo.push_back(std::move(next));
  }
}

void Lanes::run_from(EntryPtr entry) {
  for (;;) {
    entry->work.run();
    entry->work = Work{};  // what the work owned goes before the next starts
    std::vector<EntryPtr> turns = leave(entry);
    // Work that waited for a worker goes first; then this worker goes on with one of
    // the turns that came, which keeps its lane's caches warm, and the others get
    // workers of their own, or wait behind it.
    EntryPtr mine = take_ready(*entry);
    for (auto& next : turns) {
      if (!mine && !next->ticket) {
        mine = std::move(next);
      } else {
        start(std::move(next));
      }
    }
    if (!mine) {
      const MutexLock lock(mutex_);
      Crew& crew = crew_of(*entry);
      // Decided under the lock with the queue looked at: work queued from now on sees
      // this worker gone, and gets one of its own or waits for another that is running.
      if (crew.ready.empty()) {
        --crew.runners;
        return;
      }
      mine = std::move(crew.ready.front());
      crew.ready.pop_front();
    }
    entry = std::move(mine);
  }
}

std::size_t Lanes::busy_count() {
  const MutexLock lock(mutex_);
  return lanes_.size();
}

}  // namespace desktop
