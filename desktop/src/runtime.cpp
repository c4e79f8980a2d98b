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

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& worker : workers_) worker.join();
}

void TaskPool::spawn(Job job) {
  std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(job));
  if (idle_ >= jobs_.size()) {
    wake_.notify_one();
  } else {
    workers_.emplace_back([this] { work(); });
  }
}

std::size_t TaskPool::worker_count() {
  std::lock_guard lock(mutex_);
  return workers_.size();
}

std::size_t TaskPool::idle_count() {
  std::lock_guard lock(mutex_);
  return idle_;
}

void TaskPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    --idle_;
    if (jobs_.empty()) return;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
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
  pool_.spawn([this, lane = std::string(lane), job = std::move(job)]() mutable {
    drain(lane, std::move(job));
  });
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
