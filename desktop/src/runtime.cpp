#include "desktop/runtime.hpp"

#include <utility>

namespace desktop {

SerialQueue::SerialQueue() : thread_([this] { run(); }) {}

SerialQueue::~SerialQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void SerialQueue::post(Job job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void SerialQueue::run() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

void TaskPool::hand_over(Worker& worker, Job job) {
  // Notified under the lock: once woken, a worker may run its job, see the pool
  // stopping and be joined and freed before a notify made after the unlock.
  std::lock_guard lock(worker.mutex);
  worker.job = std::move(job);
  worker.woken = true;
  worker.wake.notify_one();
}

TaskPool::~TaskPool() {
  std::vector<Worker*> idle;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    idle.swap(idle_);
  }
  for (Worker* worker : idle) hand_over(*worker, nullptr);  // with no job: it stops
  // A job still running may spawn another, and with it a worker: join until none is left.
  for (;;) {
    std::unique_ptr<Worker> worker;
    {
      std::lock_guard lock(mutex_);
      if (workers_.empty()) return;
      worker = std::move(workers_.back());
      workers_.pop_back();
    }
    worker->thread.join();
  }
}

void TaskPool::spawn(Job job) {
  Worker* worker = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (idle_.empty()) {
      auto fresh = std::make_unique<Worker>();
      fresh->job = std::move(job);
      // Room first, so that once the thread runs nothing can fail: a worker going idle
      // never allocates, and a thread that cannot start leaves the pool as it was.
      workers_.reserve(workers_.size() + 1);
      idle_.reserve(workers_.size() + 1);
      Worker& started = *fresh;
      started.thread = std::thread([this, &started] { work(started); });
      workers_.push_back(std::move(fresh));
      return;
    }
    worker = idle_.back();
    idle_.pop_back();
  }
  hand_over(*worker, std::move(job));
}

std::size_t TaskPool::worker_count() {
  std::lock_guard lock(mutex_);
  return workers_.size();
}

std::size_t TaskPool::idle_count() {
  std::lock_guard lock(mutex_);
  return idle_.size();
}

void TaskPool::work(Worker& self) {
  for (;;) {
    Job job = std::move(self.job);
    self.job = nullptr;
    if (!job) return;
    job();
    job = nullptr;  // what the job owned goes before the worker waits again
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      idle_.push_back(&self);
    }
    std::unique_lock lock(self.mutex);
    self.wake.wait(lock, [&self] { return self.woken; });
    self.woken = false;
  }
}

void Lanes::post(std::string_view lane, Job job) {
  {
    std::lock_guard lock(mutex_);
    if (auto busy = waiting_.find(lane); busy != waiting_.end()) {
      busy->second.push_back(std::move(job));
      return;
    }
    waiting_.try_emplace(std::string(lane));
  }
  try {
    pool_.spawn([this, lane = std::string(lane), job = std::move(job)]() mutable {
      drain(lane, std::move(job));
    });
  } catch (...) {
    // No thread could start: the lane goes with the jobs posted behind it, rather than
    // keep every later job of its file waiting for a drain that never comes.
    std::lock_guard lock(mutex_);
    waiting_.erase(waiting_.find(lane));
    throw;
  }
}

std::size_t Lanes::busy_count() {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

void Lanes::drain(const std::string& lane, Job first) {
  Job job = std::move(first);
  for (;;) {
    job();
    job = nullptr;  // what the job owned goes before the next one starts
    std::lock_guard lock(mutex_);
    auto it = waiting_.find(lane);
    if (it->second.empty()) {
      waiting_.erase(it);
      return;
    }
    job = std::move(it->second.front());
    it->second.pop_front();
  }
}

}  // namespace desktop
