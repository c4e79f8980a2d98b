#include "quillet/wire/text_jobs.hpp"

#include <utility>

namespace quillet::wire {

TextJobs::~TextJobs() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void TextJobs::add(Job job) {
  // A job is queued only once its result has a place and a helper is there to run it,
  // so a failure here leaves nothing that take() would wait for in vain.
  results_.push_back(job.get_future());
  try {
    std::lock_guard lock(mutex_);
    if (threads_.size() < helpers_) threads_.emplace_back([this] { help(); });
    queue_.push_back(std::move(job));
  } catch (...) {
    results_.pop_back();
    throw;
  }
  wake_.notify_one();
}

std::string TextJobs::take() {
  std::future<std::string> oldest = std::move(results_.front());
  results_.pop_front();
  return oldest.get();
}

void TextJobs::help() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    job();
  }
}

}  // namespace quillet::wire
