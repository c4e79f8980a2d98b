#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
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

// Runs each job at once on a worker of its own: an idle one, or a new one when all
// are busy. A job may block for as long as a person keeps a dialog open, and must not
// hold up the others. A job goes straight to the worker that runs it, which wakes on a
// condition variable of its own: with many files read side by side, workers sharing one
// condition variable spend their time waking each other.
class TaskPool {
 public:
  TaskPool() = default;
  ~TaskPool();  // finishes the jobs already spawned, then stops
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void spawn(Job job);
  std::size_t worker_count();
  std::size_t idle_count();  // workers waiting for a job

 private:
  struct Worker {
    std::mutex mutex;
    std::condition_variable wake;
    bool woken = false;
    Job job;  // handed over with `woken`; empty means stop
    std::thread thread;
  };
  static void hand_over(Worker& worker, Job job);
  void work(Worker& self);

  std::mutex mutex_;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::vector<Worker*> idle_;  // the most recently idle last: its caches are warm
  bool stopping_ = false;
};

// Runs jobs one at a time within a lane, in the order they were posted to it; jobs of
// different lanes run side by side. A lane lives only while it has jobs, so lanes
// named by anything the page sends cost nothing once they are idle.
class Lanes {
 public:
  Lanes() = default;
  ~Lanes() = default;  // the pool, destroyed first, finishes every lane's jobs
  Lanes(const Lanes&) = delete;
  Lanes& operator=(const Lanes&) = delete;

  void post(std::string_view lane, Job job);
  std::size_t busy_count();  // lanes with a job running or waiting

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
      return std::hash<std::string_view>{}(s);
    }
  };
  void drain(const std::string& lane, Job first);

  std::mutex mutex_;
  // The jobs waiting behind the one a busy lane runs; an idle lane has no entry.
  std::unordered_map<std::string, std::deque<Job>, Hash, std::equal_to<>> waiting_;
  TaskPool pool_;  // last: its workers stop before the lanes they drain go away
};

// Where a command runs: ordinary commands that touch no database in arrival order on
// the command thread, a file's database commands in that file's lane, task-run
// commands on the pool.
struct Runtime {
  SerialQueue commands;
  Lanes files;
  TaskPool tasks;
};

}  // namespace desktop
