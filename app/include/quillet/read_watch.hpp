#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "desktop/mutex.hpp"
#include "desktop/thread_safety.hpp"

struct sqlite3;

namespace quillet {

// How a command takes part in stopping reads the page no longer waits for.
enum class ReadRole {
  None,
  View,   // reads the rows the grid shows: a later view of the file replaces it
  Count,  // counts an object's rows: a later count of the file replaces it
  Pick,   // the first read of a table the person chooses: every count, and pages of other objects,
          // go
  CloseFile,  // stops every read of its file
  Query,      // a console statement: only closing its file stops it
  Layer,      // a map read of one layer: a later read of the same layer replaces it
  Check,      // the integrity check, a task: only closing its file stops it
};

// One command as its arrival is seen, before it is queued.
struct Arrival {
  ReadRole role = ReadRole::None;
  std::string id;      // the file
  std::string object;  // the table or view, for View, Count and Pick
};

// Whether a command arriving makes a read still queued or running unwanted: closing
// its file, another page of the view, another count, another object, or another read
// of the same layer. Opening a file stops nothing: each file reads in a lane of its own.
bool supersedes(const Arrival& arriving, const Arrival& read);

inline constexpr std::string_view kReadStopped =
    "the read was stopped because the page no longer waits for it";

// The reads in flight, so that a command arriving on the event loop can stop the
// statements of the reads it makes unwanted while they still run in their files'
// lanes. A stopped read answers kReadStopped, which the page drops.
class ReadWatch {
 public:
  struct Read {
    Arrival arrival;
    std::atomic<bool> stopped{false};
    sqlite3* connection = nullptr;  // while its statements run; guarded by the watch
  };

  // Stops every read in flight that `arriving` supersedes; a read is then itself in
  // flight until its job ends (the returned handle; null for other commands).
  std::shared_ptr<Read> arrive(const Arrival& arriving) EXCLUDES(mutex_);

  // The length of a read's job on the thread that runs it: the read the bodies run
  // under on that thread.
  class Turn {
   public:
    Turn(ReadWatch& watch, std::shared_ptr<Read> read);
    ~Turn();
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

   private:
    ReadWatch& watch_;
    std::shared_ptr<Read> read_;
  };

  // The statements a read body runs on a connection while it holds the file's work
  // lock: a stop interrupts them, and any statement started after the stop fails at
  // once.
  class Statements {
   public:
    Statements(ReadWatch& watch, sqlite3* connection);
    ~Statements();
    Statements(const Statements&) = delete;
    Statements& operator=(const Statements&) = delete;
    bool stopped() const { return read_ != nullptr && read_->stopped.load(); }

   private:
    ReadWatch& watch_;
    std::shared_ptr<Read> read_;  // null when no read is in its turn: nothing to stop
    sqlite3* connection_;
  };

  // Reads queued or running, and whether a read of the file runs its statements now.
  std::size_t in_flight() EXCLUDES(mutex_);
  bool running(std::string_view id) EXCLUDES(mutex_);

 private:
  std::shared_ptr<Read> turn_of_this_thread() REQUIRES(mutex_);

  // Innermost of all locks (state.hpp): only the watch's own members take it, and they
  // take no other.
  desktop::Mutex mutex_;
  std::vector<std::shared_ptr<Read>> reads_ GUARDED_BY(mutex_);
  // The reads whose jobs run now, each on its own thread.
  std::vector<std::pair<std::thread::id, std::shared_ptr<Read>>> turns_ GUARDED_BY(mutex_);
};

}  // namespace quillet
