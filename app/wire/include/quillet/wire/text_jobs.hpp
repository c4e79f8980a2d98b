#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quillet::wire {

// Runs jobs that each write a piece of text on helper threads, side by side, and
// gives their texts back in the order the jobs were added. The helpers start with the
// first job, so work that never adds one costs no thread.
class TextJobs {
 public:
  using Job = std::packaged_task<std::string()>;

  explicit TextJobs(unsigned helpers) : helpers_(helpers == 0 ? 1 : helpers) {}
  ~TextJobs();  // jobs not yet begun are dropped; the running ones finish first
  TextJobs(const TextJobs&) = delete;
  TextJobs& operator=(const TextJobs&) = delete;

  void add(Job job);
  unsigned helpers() const { return helpers_; }
  // Jobs added whose text has not been taken.
  std::size_t pending() const { return results_.size(); }
  // The oldest pending job's text, once it is written. Rethrows what the job threw.
  std::string take();

 private:
  void help();

  unsigned helpers_;
  std::deque<std::future<std::string>> results_;  // only the adding thread touches it
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace quillet::wire
