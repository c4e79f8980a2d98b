#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace desktop {

using Job = std::move_only_function<void()>;

// Runs jobs one at a time, in the order they were posted, on a thread of its own.
class SerialQueue {
 public:
  SerialQueue();
  ~SerialQueue();  // finishes the jobs already posted, then stops
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  void post(Job job);

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

// Runs each job as soon as a worker is free, starting a new worker when all are
// busy: a job may block for as long as a person keeps a dialog open, and must not
// hold up the others.
class TaskPool {
 public:
  TaskPool() = default;
  ~TaskPool();  // finishes the jobs already posted, then stops
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void spawn(Job job);
  std::size_t worker_count();
  std::size_t idle_count();  // workers waiting for a job

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

// The two places a command runs: ordinary commands in arrival order on the command
// thread, task-run commands on the pool.
struct Runtime {
  SerialQueue commands;
  TaskPool tasks;
};

}  // namespace desktop
