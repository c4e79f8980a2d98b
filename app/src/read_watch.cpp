#include "quillet/read_watch.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <utility>

namespace quillet {
namespace {

// How many virtual machine steps run between two looks at the stop: often enough to
// stop within milliseconds, rarely enough to cost nothing.
constexpr int kStepsBetweenLooks = 1000;

int stop_requested(void* read) {
  return static_cast<ReadWatch::Read*>(read)->stopped.load() ? 1 : 0;
}

bool is_view_or_count(ReadRole role) { return role == ReadRole::View || role == ReadRole::Count; }

}  // namespace

bool supersedes(const Arrival& arriving, const Arrival& read) {
  switch (arriving.role) {
    case ReadRole::CloseFile: return read.id == arriving.id;
    case ReadRole::View:
    case ReadRole::Count:
      // The grid's page and the status bar's count of one object go together; a new
      // page leaves the count alone, and a new count leaves the page alone.
      return read.id == arriving.id && is_view_or_count(read.role) &&
             (read.role == arriving.role || read.object != arriving.object);
    case ReadRole::Pick:
      // The chosen table's own first page is asked for alongside and may arrive first.
      return read.id == arriving.id &&
             (read.role == ReadRole::Count ||
              (read.role == ReadRole::View && read.object != arriving.object));
    case ReadRole::Layer:
      // A pan, a zoom or a new style asks again for the layer it still waits for.
      return read.id == arriving.id && read.role == ReadRole::Layer &&
             read.object == arriving.object;
    case ReadRole::Query:
    case ReadRole::Check:
    case ReadRole::None: return false;
  }
  return false;
}

std::shared_ptr<ReadWatch::Read> ReadWatch::arrive(const Arrival& arriving) {
  const desktop::MutexLock lock(mutex_);
  for (const auto& read : reads_) {
    if (read->stopped.load() || !supersedes(arriving, read->arrival)) continue;
    read->stopped.store(true);
    // Safe from this thread; the connection stays open while it is registered, as
    // only a holder of the file's work lock closes it, and the read holds that lock.
    if (read->connection != nullptr) sqlite3_interrupt(read->connection);
  }
  if (arriving.role == ReadRole::None || arriving.role == ReadRole::CloseFile) {
    return nullptr;
  }
  auto read = std::make_shared<Read>();
  read->arrival = arriving;
  reads_.push_back(read);
  return read;
}

std::size_t ReadWatch::in_flight() {
  const desktop::MutexLock lock(mutex_);
  return reads_.size();
}

bool ReadWatch::running(std::string_view id) {
  const desktop::MutexLock lock(mutex_);
  return std::ranges::any_of(turns_, [id](const auto& turn) {
    return turn.second->connection != nullptr && turn.second->arrival.id == id;
  });
}

std::shared_ptr<ReadWatch::Read> ReadWatch::turn_of_this_thread() {
  const auto it =
      std::ranges::find(turns_, std::this_thread::get_id(), &decltype(turns_)::value_type::first);
  return it == turns_.end() ? nullptr : it->second;
}

ReadWatch::Turn::Turn(ReadWatch& watch, std::shared_ptr<Read> read)
    : watch_(watch), read_(std::move(read)) {
  if (read_ == nullptr) return;
  const desktop::MutexLock lock(watch_.mutex_);
  watch_.turns_.emplace_back(std::this_thread::get_id(), read_);
}

ReadWatch::Turn::~Turn() {
  if (read_ == nullptr) return;
  const desktop::MutexLock lock(watch_.mutex_);
  std::erase_if(watch_.turns_, [this](const auto& turn) { return turn.second == read_; });
  std::erase(watch_.reads_, read_);
}

ReadWatch::Statements::Statements(ReadWatch& watch, sqlite3* connection)
    : watch_(watch), connection_(connection) {
  const desktop::MutexLock lock(watch_.mutex_);
  read_ = watch_.turn_of_this_thread();
  if (read_ == nullptr) return;
  read_->connection = connection_;
  // sqlite3_interrupt only reaches statements already running: a stop that lands
  // between two statements of one read is seen by the next one here.
  sqlite3_progress_handler(connection_, kStepsBetweenLooks, stop_requested, read_.get());
}

ReadWatch::Statements::~Statements() {
  if (read_ == nullptr) return;
  const desktop::MutexLock lock(watch_.mutex_);
  sqlite3_progress_handler(connection_, 0, nullptr, nullptr);
  read_->connection = nullptr;
}

}  // namespace quillet
